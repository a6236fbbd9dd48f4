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
// Slots 0, 1, 18 and 19 are not called: the engine keeps the program's handler object as given.
// The exported functions keep default visibility; everything else in the library is hidden.
#pragma GCC visibility push(default)
#include "browser/elib_abi.h"
#pragma GCC visibility pop

#include <sys/types.h>
#include <unistd.h>

#include <QtWebEngineCore/qtwebenginecoreglobal.h>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QTimer>
#include <QUrl>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "browser/engine/engine_page.h"
#include "browser/engine/engine_state.h"

namespace QtWebEngineCore {
// Exported by Qt WebEngine Core (the sub-process entry of QtWebEngineProcess); not in its headers.
Q_DECL_IMPORT int processMain(int argc, const char** argv);
}  // namespace QtWebEngineCore

namespace velmora::engine {

Q_LOGGING_CATEGORY(lcEngine, "velmora.engine", QtCriticalMsg)
namespace {

constexpr int32_t kEngineVersion = 0x010000;  // 1.0.0

// Qt WebEngine needs shared GL contexts before the QApplication exists. A program that loads this
// library before making its application gets them here; one that loads it later (Velmora, so its
// first window shows sooner) must have set the attribute itself, and setting it again would
// only draw Qt's warning.
const bool g_sharedContexts = [] {
    if (QCoreApplication::instance() == nullptr) {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    }
    return true;
}();

// The arguments of this process as Chromium started it.
std::vector<std::string> OwnArguments() {
    std::vector<std::string> arguments;
    QFile file(QStringLiteral("/proc/self/cmdline"));
    if (!file.open(QIODevice::ReadOnly)) {
        return arguments;
    }
    const QByteArray all = file.readAll();
    for (const QByteArray& piece : all.split('\0')) {
        arguments.emplace_back(piece.constData(), static_cast<size_t>(piece.size()));
    }
    if (!arguments.empty() && arguments.back().empty()) {
        arguments.pop_back();
    }
    return arguments;
}

bool IsChromiumSubprocess(const std::vector<std::string>& arguments) {
    return std::any_of(arguments.begin(), arguments.end(),
                       [](const std::string& a) { return a.rfind("--type=", 0) == 0; });
}

[[noreturn]] void RunSubprocess(const std::vector<std::string>& arguments) {
    std::vector<const char*> argv;
    for (const std::string& a : arguments) {
        argv.push_back(a.c_str());
    }
    argv.push_back(nullptr);
    const int result =
        QtWebEngineCore::processMain(static_cast<int>(arguments.size()), argv.data());
    std::exit(result);
}

// A switch reaches Chromium through QTWEBENGINE_CHROMIUM_FLAGS, which is split at spaces: a name
// outside [A-Za-z0-9-_.] or a value with white space could smuggle in switches of its own. Every
// sub-process gets them on its command line, which a value of hundreds of KiB makes too long to
// start: a value is at most a path (PATH_MAX, 4096).
constexpr qsizetype kMaxSwitchValueLength = 4096;

bool SafeSwitch(const QString& name, const QString& value) {
    if (name.isEmpty() || value.size() > kMaxSwitchValueLength) {
        return false;
    }
    for (QChar c : name) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-') &&
            c != QLatin1Char('_') && c != QLatin1Char('.')) {
            return false;
        }
    }
    return std::none_of(value.begin(), value.end(), [](QChar c) { return c.isSpace(); });
}

void ScheduleWarmUp() {
    QTimer::singleShot(0, QCoreApplication::instance(), [] { Engine::Get().WarmUp(); });
}

bool SafeLocale(const QString& locale) {
    return !locale.isEmpty() && std::all_of(locale.begin(), locale.end(), [](QChar c) {
        return (c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('-') ||
               c == QLatin1Char('_');
    });
}

}  // namespace

Engine& Engine::Get() {
    // Never destroyed: it may be reached from Qt's own shutdown.
    static Engine* engine = new Engine;
    return *engine;
}

ElibHandle Engine::NewHandle(HandleEntry entry) {
    const ElibHandle handle = m_nextHandle++;
    m_handles.emplace(handle, entry);
    return handle;
}

HandleEntry* Engine::Find(ElibHandle handle) {
    auto it = m_handles.find(handle);
    return it == m_handles.end() ? nullptr : &it->second;
}

BrowserHost* Engine::HostOf(ElibHandle handle) {
    HandleEntry* entry = Find(handle);
    if (entry == nullptr || !entry->engineHeld) {
        return nullptr;
    }
    return entry->host;
}

void Engine::AddRef(ElibHandle handle) {
    if (HandleEntry* entry = Find(handle)) {
        ++entry->references;
    }
}

// More releases than references (a wrapper copied without a reference and both copies destroyed)
// must not take the object from under the engine: the count stops at 0.
void Engine::Release(ElibHandle handle) {
    HandleEntry* entry = Find(handle);
    if (entry == nullptr) {
        return;
    }
    entry->references = std::max(0, entry->references - 1);
    if (entry->references == 0 && !entry->engineHeld) {
        m_handles.erase(handle);
    }
}

void Engine::DropEngineHold(ElibHandle handle) {
    HandleEntry* entry = Find(handle);
    if (entry == nullptr) {
        return;
    }
    entry->engineHeld = false;
    entry->host = nullptr;
    entry->switches = nullptr;
    if (entry->references == 0) {
        m_handles.erase(handle);
    }
}

ElibWrapper Engine::Wrapper(int32_t classId, ElibHandle handle) const {
    auto it = m_classTables.find(classId);
    return ElibWrapper{it == m_classTables.end() ? nullptr : it->second, handle};
}

void Engine::RegisterClass(int32_t classId, const void* table) {
    if (table != nullptr) {
        m_classTables[classId] = table;
    }
}

const HandlerTable* Engine::Table() const {
    return m_handler == nullptr ? nullptr : m_handler->table;
}

bool Engine::HasSlot(size_t index) const {
    const HandlerTable* table = Table();
    return table != nullptr && index < table->slotCount;
}

void Engine::Post(std::function<void()> notification) {
    m_queue.push_back(std::move(notification));
    ScheduleDrain();
}

void Engine::ScheduleDrain() {
    if (m_drainPosted || QCoreApplication::instance() == nullptr) {
        return;
    }
    m_drainPosted = true;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { Engine::Get().Drain(); }, Qt::QueuedConnection);
}

void Engine::Hold() {
    ++m_holds;
}

void Engine::Unhold() {
    m_holds = std::max(0, m_holds - 1);
    if (m_holds == 0 && !m_queue.empty()) {
        ScheduleDrain();
    }
}

// One slot call at a time: a slot that lets pending events run (a nested event loop) gets no other
// slot call inside it; the rest follow once it has returned.
void Engine::Drain() {
    m_drainPosted = false;
    if (m_delivering || m_holds > 0) {
        return;
    }
    m_delivering = true;
    while (!m_queue.empty() && m_holds == 0) {
        std::function<void()> next = std::move(m_queue.front());
        m_queue.pop_front();
        next();
    }
    m_delivering = false;
    if (!m_queue.empty()) {
        ScheduleDrain();
    }
}

int32_t Engine::Basis(const EngineSettings* settings, ClientHandler* handler) {
    const std::vector<std::string> arguments = OwnArguments();
    if (IsChromiumSubprocess(arguments)) {
        RunSubprocess(arguments);
    }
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
    m_spare->page->load(QUrl(QStringLiteral("about:blank")));
}

QWebEngineProfile* Engine::Profile() {
    if (m_profile != nullptr) {
        return m_profile;
    }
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

using velmora::FromGbk;
using velmora::engine::BrowserHost;
using velmora::engine::Engine;
using velmora::engine::HandleEntry;

extern "C" {

int32_t elibVersion(void) {
    return velmora::engine::kEngineVersion;
}

int32_t elibBasisInterface(int32_t /*version*/, const EngineSettings* settings,
                           ClientHandler* handler, intptr_t /*reserved*/) {
    return Engine::Get().Basis(settings, handler);
}

int32_t elibCreateBrowser(const char* url, void* parentWindow, intptr_t /*reserved1*/,
                          intptr_t /*reserved2*/, int32_t left, int32_t top, int32_t width,
                          int32_t height) {
    return static_cast<int32_t>(Engine::Get().CreateBrowser(
        FromGbk(url), static_cast<QWidget*>(parentWindow), left, top, width, height));
}

void elibNotifyMoveOrResizeStarted(int32_t left, int32_t top, int32_t width, int32_t height) {
    BrowserHost* host = Engine::Get().Current();
    if (host != nullptr && host->view != nullptr) {
        host->view->setGeometry(left, top, std::max(0, width), std::max(0, height));
    }
}

int32_t elibGetBrowserObject(ElibWindow browserWindow, ElibWrapper* browser) {
    if (browser == nullptr) {
        return 0;
    }
    BrowserHost* host = Engine::Get().HostOfWindow(browserWindow);
    if (host == nullptr) {
        browser->handle = 0;
        return 0;
    }
    browser->handle = host->browserHandle;
    Engine::Get().AddRef(host->browserHandle);
    return 1;
}

void elibPostQuitMessage(int32_t exitCode) {
    Engine::Get().Quit(exitCode);
}

int32_t elibNewClass(ElibWrapper* wrapper, int32_t classId) {
    if (wrapper == nullptr) {
        return 0;
    }
    Engine::Get().RegisterClass(classId, wrapper->table);
    wrapper->handle = 0;
    return 1;
}

void elibAddRef(ElibHandle handle, int32_t /*classId*/) {
    Engine::Get().AddRef(handle);
}

void elibRelease(ElibHandle handle, int32_t /*classId*/) {
    Engine::Get().Release(handle);
}

void elibGoBack(ElibHandle browser) {
    if (BrowserHost* host = Engine::Get().HostOf(browser); host != nullptr && host->page) {
        host->page->triggerAction(QWebEnginePage::Back);
    }
}

void elibGoForward(ElibHandle browser) {
    if (BrowserHost* host = Engine::Get().HostOf(browser); host != nullptr && host->page) {
        host->page->triggerAction(QWebEnginePage::Forward);
    }
}

void elibReload(ElibHandle browser) {
    if (BrowserHost* host = Engine::Get().HostOf(browser); host != nullptr && host->page) {
        host->page->triggerAction(QWebEnginePage::Reload);
    }
}

int32_t elibGetMainFrame(ElibHandle browser, ElibWrapper* frame) {
    if (frame == nullptr) {
        return 0;
    }
    HandleEntry* entry = Engine::Get().Find(browser);
    BrowserHost* host = Engine::Get().HostOf(browser);
    if (entry == nullptr || entry->kind != HandleEntry::Kind::Browser || host == nullptr) {
        frame->handle = 0;
        return 0;
    }
    frame->handle = host->frameHandle;
    Engine::Get().AddRef(host->frameHandle);
    return 1;
}

void elibCloseBrowser(ElibHandle browser) {
    HandleEntry* entry = Engine::Get().Find(browser);
    BrowserHost* host = Engine::Get().HostOf(browser);
    if (entry != nullptr && entry->kind == HandleEntry::Kind::Browser && host != nullptr) {
        Engine::Get().CloseBrowser(host);
    }
}

ElibWindow elibGetWindowHandle(ElibHandle browser) {
    BrowserHost* host = Engine::Get().HostOf(browser);
    return host == nullptr ? 0 : host->window;
}

void elibLoadURL(ElibHandle frame, const char* url) {
    BrowserHost* host = Engine::Get().HostOf(frame);
    if (host == nullptr || host->page == nullptr || url == nullptr) {
        return;
    }
    host->page->LoadAddress(QUrl(FromGbk(url), QUrl::TolerantMode));
}

void elibExecuteJavaScript(ElibHandle frame, const char* code) {
    BrowserHost* host = Engine::Get().HostOf(frame);
    if (host == nullptr || host->page == nullptr || code == nullptr) {
        return;
    }
    host->page->runJavaScript(FromGbk(code));
}

void elibAddCmdAppendSwitchWithValue(ElibHandle commandLine, const char* name, const char* value) {
    HandleEntry* entry = Engine::Get().Find(commandLine);
    if (entry == nullptr || entry->kind != HandleEntry::Kind::CommandLine ||
        entry->switches == nullptr || name == nullptr) {
        return;
    }
    const QString switchName = FromGbk(name);
    const QString switchValue = FromGbk(value);
    if (!velmora::engine::SafeSwitch(switchName, switchValue)) {
        return;
    }
    *entry->switches << QStringLiteral("--") + switchName + QLatin1Char('=') + switchValue;
}

void elibSetFullScreen(ElibHandle browser, int32_t on) {
    if (BrowserHost* host = Engine::Get().HostOf(browser)) {
        Engine::Get().SetFullScreen(host, on != 0);
    }
}

}  // extern "C"
