// What the window benchmarks need to paint for real: an X server (a private Xvfb when no DISPLAY
// is given), a count of the paint events a widget receives, and a wait that runs the event loop
// until a paint has happened and the X server has taken the pixels.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

namespace velmora::bench {

inline pid_t& OwnXServer() {
    static pid_t pid = 0;
    return pid;
}

inline void StopOwnXServer() {
    if (OwnXServer() > 0) {
        kill(OwnXServer(), SIGTERM);
        waitpid(OwnXServer(), nullptr, 0);
        OwnXServer() = 0;
    }
}

// Call before the QApplication exists. Uses DISPLAY when set; otherwise starts Xvfb on a display
// number it picks itself (-displayfd), so runs beside other X servers do not collide. The offscreen
// platform never exposes a window, so xcb is used whatever QT_QPA_PLATFORM says. False (after
// saying why) when no X server could be had.
inline bool UseRealXServer() {
    qputenv("QT_QPA_PLATFORM", "xcb");
    // Without a session bus Qt would have one started for the display and then wait seconds for
    // answers no one gives; a run should pay for neither.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velmora-bench-bus");
    }
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "painting on DISPLAY=%s\n", qgetenv("DISPLAY").constData());
        return true;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        std::perror("pipe");
        return false;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        return false;
    }
    if (pid == 0) {
        close(fds[0]);
        // The server goes when the benchmark does, even when it is killed.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24",
               "-nolisten", "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    OwnXServer() = pid;
    std::atexit(StopOwnXServer);
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        std::fprintf(stderr, "Xvfb did not start (is the xvfb package installed?)\n");
        StopOwnXServer();
        return false;
    }
    qputenv("DISPLAY", (":" + number).c_str());
    std::fprintf(stderr, "painting on a private Xvfb, DISPLAY=:%s\n", number.c_str());
    return true;
}

// CPU seconds the private Xvfb has used so far (from the scheduler's own count, in
// nanoseconds), or -1 when the server is not ours. On a busy machine wall time says little; our
// CPU time plus the server's is the work a paint costs.
inline double OwnXServerCpuSeconds() {
    if (OwnXServer() <= 0) {
        return -1;
    }
    FILE* file = std::fopen(("/proc/" + std::to_string(OwnXServer()) + "/schedstat").c_str(), "r");
    if (!file) {
        return -1;
    }
    unsigned long long nanoseconds = 0;
    const int read = std::fscanf(file, "%llu", &nanoseconds);
    std::fclose(file);
    return read == 1 ? static_cast<double>(nanoseconds) * 1e-9 : -1;
}

// Adds the X server's CPU time per iteration to a run's counters (when the server is ours).
class XServerCpu {
public:
    XServerCpu() : m_start(OwnXServerCpuSeconds()) {}
    template <typename State>
    void Report(State& state) const {
        const double now = OwnXServerCpuSeconds();
        if (m_start >= 0 && now >= 0 && state.iterations() > 0) {
            state.counters["xserver_cpu_us"] =
                (now - m_start) * 1e6 / static_cast<double>(state.iterations());
        }
    }

private:
    double m_start;
};

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return false;
    }
};

// Runs the event loop until done() holds or five seconds pass. It sleeps while no event is due,
// so waiting takes no CPU from the X server or from what is measured.
inline bool RunEventsUntil(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    // Wakes the wait now and then, should done() turn true without an event of its own.
    QTimer wake;
    wake.start(50);
    while (!done()) {
        if (clock.elapsed() > 5000) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Shows a window and waits until the X server exposed it and it painted once.
inline bool ShowExposed(QWidget& window, const PaintCounter& counter) {
    window.show();
    return RunEventsUntil([&] {
        return window.windowHandle() && window.windowHandle()->isExposed() && counter.paints > 0;
    });
}

// Waits until every counter got a paint beyond its count in `before`, then makes a round trip
// to the X server so the painted pixels it was sent have been taken.
inline bool WaitForPaints(std::initializer_list<std::pair<const PaintCounter*, int>> before) {
    const bool painted = RunEventsUntil([&] {
        for (const auto& [counter, count] : before) {
            if (counter->paints <= count) {
                return false;
            }
        }
        return true;
    });
    QGuiApplication::sync();
    return painted;
}

}  // namespace velmora::bench
