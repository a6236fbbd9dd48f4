// What the window benchmarks need to paint for real: an X server (a private Xvfb when no DISPLAY
// is given), a count of the paint events a widget receives, and a wait that runs the event loop
// until a paint has happened and the X server has taken the pixels.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QObject>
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

// Runs the event loop until done() holds or five seconds pass.
inline bool RunEventsUntil(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 5000) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents);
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
