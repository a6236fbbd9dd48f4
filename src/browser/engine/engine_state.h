// The engine's inner state: handles, browsers, the copied settings and the notification queue.
#pragma once

#include <QLoggingCategory>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "browser/elib_abi.h"
#include "browser/engine/handle_table.h"
// GBK at the boundary, converted as the programs' text layer converts it.
#include "qtext/gbk_qstring.h"

class QWebEngineProfile;
class QWebEngineView;
class QWidget;

namespace velmora::engine {

// Off unless QT_LOGGING_RULES switches it on ("velmora.engine=true").
Q_DECLARE_LOGGING_CATEGORY(lcEngine)

class EnginePage;

struct BrowserHost {
    ElibHandle browserHandle = 0;
    ElibHandle frameHandle = 0;
    ElibWindow window = 0;
    QPointer<QWebEngineView> view;
    EnginePage* page = nullptr;
    bool htmlFullScreen = false;  // the page itself is in full screen (Fullscreen API)
    bool fullScreen = false;      // what slot 25 last reported
};

struct Settings {
    QString cacheDirectory;
    QString diskCacheDirectory;
    QString locale;
    QString acceptLanguages;
    QString subprocessPath;
};

class Engine {
public:
    static Engine& Get();

    // Handles.
    ElibHandle NewHandle(HandleEntry entry);
    HandleEntry* Find(ElibHandle handle);
    BrowserHost* HostOf(ElibHandle handle);  // for a browser or frame handle
    void AddRef(ElibHandle handle);
    void Release(ElibHandle handle);
    void DropEngineHold(ElibHandle handle);
    ElibWrapper Wrapper(int32_t classId, ElibHandle handle) const;
    void RegisterClass(int32_t classId, const void* table);

    // Notifications: queued and delivered one at a time from the top of the event loop.
    void Post(std::function<void()> notification);
    void Hold();  // a Chromium callback runs a nested event loop (a dialog): deliver nothing
    void Unhold();
    const HandlerTable* Table() const;
    ClientHandler* Handler() const { return m_handler; }
    bool HasSlot(size_t index) const;

    // Settings and start.
    int32_t Basis(const EngineSettings* settings, ClientHandler* handler);
    QWebEngineProfile* Profile();
    const Settings& CopiedSettings() const { return m_settings; }
    const QStringList& ChromiumSwitches() const { return m_chromiumSwitches; }

    // Starts Chromium and a page with no view, whose renderer the first browser then takes over,
    // so both start while the program's window is mapped and activated. Runs once, from the
    // event loop of a program that has its QApplication.
    void WarmUp();

    // Browsers.
    ElibWindow CreateBrowser(const QString& url, QWidget* parent, int left, int top, int width,
                             int height);
    BrowserHost* HostOfWindow(ElibWindow window);
    BrowserHost* Current() { return m_current; }
    void CloseBrowser(BrowserHost* host);
    void SetFullScreen(BrowserHost* host, bool on);
    void Quit(int exitCode);
    void Shutdown();

private:
    void Drain();
    void ChooseRenderingPath();
    void ScheduleDrain();

    std::map<ElibHandle, HandleEntry> m_handles;
    ElibHandle m_nextHandle = 1;
    ElibWindow m_nextWindow = 1;
    std::map<int32_t, const void*> m_classTables;

    ClientHandler* m_handler = nullptr;
    bool m_basisDone = false;
    Settings m_settings;
    QStringList m_chromiumSwitches;
    QWebEngineProfile* m_profile = nullptr;
    bool m_contextReported = false;

    BrowserHost* m_spare = nullptr;  // the warm-up's page, until the first browser takes it
    bool m_warmedUp = false;
    bool m_shutDown = false;

    std::vector<BrowserHost*> m_browsers;
    BrowserHost* m_current = nullptr;

    std::deque<std::function<void()>> m_queue;
    bool m_delivering = false;
    int m_holds = 0;
    bool m_drainPosted = false;
};

// The page of the version address "chrome://version/", built by the engine itself.
QString VersionPageHtml();

}  // namespace velmora::engine
