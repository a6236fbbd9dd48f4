// The remote configuration page and the gate it guards.
#include "app/remote_config.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMessageBox>
#include <QString>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/busy_pointer.h"
#include "app/connecting_window.h"
#include "app/desktop.h"
#include "app/logging.h"
#include "app/settings.h"
#include "http/web_request.h"
#include "qtext/gbk_qstring.h"
#include "text/encoding.h"
#include "text/gbk_text.h"

namespace velmora {

BusyPointer::BusyPointer() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
        m_set = true;
    }
}

BusyPointer::~BusyPointer() {
    if (m_set) {
        QGuiApplication::restoreOverrideCursor();
    }
}

ConfigPageValues ReadConfigPage(std::string_view pageText) {
    // The page is decoded to GBK, so the markers are compared as GBK bytes too.
    static const std::string home = Utf8TextToAnsi("主页地址[");
    static const std::string stop = Utf8TextToAnsi("版本停止[");
    static const std::string message = Utf8TextToAnsi("停止信息[");
    ConfigPageValues values;
    values.homePageAddress = TextBetween(pageText, home, "]");
    values.stopFlag = TextBetween(pageText, stop, "]");
    values.stopMessage = TextBetween(pageText, message, "]");
    return values;
}

struct ConfigPageRequest::Shared {
    std::mutex mutex;
    bool finished = false;
    std::string pageText;
    std::function<void()> onFinished;
};

ConfigPageRequest::ConfigPageRequest(std::string address, ConfigPageLimits limits)
    : m_shared(std::make_shared<Shared>()) {
    // Detached: a user who quits while the service stalls must not wait for the time-out.
    std::thread([shared = m_shared, address = std::move(address), limits] {
        WebRequestOptions options;
        options.deadlineMs = limits.deadlineMs;
        options.maxBodyBytes = limits.maxBodyBytes;
        std::string page = Utf8TextToAnsi(WebRequest(address, options));
        // Under the lock, so a waiter that clears the call has no call still on its way.
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->pageText = std::move(page);
        shared->finished = true;
        if (shared->onFinished) {
            shared->onFinished();
        }
    }).detach();
}

ConfigPageRequest::~ConfigPageRequest() {
    SetOnFinished({});
}

bool ConfigPageRequest::Finished() const {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->finished;
}

std::string ConfigPageRequest::PageText() const {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->pageText;
}

void ConfigPageRequest::SetOnFinished(std::function<void()> done) {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->onFinished = std::move(done);
    if (m_shared->finished && m_shared->onFinished) {
        m_shared->onFinished();
    }
}

void ConfigPageRequest::ShowConnectingWindow() {
    if (m_window != nullptr || Finished() ||
        qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return;
    }
    m_window = std::make_unique<ConnectingWindow>();
    m_window->show();
    // Until the window system has shown it: the program's next steps do not turn the event loop.
    QElapsedTimer clock;
    clock.start();
    while (!m_window->Painted() && !m_window->ClosedByUser() && clock.elapsed() < 200) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

void ConfigPageRequest::DropWindow() {
    m_window.reset();
}

namespace {

// Waits for the request with the event loop running; false when the user closed the connecting
// window first.
bool WaitForPage(ConfigPageRequest& request) {
    if (ConnectingWindow* early = request.Window(); early != nullptr) {
        // Shown while the program was still starting: a close then counts, and the window goes
        // however the wait ends.
        if (early->ClosedByUser() || request.Finished()) {
            const bool closed = early->ClosedByUser();
            request.DropWindow();
            return !closed;
        }
    }
    if (request.Finished()) {
        return true;
    }
    if (QCoreApplication::instance() == nullptr) {
        // No event loop to keep alive (a tool without a UI): just wait.
        std::mutex mutex;
        std::condition_variable arrived;
        bool done = false;
        request.SetOnFinished([&] {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
            arrived.notify_one();
        });
        std::unique_lock<std::mutex> lock(mutex);
        arrived.wait(lock, [&] { return done; });
        lock.unlock();
        request.SetOnFinished({});
        return true;
    }

    BusyPointer busy;
    QEventLoop loop;
    std::unique_ptr<ConnectingWindow> own;
    ConnectingWindow* window = request.Window();
    if (window == nullptr &&
        qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        own = std::make_unique<ConnectingWindow>();
        window = own.get();
        window->show();
    }
    if (window != nullptr) {
        QObject::connect(window, &ConnectingWindow::Closed, &loop, &QEventLoop::quit);
    }
    request.SetOnFinished(
        [&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); });
    // A close that came while the program was still starting counts as well.
    if (!request.Finished() && (window == nullptr || !window->ClosedByUser())) {
        loop.exec();
    }
    // Before the loop goes: a request that finishes later must not post to it.
    request.SetOnFinished({});
    const bool closed = window != nullptr && window->ClosedByUser();
    if (window != nullptr) {
        // Off the screen before the main window or the gate's box shows.
        window->hide();
    }
    request.DropWindow();
    return !closed;
}

void StopWithMessage(const Settings& settings, Desktop& desktop, const std::string& gbkText) {
    // No owner: the main window is not on screen yet.
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(kGateCaption), FromGbk(gbkText),
                    QMessageBox::Ok, nullptr);
    desktop.RunMessageBox(box);
    desktop.OpenAddress(settings.officialSite);
}

}  // namespace

GateOutcome PassGate(ConfigPageRequest& request, const Settings& settings,
                     std::string& homePageAddress, Desktop& desktop) {
    if (!WaitForPage(request)) {
        return GateOutcome::ClosedByUser;
    }
    const std::string page = request.PageText();
    const ConfigPageValues values = ReadConfigPage(page);
    homePageAddress = values.homePageAddress;
    if (page.empty()) {
        qCWarning(lcGate, "the configuration page %s could not be read; the program stops",
                  settings.ConfigPageAddress().c_str());
        StopWithMessage(settings, desktop, Utf8TextToAnsi(kConnectionFailedMessage));
        return GateOutcome::Stopped;
    }
    if (values.stopFlag != "2") {
        qCWarning(lcGate, "the configuration page stops this version (flag \"%s\")",
                  values.stopFlag.c_str());
        StopWithMessage(settings, desktop, values.stopMessage);
        return GateOutcome::Stopped;
    }
    return GateOutcome::Runs;
}

bool FetchRemoteConfiguration(const Settings& settings, std::string& homePageAddress,
                              Desktop& desktop) {
    ConfigPageRequest request(settings.ConfigPageAddress());
    return PassGate(request, settings, homePageAddress, desktop) == GateOutcome::Runs;
}

}  // namespace velmora
