// The main window: the frameless, skinned window with its caption band of picture buttons, the
// hidden history field, the advertising panel, the browser view below the band and, over the view,
// the playlist and the history panel. It draws its shadow in a margin of its own (FramedWindow);
// the window the user sees is its surface, and "the window's" positions and sizes below are the
// surface's. It holds the process-wide state and the show owner (ShowSession), draws what the
// owner says (ShowView) and hands it what the user did in the side windows.
#pragma once

#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/handlers.h"
#include "app/pictures.h"
#include "app/settings.h"
#include "chrome/framed_window.h"
#include "chrome/picture_button.h"
#include "episodes/fetcher.h"
#include "show/show_session.h"
#include "windows/history_window.h"
#include "windows/playlist_window.h"
#include "windows/shell_host.h"

class QLabel;
class QLineEdit;
class QShortcut;

namespace velmora {

class ConfigPageRequest;
class Desktop;
class DroppableFetcher;
class NoticeOverlay;
class PlayOnNotice;
class Registry;

// The process-wide state of a running program (texts are GBK).
struct ShellState {
    std::string homePageAddress;
    std::string pendingAddress;
    int fullScreenState = 0;
};

struct ShellOptions {
    std::string runDirectory;  // where Vantrel is
    // Where the history file and the engine's storage live, and the engine's disk cache (see
    // UserFileDirectoriesFor); empty: the run directory.
    std::string dataDirectory;
    std::string cacheDirectory;
    // False when no folder is safe to keep files in: no history file, and the engine keeps its
    // storage in memory only.
    bool keepFiles = true;
    Settings settings;
    Desktop* desktop = nullptr;          // null: the real desktop
    const Registry* registry = nullptr;  // null: the system registry file
    Fetcher* network = nullptr;          // null: the real network
    // Called with the name of each start-up step as it begins; tests follow the order with it.
    std::function<void(const char* step)> startupTrace;

    // Start-up (RunStartup): the configuration page's request, started by the program before
    // anything else so it runs while the rest starts; null: RunStartup starts it itself.
    std::shared_ptr<ConfigPageRequest> configRequest;
};

class ShellWindow : public FramedWindow,
                    public ShellHost,
                    public EngineEventTarget,
                    private ShowView {
    Q_OBJECT
public:
    static constexpr int kBandHeight = 60;
    static constexpr int kInitialBrowserHeight = 809;
    // The smallest window: every caption control in its place without touching another (the title
    // gives way first, elided), and the history panel whole below the band.
    static constexpr int kMinimumWidth = 640;
    static constexpr int kMinimumHeight = 540;
    // The hint shown when full screen begins, and how long it stays before it fades out.
    static constexpr int kFullScreenHintMilliseconds = 3000;
    static constexpr int kFullScreenHintFadeMilliseconds = 600;

    explicit ShellWindow(ShellOptions options);
    ~ShellWindow() override;

    // The window's "created" handler, run once before it is first shown: the remote
    // configuration, the engine, the history, the chrome, the side windows and, last, the browser
    // view, so the view exists before the window is first shown and the home page loads whether
    // or not the window is ever activated. False when the remote configuration stopped the
    // program; no later step has run then.
    bool RunStartup();

    ShellState& State() { return m_state; }
    // "http://" + resolver host + "/?url="
    std::string ResolverPrefix() const { return m_options.settings.ResolverPrefix(); }
    const SiteHosts& Sites() const { return m_options.settings.sites; }
    Fetcher& Network();
    // The browser's main frame; nothing happens until the engine has reported the browser.
    void LoadInMainFrame(const std::string& address) override;
    // The show on screen: its episode lines, its title and its pending work.
    ShowSession& Session() { return m_session; }
    // The caption of the title label 标签_影视名称 (GBK), and the show's title set from outside.
    std::string ShowTitle() const { return m_showTitle; }
    void SetShowTitle(const std::string& title) { m_session.SetTitle(title); }

    // ShellHost
    std::string HistoryText() const override { return m_historyText; }
    void SetHistoryText(const std::string& text) override;
    std::string HistoryFilePath() const override;
    std::string HistoryButtonTag() const override;
    void SetHistoryButtonTag(const std::string& tag) override;

    // Where the history file and the engine's storage live.
    std::string DataDirectory() const;
    PlaylistWindow* Playlist() { return m_playlist; }
    // The main frame leaves the page any pending work was for: that work is dropped.
    void DropPendingWork() { m_session.Drop(); }
    // True while work started and not dropped is under way (the busy pointer shows then).
    bool WorkPending() const { return m_session.WorkPending(); }
    // Background threads still running, dropped work included.
    int PendingTasks() const { return m_pendingTasks; }
    // The main frame reports `address`; true for a resolver address (see ShowSession).
    bool OnMainFrameAddress(const std::string& address) { return m_session.MainFrameAt(address); }
    // The notice 提示 that an episode list could not be loaded (created on first use; null
    // before), and the hint 全屏提示 "按 Esc 退出全屏" shown as full screen begins.
    NoticeOverlay* Notice() const { return m_notice; }
    NoticeOverlay* FullScreenHint() const { return m_fullScreenHint; }
    // The countdown to the next episode after one has played to its end (created on first use;
    // null before).
    PlayOnNotice* PlayOn() const { return m_playOn; }

    const ShellOptions& Options() const { return m_options; }
    const Registry& SystemRegistry() const override;

    // EngineEventTarget (shell_events.cpp)
    void AddressChanged(const std::string& address) override;
    void StatusMessage(const std::string& text) override;
    void NewWindowRequested(const std::string& target) override;
    void FullScreenChanged(ClientHandler& handler, int flag) override;
    void MediaEnded(const std::string& frameAddress) override;
    HistoryWindow* History() { return m_history; }
    QLabel* TitleLabel() const { return m_title; }
    // The title label's and the playlist's visibility as the page asks for them; in full screen
    // it is kept for the way back, since both stay hidden there.
    void SetTitleShown(bool shown);
    void SetPlaylistShown(bool shown);
    QWidget* AdvertisingPanel() const { return m_ad; }
    PictureButton* PinButton() const { return m_pin; }

    // Button actions.
    void GoBack();
    void GoHome();
    // The page again, and a show's episode list again where it could not be built.
    void Reload();
    void ToggleMaximised();
    void TogglePin();
    void CloseProgram();
    // F11: full screen in or out through the engine, which answers with slot 25.
    void ToggleFullScreen();
    void LeaveFullScreen();

    // The size-changed layout, which also places the playlist and the history panel at the
    // window's right edge (on every change of the window's size).
    void ApplyLayout();
    void DockSideWindows();
    // Full screen through the window system. The shadow, the title, the playlist and the history
    // panel leave the screen while in it; leaving brings back exactly those that were shown, and
    // a window that was maximised comes back maximised (true then: it has no rectangle of its own
    // to be given back).
    void ShowFullScreenState();
    bool LeaveFullScreenState();

protected:
    void PaintSurface(QPainter& painter, const QRect& rect) override;
    void SurfaceResized() override;
    void changeEvent(QEvent* event) override;

private:
    PictureButton* AddButton(const char* name, int left, int top, int width, int height);
    void CreateBrowserOnce();
    void RaiseOverlays();
    void ShowTitleText(const QString& text);
    void UpdateTitleTip();
    void PlaceTitle();
    void Trace(const char* step);
    void TaskFinished();
    void ShowBusy(WorkKind kind);
    void EndBusy();
    void ShowMaximiseFace();
    void ReplayEntry(const QByteArray& line);
    void ClearPlaylist();
    // An episode of the show on screen with one after it has played to its end: the countdown
    // to that one starts. Anything the user does to move on ends it.
    void OfferNextEpisode();
    void PlayOnElapsed();
    void CancelPlayOn();

    // ShowView
    void ShowCaption(const std::string& title) override;
    void ShowEpisodes(const std::vector<std::string>& lines) override;
    void CollapsePlaylist() override;
    void CloseHistory() override;
    void NoticeEmptyList() override;
    void MarkEpisodes(const WatchedEpisodes& marks) override;
    void HighlightEpisode(std::optional<std::size_t> place) override;
    std::string AsReported(const std::string& address) const override;
    void StartWork(std::uint64_t id, WorkKind kind, ShowWork work) override;
    void EndWork(std::uint64_t id) override;

    struct RunningWork {
        std::uint64_t id = 0;  // 0: none
        std::shared_ptr<DroppableFetcher> fetcher;
    };

    ShellOptions m_options;
    ShellState m_state;
    ShowSession m_session;
    std::string m_showTitle;    // GBK caption of 标签_影视名称
    std::string m_historyText;  // GBK text of 编辑框2
    bool m_browserCreated = false;
    bool m_facesMaximised = false;  // the state the maximise button's face shows
    RunningWork m_work;
    int m_pendingTasks = 0;
    bool m_busyCursor = false;
    bool m_busyCaption = false;
    bool m_titleShownBeforeBusy = false;
    // What was shown when full screen began, to come back to.
    struct ShownBeforeFullScreen {
        bool saved = false;
        bool title = false;
        bool playlist = false;
        bool history = false;
        bool maximised = false;
    };
    ShownBeforeFullScreen m_beforeFullScreen;
    NoticeOverlay* m_notice = nullptr;
    NoticeOverlay* m_fullScreenHint = nullptr;
    PlayOnNotice* m_playOn = nullptr;
    std::string m_playOnPage;  // the episode that ended
    QThreadPool m_pool;

    QLabel* m_logo1 = nullptr;
    QLabel* m_logo2 = nullptr;
    PictureButton* m_home = nullptr;
    PictureButton* m_back = nullptr;
    QLabel* m_title = nullptr;
    QLineEdit* m_historyField = nullptr;
    QWidget* m_ad = nullptr;
    QLabel* m_phone = nullptr;
    PictureButton* m_historyButton = nullptr;
    PictureButton* m_pin = nullptr;
    PictureButton* m_refresh = nullptr;
    PictureButton* m_minimise = nullptr;
    PictureButton* m_maximise = nullptr;
    PictureButton* m_close = nullptr;
    QShortcut* m_escape = nullptr;  // only armed in full screen, so pages get Esc otherwise
    QPointer<PlaylistWindow> m_playlist;
    QPointer<HistoryWindow> m_history;
};

}  // namespace velmora
