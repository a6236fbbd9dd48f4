// libtransfer.so: the browser engine over Qt WebEngine behind a plain C interface.
//
// Slots of the handler table the engine calls, and from which Qt WebEngine notification:
//   2  onBeforeCommandLine       inside elibBasisInterface, before Chromium starts
//   3  onContextInitialized      once, when the first browser's profile exists
//   4  onBeforeBrowse            acceptNavigationRequest (every frame; sub-frames get frame 0)
//   5  onLoadStart               loadingChanged: started
//   6  onAddressChange           urlChanged of the main frame
//   7  onTitleChange             titleChanged
//   8  onStatusMessage           linkHovered ("" on leaving the link)
//   9  onLoadEnd                 loadingChanged: succeeded, failed or stopped
//   10 onBeforePopup             newWindowRequested (window.open, a target, middle click); no
//                                window is ever opened
//   11 onAfterCreated            once the browser exists
//   12 doClose                   windowCloseRequested (window.close()); the view stays
//   13 onBeforeClose             elibCloseBrowser, before the view goes away
//   14 onLoadingStateChange      loadingChanged, with the history's back/forward state
//   15 onLoadProgress            loadProgress
//   16 onLoadError               loadingChanged: failed (Chromium's error code)
//   17 onConsoleMessage          javaScriptConsoleMessage
//   20 onJsDialog                alert (0), confirm (1), prompt (2); the dialog is still shown
//   21 onBeforeDownload          the profile's downloadRequested; the download is not accepted
//   22 onFaviconUrlChange        iconUrlChanged
//   23 onFileDialog              chooseFiles; the file dialog is still shown
//   24 onRenderProcessTerminated renderProcessTerminated
//   25 onFullscreenModeChange    fullScreenRequested (accepted) and elibSetFullScreen
//   26 onMediaEnded              a media element played to its end, in any frame (heard by
//                                media_ended.js in the engine's own script world)
// Slots 0, 1, 18 and 19 are not called: the engine keeps the program's handler object as given.
// The C interface itself is in engine_exports.cpp, the handles and the notification queue in
// handle_table.cpp, and what happens before Chromium starts in engine_process.cpp.
#include <sys/types.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QTimer>
#include <QUrl>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWidget>
#include <algorithm>
#include <string>

#include "browser/engine/engine_page.h"
#include "browser/engine/engine_process.h"
#include "browser/engine/engine_rendering.h"
#include "browser/engine/engine_state.h"
#include "text/log.h"

namespace velmora::engine {

Q_LOGGING_CATEGORY(lcEngine, LogCategoryName(LogCategory::kEngine), QtCriticalMsg)
namespace {

void ScheduleWarmUp() {
    QTimer::singleShot(0, QCoreApplication::instance(), [] { Engine::Get().WarmUp(); });
}

}  // namespace

Engine& Engine::Get() {
    // Never destroyed: it may be reached from Qt's own shutdown.
    static Engine* engine = new Engine;
    return *engine;
}

int32_t Engine::Basis(const EngineSettings* settings, ClientHandler* handler) {
    RunIfChromiumSubprocess();
    if (m_basisDone) {
        return 0;
    }
    m_basisDone = true;
    m_handler = handler;
    if (settings != nullptr) {
        m_settings.cacheDirectory = FromGbk(settings->cacheDirectory);
        m_settings.diskCacheDirectory = FromGbk(settings->diskCacheDirectory);
        m_settings.locale = FromGbk(settings->locale);
        m_settings.acceptLanguages = FromGbk(settings->acceptLanguages);
        m_settings.subprocessPath = FromGbk(settings->subprocessPath);
    }
    if (!m_settings.subprocessPath.isEmpty()) {
        qputenv("QTWEBENGINEPROCESS_PATH", QFile::encodeName(m_settings.subprocessPath));
    }

    QStringList switches;
    // No background traffic of Chromium's own (component updates, safe-browsing lists, pings).
    switches << QStringLiteral("--disable-background-networking")
             << QStringLiteral("--disable-component-update")
             << QStringLiteral("--disable-domain-reliability");
    if (getuid() == 0) {
        // Chromium refuses to start its sandbox as root.
        switches << QStringLiteral("--no-sandbox");
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    if (SafeLocale(m_settings.locale)) {
        switches << QStringLiteral("--lang=") + m_settings.locale;
    }
    switches << ChromiumLoggingSwitches();

    QStringList programSwitches;
    if (HasSlot(2) && m_handler->table->onBeforeCommandLine != nullptr) {
        HandleEntry entry;
        entry.kind = HandleEntry::Kind::CommandLine;
        entry.switches = &programSwitches;
        const ElibHandle handle = NewHandle(entry);
        ElibWrapper commandLine = Wrapper(ELIB_CLASS_COMMAND_LINE, handle);
        m_handler->table->onBeforeCommandLine(m_handler, &commandLine);
        DropEngineHold(handle);
    }
    switches << programSwitches;
    m_chromiumSwitches = switches;

    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").trimmed();
    const QByteArray ours = switches.join(QLatin1Char(' ')).toLocal8Bit();
    flags = flags.isEmpty() ? ours : flags + ' ' + ours;
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);

    // Chromium itself starts once the program's event loop turns, before the first browser is
    // asked for: a program that has its application object now gets it next time round; one
    // that makes it later (Vantrel) as soon as it exists.
    if (QCoreApplication::instance() != nullptr) {
        ScheduleWarmUp();
    } else {
        qAddPreRoutine(&ScheduleWarmUp);
    }
    return 1;
}

void Engine::WarmUp() {
    if (m_warmedUp || m_shutDown || !m_browsers.empty() ||
        qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        return;
    }
    m_warmedUp = true;
    QWebEngineProfile* profile = Profile();
    // A page without a view or handles: its notifications are dropped until a browser takes it
    // over. Loading the empty document makes Chromium start the renderer process now; the first
    // real address then commits in that same process, which has no site yet.
    m_spare = new BrowserHost;
    m_spare->page = new EnginePage(profile, m_spare, EnginePage::Unconnected{});
    // Its empty document's frame may still be on show when a view takes the page over: a
    // transparent one lets the window's colour through instead of white.
    m_spare->page->setBackgroundColor(Qt::transparent);
    m_spare->page->load(QUrl(QStringLiteral("about:blank")));
}

QWebEngineProfile* Engine::Profile() {
    if (m_profile != nullptr) {
        return m_profile;
    }
    // The profile starts Qt WebEngine, which reads both choices then.
    ChooseRenderingPath();
    if (m_settings.cacheDirectory.isEmpty()) {
        m_profile = new QWebEngineProfile(QCoreApplication::instance());
    } else {
        m_profile = new QWebEngineProfile(QStringLiteral("transfer"), QCoreApplication::instance());
        const QDir cache(m_settings.cacheDirectory);
        m_profile->setPersistentStoragePath(cache.filePath(QStringLiteral("storage")));
        m_profile->setCachePath(m_settings.diskCacheDirectory.isEmpty()
                                    ? cache.filePath(QStringLiteral("cache"))
                                    : m_settings.diskCacheDirectory);
    }
    if (!m_settings.acceptLanguages.isEmpty()) {
        m_profile->setHttpAcceptLanguage(m_settings.acceptLanguages);
    }
    QObject::connect(
        m_profile, &QWebEngineProfile::downloadRequested, m_profile,
        [this](QWebEngineDownloadRequest* download) {
            // Not accepted: Qt cancels it once this returns.
            BrowserHost* host = m_current;
            if (host == nullptr) {
                return;
            }
            const ElibHandle browser = host->browserHandle;
            Post([browser, id = download->id(), address = download->url().toEncoded().toStdString(),
                  name = ToGbk(download->suggestedFileName()), mime = ToGbk(download->mimeType()),
                  total = static_cast<int64_t>(download->totalBytes())] {
                Engine& engine = Engine::Get();
                if (!engine.HasSlot(21) || engine.Find(browser) == nullptr ||
                    engine.Table()->onBeforeDownload == nullptr) {
                    return;
                }
                ElibWrapper wrapper = engine.Wrapper(ELIB_CLASS_BROWSER, browser);
                engine.Table()->onBeforeDownload(engine.Handler(), &wrapper, id, address.c_str(),
                                                 name.c_str(), mime.c_str(), total);
            });
        });
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                     QCoreApplication::instance(), [] { Engine::Get().Shutdown(); });
    return m_profile;
}

void Engine::ChooseRenderingPath() {
    const RenderingChoice choice = ChooseRendering();
    if (choice.asked) {
        qCInfo(lcEngine, "rendering as Qt's variables ask");
        return;
    }
    if (choice.renderer.isEmpty()) {
        qCInfo(lcEngine, "rendering in software: the platform gives no OpenGL");
    } else {
        qCInfo(lcEngine, "rendering in %s: OpenGL renderer \"%s\"",
               choice.software ? "software" : "hardware", qPrintable(choice.renderer));
    }
    if (choice.software) {
        // Chromium's own software compositing; its GPU thread then starts no OpenGL either.
        const QString disableGpu = QStringLiteral("--disable-gpu");
        m_chromiumSwitches << disableGpu;
        const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").trimmed();
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
                flags.isEmpty() ? disableGpu.toLatin1() : flags + ' ' + disableGpu.toLatin1());
    }
}

ElibWindow Engine::CreateBrowser(const QString& url, QWidget* parent, int left, int top, int width,
                                 int height) {
    if (QCoreApplication::instance() == nullptr) {
        return 0;
    }
    QWebEngineProfile* profile = Profile();
    BrowserHost* host = m_spare != nullptr ? m_spare : new BrowserHost;
    const bool adopted = m_spare != nullptr;
    m_spare = nullptr;
    host->window = m_nextWindow++;
    HandleEntry browserEntry;
    browserEntry.kind = HandleEntry::Kind::Browser;
    browserEntry.host = host;
    host->browserHandle = NewHandle(browserEntry);
    HandleEntry frameEntry;
    frameEntry.kind = HandleEntry::Kind::Frame;
    frameEntry.host = host;
    host->frameHandle = NewHandle(frameEntry);

    // The window's own colour where the view goes, shown until the first page paints.
    QColor behind;
    if (parent != nullptr) {
        const QRect where(left + std::max(0, width) / 2, top + std::max(0, height) / 2, 1, 1);
        const QImage image = parent->grab(where).toImage();
        if (!image.isNull()) {
            behind = image.pixelColor(0, 0);
            behind.setAlpha(255);
        }
    }
    host->view = new QWebEngineView(parent);
    // The program may destroy the parent window, and the view with it, without closing the
    // browser first: later calls must then find no page.
    QObject::connect(host->view, &QObject::destroyed, [host] { host->page = nullptr; });
    if (adopted) {
        host->page->setParent(host->view);
        host->page->Connect();
    } else {
        host->page = new EnginePage(profile, host, host->view);
    }
    if (behind.isValid()) {
        host->page->HoldBackground(behind);
    } else {
        host->page->setBackgroundColor(Qt::white);
    }
    host->view->setPage(host->page);
    host->view->setGeometry(left, top, std::max(0, width), std::max(0, height));
    host->view->show();
    m_browsers.push_back(host);
    m_current = host;

    if (!m_contextReported) {
        m_contextReported = true;
        Post([] {
            Engine& engine = Engine::Get();
            if (engine.HasSlot(3) && engine.Table()->onContextInitialized != nullptr) {
                engine.Table()->onContextInitialized(engine.Handler());
            }
        });
    }
    const ElibHandle browser = host->browserHandle;
    Post([browser] {
        Engine& engine = Engine::Get();
        if (!engine.HasSlot(11) || engine.Find(browser) == nullptr ||
            engine.Table()->onAfterCreated == nullptr) {
            return;
        }
        ElibWrapper wrapper = engine.Wrapper(ELIB_CLASS_BROWSER, browser);
        engine.Table()->onAfterCreated(engine.Handler(), &wrapper);
    });
    host->page->LoadAddress(QUrl(url, QUrl::TolerantMode));
    return host->window;
}

BrowserHost* Engine::HostOfWindow(ElibWindow window) {
    for (BrowserHost* host : m_browsers) {
        if (host->window == window) {
            return host;
        }
    }
    return nullptr;
}

void Engine::CloseBrowser(BrowserHost* host) {
    auto it = std::find(m_browsers.begin(), m_browsers.end(), host);
    if (it == m_browsers.end()) {
        return;
    }
    m_browsers.erase(it);
    if (m_current == host) {
        m_current = m_browsers.empty() ? nullptr : m_browsers.back();
    }
    const ElibHandle browser = host->browserHandle;
    const ElibHandle frame = host->frameHandle;
    // The view goes now; the handles stay until slot 13 has seen them.
    delete host->view.data();
    host->page = nullptr;
    delete host;
    if (HandleEntry* entry = Find(browser)) {
        entry->host = nullptr;
    }
    if (HandleEntry* entry = Find(frame)) {
        entry->host = nullptr;
    }
    Post([browser, frame] {
        Engine& engine = Engine::Get();
        if (engine.HasSlot(13) && engine.Table()->onBeforeClose != nullptr) {
            ElibWrapper wrapper = engine.Wrapper(ELIB_CLASS_BROWSER, browser);
            engine.Table()->onBeforeClose(engine.Handler(), &wrapper);
        }
        engine.DropEngineHold(browser);
        engine.DropEngineHold(frame);
    });
}

void Engine::SetFullScreen(BrowserHost* host, bool on) {
    if (!on && host->htmlFullScreen && host->page != nullptr) {
        // The page leaves its own full screen; its request reports slot 25.
        host->page->triggerAction(QWebEnginePage::ExitFullScreen);
        return;
    }
    if (host->fullScreen == on) {
        return;
    }
    host->fullScreen = on;
    const ElibHandle browser = host->browserHandle;
    Post([browser, flag = static_cast<int32_t>(on ? 1 : 0)] {
        Engine& engine = Engine::Get();
        if (!engine.HasSlot(25) || engine.Find(browser) == nullptr ||
            engine.Table()->onFullscreenModeChange == nullptr) {
            return;
        }
        ElibWrapper wrapper = engine.Wrapper(ELIB_CLASS_BROWSER, browser);
        engine.Table()->onFullscreenModeChange(engine.Handler(), &wrapper, flag);
    });
}

// Pages go before their profile, or Qt WebEngine complains and may crash on the way out.
void Engine::Shutdown() {
    m_shutDown = true;
    if (m_spare != nullptr) {
        delete m_spare->page;
        delete m_spare;
        m_spare = nullptr;
    }
    while (!m_browsers.empty()) {
        BrowserHost* host = m_browsers.back();
        m_browsers.pop_back();
        delete host->view.data();
        DropEngineHold(host->browserHandle);
        DropEngineHold(host->frameHandle);
        delete host;
    }
    m_current = nullptr;
    m_queue.clear();
    delete m_profile;
    m_profile = nullptr;
}

void Engine::Quit(int exitCode) {
    QCoreApplication* app = QCoreApplication::instance();
    if (m_holds > 0 && app != nullptr) {
        // A Chromium callback is waiting on a dialog further down this stack: its page has to
        // outlive it. The dialogs close, every event loop ends, and the engine shuts down on
        // aboutToQuit, once the stack has unwound to the program's own loop.
        for (BrowserHost* host : m_browsers) {
            host->page->CloseDialog();
        }
        QCoreApplication::exit(exitCode);
        return;
    }
    Shutdown();
    if (app != nullptr) {
        QCoreApplication::exit(exitCode);
    }
}

}  // namespace velmora::engine
