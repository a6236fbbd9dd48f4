// The main window: the frameless, skinned window with its caption band of picture buttons, the
// hidden history field, the advertising panel and the browser view below the band. It also holds
// the process-wide state and implements ShellHost for the side windows and the handlers.
#pragma once

#include <QAbstractButton>
#include <QPixmap>
#include <QPointer>
#include <QThreadPool>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/settings.h"
#include "windows/history_window.h"
#include "windows/playlist_window.h"
#include "windows/shell_host.h"

class QLabel;
class QLineEdit;
class QShortcut;

namespace velmora {

class ConfigPageRequest;
class Desktop;
class Registry;

// A button drawn from three pictures: normal, hot (pointer over it) and pressed.
class PictureButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PictureButton(QWidget* parent);
    void SetPictures(const QPixmap& normal, const QPixmap& hot, const QPixmap& pressed);
    // The control's tag text (the pin state of 图形按钮_置顶, the state of 图形按钮_追剧).
    QString Tag() const { return m_tag; }
    void SetTag(const QString& tag) { m_tag = tag; }
    const QPixmap& NormalPicture() const { return m_pictures[0]; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::array<QPixmap, 3> m_pictures;
    QString m_tag;
};

struct ShellOptions {
    std::string runDirectory;  // where the history file and the engine's files live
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

class ShellWindow : public QWidget, public ShellHost {
    Q_OBJECT
public:
    static constexpr int kBandHeight = 60;
    static constexpr int kInitialBrowserHeight = 809;

    explicit ShellWindow(ShellOptions options);
    ~ShellWindow() override;

    // The window's "created" handler, run once before it is first shown: the remote
    // configuration, the engine, the history, the chrome and the side windows. False when the
    // remote configuration stopped the program; no later step has run then.
    bool RunStartup();

    // ShellHost
    ShellState& State() override { return m_state; }
    std::string ResolverPrefix() const override { return m_options.settings.ResolverPrefix(); }
    const SiteHosts& Sites() const override { return m_options.settings.sites; }
    Fetcher& Network() override;
    void LoadInMainFrame(const std::string& address) override;
    std::string ShowTitle() const override { return m_showTitle; }
    void SetShowTitle(const std::string& title) override;
    std::string HistoryText() const override { return m_historyText; }
    void SetHistoryText(const std::string& text) override;
    std::string HistoryFilePath() const override;
    std::string HistoryButtonTag() const override;
    void SetHistoryButtonTag(const std::string& tag) override;
    PlaylistWindow* Playlist() override { return m_playlist; }
    QWidget* MainWindow() override { return this; }
    void RunTask(TaskKind kind, std::function<std::string()> work,
                 std::function<void(const std::string&)> done) override;

    // Runs `work` off the UI thread; the step it returns then runs on the UI thread unless a newer
    // task of the same kind has started meanwhile.
    void RunBackground(TaskKind kind, std::function<std::function<void()>()> work);
    // Tasks still under way (the busy pointer shows while this is above 0).
    int PendingTasks() const { return m_pendingTasks; }

    const ShellOptions& Options() const { return m_options; }
    const Registry& SystemRegistry() const;
    HistoryWindow* History() { return m_history; }
    QLabel* TitleLabel() const { return m_title; }
    QWidget* AdvertisingPanel() const { return m_ad; }
    PictureButton* PinButton() const { return m_pin; }

    // Button actions.
    void GoBack();
    void GoHome();
    void Reload();
    void ToggleMaximised();
    void TogglePin();
    void CloseProgram();
    // F11: full screen in or out through the engine, which answers with slot 25.
    void ToggleFullScreen();
    void LeaveFullScreen();

    // The size-changed layout and the position-changed docking of the side windows.
    void ApplyLayout();
    void DockSideWindows();

    // Every intercepted page gets a new number; work started for an older one is dropped.
    std::uint64_t NextInterception() { return ++m_interception; }
    bool IsCurrentInterception(std::uint64_t number) const { return number == m_interception; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    PictureButton* AddButton(const char* name, int left, int top, int width, int height);
    void CreateBrowserOnce();
    void Trace(const char* step);
    void TaskFinished();

    ShellOptions m_options;
    ShellState m_state;
    std::string m_showTitle;    // GBK caption of 标签_影视名称
    std::string m_historyText;  // GBK text of 编辑框2
    bool m_browserCreated = false;
    std::uint64_t m_interception = 0;
    std::array<std::uint64_t, 2> m_taskTickets{};
    int m_pendingTasks = 0;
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
