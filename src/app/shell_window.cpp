// The main window, its start-up and its button actions.
#include "app/shell_window.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMoveEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWindow>
#include <algorithm>

#include "app/desktop.h"
#include "app/handlers.h"
#include "app/logging.h"
#include "app/notice_overlay.h"
#include "app/pictures.h"
#include "app/registry.h"
#include "app/remote_config.h"
#include "browser/engine_binding.h"
#include "chrome/frameless.h"
#include "chrome/hover.h"
#include "chrome/shadow.h"
#include "history/history_file.h"
#include "qtext/gbk_qstring.h"
#include "text/encoding.h"
#include "text/gbk_text.h"
#include "windows/history_window.h"
#include "windows/playlist_window.h"

namespace velmora {
namespace {

QString Utf8(const char* text) {
    return QString::fromUtf8(text);
}

const char* const kFullScreenHintText = "按 Esc 退出全屏";
// Room kept between the title and the caption controls on either side of it.
constexpr int kTitleGap = 8;

}  // namespace

namespace {

void GivePictures(PictureButton* button, CaptionIcon icon) {
    button->SetFaces([icon](PictureButton::Face face, qreal ratio) {
        return DrawCaptionIcon(icon, static_cast<PictureState>(face), ratio);
    });
}

// A label showing a picture drawn in code at the pixel ratio of the screen it is on.
class PictureLabel : public QLabel {
public:
    PictureLabel(QWidget* parent, std::function<QPixmap(QSize, qreal)> draw)
        : QLabel(parent), m_draw(std::move(draw)) {}

protected:
    void paintEvent(QPaintEvent* event) override {
        const qreal ratio = devicePixelRatioF();
        if (pixmap().isNull() || pixmap().devicePixelRatio() != ratio) {
            setPixmap(m_draw(size(), ratio));
        }
        QLabel::paintEvent(event);
    }

private:
    std::function<QPixmap(QSize, qreal)> m_draw;
};

// A one-line label that shows as much of its text as fits, elided at the end; its text stays
// whole (the tooltip shows it where it is cut).
class ElidingLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        const QRect area = contentsRect();
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
        style()->drawItemText(&painter, area, static_cast<int>(alignment()), palette(), isEnabled(),
                              shown, foregroundRole());
    }
};

QLabel* AddLabel(QWidget* parent, const char* name, const QRect& geometry,
                 std::function<QPixmap(QSize, qreal)> draw = {}) {
    auto* label = draw ? new PictureLabel(parent, draw) : new QLabel(parent);
    label->setObjectName(Utf8(name));
    label->setGeometry(geometry);
    // A caption may come from a page (the show title): taken as rich text, an <img> in it would
    // make the UI thread open any local file, a FIFO or a device included.
    label->setTextFormat(Qt::PlainText);
    if (draw) {
        label->setPixmap(draw(geometry.size(), label->devicePixelRatioF()));
    }
    return label;
}

}  // namespace

ShellWindow::ShellWindow(ShellOptions options)
    : m_options(std::move(options)),
      m_session(*this, ShowSettings{m_options.settings.ResolverPrefix(), m_options.settings.sites,
                                    HistoryFilePath()}) {
    setObjectName(QStringLiteral("Velmora"));
    setWindowTitle(QStringLiteral("Velmora"));
    SetSurfaceGeometry(QRect(50, 50, 1288, 810));
    SetSurfaceMinimumSize(QSize(kMinimumWidth, kMinimumHeight));
    QWidget* surface = Surface();

    m_logo1 = AddLabel(surface, "Logo1", QRect(26, 21, 30, 20),
                       [](QSize size, qreal ratio) { return DrawLogo(size, ratio); });
    m_logo2 = AddLabel(surface, "Logo2", QRect(58, 20, 67, 20));
    m_logo2->setText(QStringLiteral("Brisane"));
    m_logo2->setStyleSheet(
        QStringLiteral("color: #e8ecf2; font-size: 15px; font-weight: 600; background: none;"));

    m_home = AddButton("图形按钮_主页", 144, 19, 60, 24);
    GivePictures(m_home, CaptionIcon::Home);
    m_back = AddButton("图形按钮_返回", 217, 19, 60, 24);
    GivePictures(m_back, CaptionIcon::Back);

    m_title = new ElidingLabel(surface);
    m_title->setObjectName(Utf8("标签_影视名称"));
    m_title->setGeometry(394, 15, 500, 32);
    // A caption may come from a page: as rich text an <img> in it would read local files.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setStyleSheet(QStringLiteral("color: #ffffff; font-size: 16px; background: none;"));
    m_title->hide();

    m_historyField = new QLineEdit(surface);
    m_historyField->setObjectName(Utf8("编辑框2"));
    m_historyField->setGeometry(448, 16, 144, 24);
    m_historyField->setEnabled(false);
    m_historyField->hide();

    m_ad = new QWidget(surface);
    m_ad->setObjectName(Utf8("广告"));
    m_ad->setGeometry(952, 60, 280, 310);
    m_ad->setAttribute(Qt::WA_StyledBackground);
    m_ad->setStyleSheet(
        Utf8("#广告 { background: #ffffff; border: 1px solid #d5dae1; "
             "border-radius: 6px; } QLabel { background: none; color: #333a44; }"));
    AddLabel(m_ad, "透明标签1", QRect(32, 19, 224, 24))
        ->setText(Utf8("支持15个视频网站，免费观看VIP影视"));
    AddLabel(m_ad, "图片框2", QRect(72, 95, 136, 135),
             [](QSize size, qreal ratio) { return DrawCodePicture(size, ratio); });
    AddLabel(m_ad, "透明标签3", QRect(24, 249, 240, 20))->setText(Utf8("扫描二维码，下载手机版"));
    AddLabel(m_ad, "透明标签4", QRect(24, 277, 240, 20))->setText(Utf8("手机版Brisane"));
    for (QLabel* label : m_ad->findChildren<QLabel*>()) {
        if (label->pixmap().isNull()) {
            label->setAlignment(Qt::AlignCenter);
        }
    }
    m_ad->hide();

    m_phone = AddLabel(surface, "图片_手机", QRect(1034, 22, 13, 19),
                       [](QSize size, qreal ratio) { return DrawPhone(size, ratio); });

    m_historyButton = AddButton("图形按钮_追剧", 1064, 21, 20, 20);
    GivePictures(m_historyButton, CaptionIcon::History);
    m_historyButton->SetTag(QStringLiteral("1"));
    m_pin = AddButton("图形按钮_置顶", 1091, 24, 13, 14);
    GivePictures(m_pin, CaptionIcon::Pin);
    m_pin->SetTag(QStringLiteral("1"));
    m_refresh = AddButton("图形按钮_刷新", 1126, 24, 14, 14);
    GivePictures(m_refresh, CaptionIcon::Refresh);
    m_minimise = AddButton("图形按钮_最小化", 1167, 24, 16, 12);
    GivePictures(m_minimise, CaptionIcon::Minimise);
    m_maximise = AddButton("图形按钮_最大化", 1210, 25, 16, 12);
    GivePictures(m_maximise, CaptionIcon::Maximise);
    m_close = AddButton("图形按钮_关闭", 1248, 23, 14, 14);
    GivePictures(m_close, CaptionIcon::Close);

    connect(m_back, &QAbstractButton::clicked, this, &ShellWindow::GoBack);
    connect(m_home, &QAbstractButton::clicked, this, &ShellWindow::GoHome);
    connect(m_refresh, &QAbstractButton::clicked, this, &ShellWindow::Reload);
    connect(m_minimise, &QAbstractButton::clicked, this, &QWidget::showMinimized);
    connect(m_maximise, &QAbstractButton::clicked, this, &ShellWindow::ToggleMaximised);
    connect(m_close, &QAbstractButton::clicked, this, &ShellWindow::CloseProgram);
    connect(m_pin, &QAbstractButton::clicked, this, &ShellWindow::TogglePin);
    connect(m_historyButton, &QAbstractButton::clicked, this, [this] {
        if (m_history != nullptr) {
            m_history->OnHistoryButtonClicked();
        }
    });

    // The keys a browser user expects; they work while the browser view has the focus too.
    auto addKey = [this](const QKeySequence& key, void (ShellWindow::*action)()) {
        auto* shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, action);
        return shortcut;
    };
    addKey(QKeySequence(Qt::ALT | Qt::Key_Left), &ShellWindow::GoBack);
    addKey(QKeySequence(Qt::Key_F5), &ShellWindow::Reload);
    addKey(QKeySequence(Qt::Key_F11), &ShellWindow::ToggleFullScreen);
    m_escape = addKey(QKeySequence(Qt::Key_Escape), &ShellWindow::LeaveFullScreen);
    m_escape->setEnabled(false);

    // What desktop users expect of a caption bar; works once the frame is installed.
    SetCaptionDoubleClick(this, kBandHeight, [this] {
        if ((m_state.fullScreenState & 1) == 0) {
            ToggleMaximised();
        }
    });

    // Network work holds no UI objects. Dropped work may still wait on a dead site's time-out, so
    // there is room for a few of those beside the work on screen.
    m_pool.setMaxThreadCount(8);
}

ShellWindow::~ShellWindow() {
    // Work still under way must not report to a window that is gone. A site that does not answer
    // can hold it up to the request time-outs, so the windows leave the screen first.
    for (QWidget* window : {static_cast<QWidget*>(m_playlist), static_cast<QWidget*>(m_history),
                            static_cast<QWidget*>(this)}) {
        if (window != nullptr) {
            window->hide();
        }
    }
    DropPendingWork();
    m_pool.waitForDone();
    if (HandlerTarget() == this) {
        SetHandlerTarget(nullptr);
    }
}

PictureButton* ShellWindow::AddButton(const char* name, int left, int top, int width, int height) {
    auto* button = new PictureButton(Surface());
    button->setObjectName(Utf8(name));
    button->setGeometry(left, top, width, height);
    return button;
}

void ShellWindow::Trace(const char* step) {
    if (m_options.startupTrace) {
        m_options.startupTrace(step);
    }
}

bool ShellWindow::RunStartup() {
    Desktop& desktop = m_options.desktop != nullptr ? *m_options.desktop : SystemDesktop();

    Trace("FetchRemoteConfiguration");
    std::shared_ptr<ConfigPageRequest> request = m_options.configRequest;
    if (request == nullptr) {
        request = std::make_shared<ConfigPageRequest>(m_options.settings.ConfigPageAddress());
    }
    switch (PassGate(*request, m_options.settings, m_state.homePageAddress, desktop)) {
        case GateOutcome::Runs:
            break;
        case GateOutcome::Stopped:
            return false;
        case GateOutcome::ClosedByUser:
            desktop.EndProgram(0);
            return false;
    }

    Trace("EngineSettings");
    // Texts cross to the engine as GBK; the run directory is the file system's UTF-8.
    // No cache directory makes the engine keep its storage in memory.
    const std::string cache =
        m_options.keepFiles ? Utf8TextToAnsi(DataDirectory() + "/userdata") : std::string();
    const std::string diskCache =
        m_options.cacheDirectory.empty() || !m_options.keepFiles
            ? std::string()
            : Utf8TextToAnsi(m_options.cacheDirectory + "/userdata/cache");
    const std::string helper = Utf8TextToAnsi(m_options.runDirectory + "/Vantrel");
    EngineSettings settings{};
    settings.cacheDirectory = cache.c_str();
    settings.diskCacheDirectory = diskCache.empty() ? nullptr : diskCache.c_str();
    settings.locale = "zh-CN";
    settings.acceptLanguages = "zh-CN,zh";
    settings.subprocessPath = helper.c_str();

    Trace("BasisInterface");
    // Slot 2 runs inside this call, so the handlers must already know their window.
    SetHandlerTarget(this);
    Elib().BasisInterface(Elib().Version(), &settings, &TheClientHandler());

    Trace("ReadHistoryFile");
    // A file that is there but cannot be read starts an empty working copy; every write refuses
    // to replace it, and the history window says it cannot be read.
    SetHistoryText(ReadHistoryFile(HistoryFilePath()));
    if (m_historyText.empty() && QFileInfo(QString::fromStdString(HistoryFilePath())).size() > 0) {
        qCWarning(lcHistory, "history file %s could not be read", HistoryFilePath().c_str());
    }

    Trace("Tooltips");
    m_close->setToolTip(Utf8("关闭"));
    m_maximise->setToolTip(Utf8("最大化"));
    m_minimise->setToolTip(Utf8("最小化"));
    m_refresh->setToolTip(Utf8("刷新"));
    m_pin->setToolTip(Utf8("置顶"));
    m_historyButton->setToolTip(Utf8("追剧"));

    Trace("InstallFramelessWindowProc");
    InstallFramelessWindowProc(this);
    // The whole caption band moves the window from the start, as after a maximise and restore.
    SetFreeMove(this, true);

    Trace("AttachShadow");
    AttachShadow(this, 0, 10);

    Trace("RegisterHover");
    RegisterHover(
        m_phone,
        [this] {
            // The browser view is created later as a child and would cover the panel.
            m_ad->raise();
            m_ad->show();
        },
        [this] { m_ad->hide(); });

    Trace("SideWindows");
    m_playlist = new PlaylistWindow(Surface());
    m_history = new HistoryWindow(*this, Surface());
    connect(m_playlist, &PlaylistWindow::EpisodePicked, this, [this](int n) {
        CancelPlayOn();
        m_session.Pick(n);
    });
    connect(m_playlist, &PlaylistWindow::NextRequested, this, [this] {
        CancelPlayOn();
        m_session.PlayNext();
    });
    connect(m_history, &HistoryWindow::ReplayRequested, this, &ShellWindow::ReplayEntry);
    connect(m_history, &HistoryWindow::Cleared, this, &ShellWindow::ClearPlaylist);
    m_playlist->SetEpisodeLines(m_session.EpisodeLines());
    for (QWidget* panel : {static_cast<QWidget*>(m_playlist), static_cast<QWidget*>(m_history)}) {
        panel->hide();
        // A press on a panel's own background is the panel's, not a drag of the window.
        panel->setAttribute(Qt::WA_NoMousePropagation);
    }
    DockSideWindows();

    Trace("CreateBrowser");
    CreateBrowserOnce();
    return true;
}

Fetcher& ShellWindow::Network() {
    return m_options.network != nullptr ? *m_options.network : NetworkFetcher();
}

const Registry& ShellWindow::SystemRegistry() const {
    if (m_options.registry != nullptr) {
        return *m_options.registry;
    }
    static const MapRegistry registry = LoadRegistryIni(kSystemRegistryPath);
    return registry;
}

void ShellWindow::LoadInMainFrame(const std::string& address) {
    velmora::LoadInMainFrame(address);
}

void ShellWindow::ShowTitleText(const QString& text) {
    m_title->setText(text);
    UpdateTitleTip();
}

void ShellWindow::UpdateTitleTip() {
    // The whole title stays at hand where it does not fit.
    const QString text = m_title->text();
    const bool fits = m_title->fontMetrics().horizontalAdvance(text) <= m_title->width();
    m_title->setToolTip(fits ? QString() : text);
}

void ShellWindow::SetTitleShown(bool shown) {
    if ((m_state.fullScreenState & 1) != 0) {
        m_beforeFullScreen.title = shown;
        return;
    }
    m_title->setVisible(shown);
}

void ShellWindow::SetPlaylistShown(bool shown) {
    if (m_playlist == nullptr) {
        return;
    }
    if ((m_state.fullScreenState & 1) != 0) {
        m_beforeFullScreen.playlist = shown;
        return;
    }
    m_playlist->setVisible(shown);
}

void ShellWindow::SetHistoryText(const std::string& text) {
    m_historyText = text;
    // The field keeps at most maxLength() characters of what it is given. A GBK character is at
    // most two bytes, so twice that many bytes give it the same characters, without converting a
    // history of many megabytes to UTF-8 and UTF-16 whole only to cut it.
    const std::size_t enough = 2 * static_cast<std::size_t>(m_historyField->maxLength());
    m_historyField->setText(FromGbk(text.size() > enough ? text.substr(0, enough) : text));
}

std::string ShellWindow::HistoryFilePath() const {
    // No path: every read finds no file and every write fails, so nothing is kept.
    return m_options.keepFiles ? DataDirectory() + "/cef_Anthology.pak" : std::string();
}

std::string ShellWindow::DataDirectory() const {
    return m_options.dataDirectory.empty() ? m_options.runDirectory : m_options.dataDirectory;
}

std::string ShellWindow::HistoryButtonTag() const {
    return m_historyButton->Tag().toStdString();
}

void ShellWindow::SetHistoryButtonTag(const std::string& tag) {
    m_historyButton->SetTag(QString::fromStdString(tag));
}

void ShellWindow::GoBack() {
    CancelPlayOn();
    m_session.Drop();
    if (BrowserWindowHandle() != 0) {
        GetBrowser(BrowserWindowHandle()).GoBack();
    }
}

void ShellWindow::GoHome() {
    CancelPlayOn();
    m_session.Drop();
    LoadInMainFrame(m_state.homePageAddress);
}

void ShellWindow::Reload() {
    CancelPlayOn();
    m_session.Refresh();
    if (BrowserWindowHandle() != 0) {
        GetBrowser(BrowserWindowHandle()).Reload();
    }
}

void ShellWindow::ToggleMaximised() {
    if (isMaximized()) {
        showNormal();
        SetFreeMove(this, true);
    } else {
        showMaximized();
        SetFreeMove(this, false);
    }
}

void ShellWindow::TogglePin() {
    const bool pin = m_pin->Tag() == QStringLiteral("1");
    m_pin->SetTag(pin ? QStringLiteral("2") : QStringLiteral("1"));
    GivePictures(m_pin, pin ? CaptionIcon::Pinned : CaptionIcon::Pin);
    // The playlist and the history panel lie inside the main window and stay on top with it.
    const Qt::WindowFlags flags = windowFlags().setFlag(Qt::WindowStaysOnTopHint, pin);
    if (QWindow* handle = windowHandle()) {
        // Told to the window system's window in place: setting the widget's flags would make a new
        // one, taking the browser view's surface down with the old.
        overrideWindowFlags(flags);
        handle->setFlags(flags);
    } else {
        setWindowFlags(flags);
    }
}

void ShellWindow::CloseProgram() {
    Elib().PostQuitMessage(0);
    (m_options.desktop != nullptr ? *m_options.desktop : SystemDesktop()).EndProgram(0);
}

void ShellWindow::ToggleFullScreen() {
    if (BrowserWindowHandle() != 0) {
        GetBrowser(BrowserWindowHandle()).SetFullScreen((m_state.fullScreenState & 1) == 0);
    }
}

void ShellWindow::LeaveFullScreen() {
    if ((m_state.fullScreenState & 1) != 0 && BrowserWindowHandle() != 0) {
        GetBrowser(BrowserWindowHandle()).SetFullScreen(false);
    }
}

void ShellWindow::ApplyLayout() {
    const int w = Surface()->width();
    const int h = Surface()->height();
    auto placeLeft = [](QWidget* control, int left) { control->move(left, control->y()); };
    placeLeft(m_close, w - 40);
    placeLeft(m_maximise, w - 80);
    placeLeft(m_minimise, w - 120);
    placeLeft(m_pin, w - 155);
    placeLeft(m_refresh, w - 190);
    placeLeft(m_historyButton, w - 228);
    placeLeft(m_phone, w - 262);
    placeLeft(m_ad, w - 395);
    PlaceTitle();

    const bool fullScreen = (m_state.fullScreenState & 1) != 0;
    m_escape->setEnabled(fullScreen);
    for (QWidget* control : {static_cast<QWidget*>(m_logo1), static_cast<QWidget*>(m_logo2),
                             static_cast<QWidget*>(m_home), static_cast<QWidget*>(m_back),
                             static_cast<QWidget*>(m_phone), static_cast<QWidget*>(m_pin),
                             static_cast<QWidget*>(m_refresh), static_cast<QWidget*>(m_minimise),
                             static_cast<QWidget*>(m_maximise), static_cast<QWidget*>(m_close),
                             static_cast<QWidget*>(m_historyButton)}) {
        control->setVisible(!fullScreen);
    }
    if (!fullScreen) {
        if (EngineBound()) {
            Elib().NotifyMoveOrResizeStarted(1, kBandHeight, w - 2, h - 61);
        }
        return;
    }
    m_title->hide();
    if (m_playlist != nullptr) {
        m_playlist->hide();
    }
    if (EngineBound()) {
        Elib().NotifyMoveOrResizeStarted(0, 0, w, h);
    }
}

void ShellWindow::PlaceTitle() {
    // At W / 3 and 500 wide while that leaves the controls on both sides free; in a narrower
    // window the title keeps to the room between the back button and the phone picture and is
    // elided to it.
    const int w = Surface()->width();
    const int left = std::max(w / 3, m_back->geometry().right() + 1 + kTitleGap);
    const int right = std::min(w / 3 + 500, m_phone->x() - kTitleGap);
    m_title->setGeometry(left, m_title->y(), std::max(0, right - left), m_title->height());
    UpdateTitleTip();
}

void ShellWindow::DockSideWindows() {
    // Both lie in the window, 61 pixels below its top, against its right edge.
    const int w = Surface()->width();
    const int h = Surface()->height();
    if (m_playlist != nullptr) {
        m_playlist->DockAt(w, 61, h - 65);
    }
    if (m_history != nullptr) {
        m_history->move(w - 395, 61);
    }
}

void ShellWindow::ShowFullScreenState() {
    // Entering again while in full screen must not take the hidden state for the one to return to.
    if (!m_beforeFullScreen.saved) {
        m_beforeFullScreen.saved = true;
        m_beforeFullScreen.title = !m_title->isHidden();
        m_beforeFullScreen.playlist = m_playlist != nullptr && !m_playlist->isHidden();
        m_beforeFullScreen.history = m_history != nullptr && !m_history->isHidden();
        m_beforeFullScreen.maximised = isMaximized();
    }
    for (QWidget* panel : {static_cast<QWidget*>(m_title), static_cast<QWidget*>(m_playlist),
                           static_cast<QWidget*>(m_history), static_cast<QWidget*>(m_notice)}) {
        if (panel != nullptr) {
            panel->hide();
        }
    }
    // The window system's own full screen, so desktop panels give way to the video; the shadow
    // margin goes with it.
    showFullScreen();
    if (m_fullScreenHint == nullptr) {
        m_fullScreenHint = new NoticeOverlay(Surface(), Utf8("全屏提示"), Utf8(kFullScreenHintText),
                                             QSize(200, 44));
    }
    // Placed again as the window takes the screen's size (SurfaceResized).
    m_fullScreenHint->move((Surface()->width() - m_fullScreenHint->width()) / 2, 48);
    m_fullScreenHint->ShowFor(kFullScreenHintMilliseconds, kFullScreenHintFadeMilliseconds);
}

bool ShellWindow::LeaveFullScreenState() {
    const bool maximised = m_beforeFullScreen.saved && m_beforeFullScreen.maximised;
    if (isFullScreen()) {
        if (maximised) {
            showMaximized();
        } else {
            showNormal();
        }
    }
    if (m_fullScreenHint != nullptr) {
        m_fullScreenHint->Dismiss();
    }
    if (!m_beforeFullScreen.saved) {
        return false;
    }
    const ShownBeforeFullScreen before = m_beforeFullScreen;
    m_beforeFullScreen = ShownBeforeFullScreen{};
    m_title->setVisible(before.title);
    if (m_playlist != nullptr) {
        m_playlist->setVisible(before.playlist);
    }
    if (m_history != nullptr) {
        m_history->setVisible(before.history);
    }
    return maximised;
}

void ShellWindow::ShowMaximiseFace() {
    const bool maximised = isMaximized();
    GivePictures(m_maximise, maximised ? CaptionIcon::Restore : CaptionIcon::Maximise);
    if (!m_maximise->toolTip().isEmpty()) {
        m_maximise->setToolTip(Utf8(maximised ? "还原" : "最大化"));
    }
}

void ShellWindow::CreateBrowserOnce() {
    if (m_browserCreated) {
        return;
    }
    m_browserCreated = true;
    // Before the window is first shown and outside any window-system event: a view added to a
    // window already on screen makes Qt build that window's native window anew under the event
    // being handled (a crash on Wayland). The first height is fixed; the next size change fits the
    // view to the window.
    Elib().CreateBrowser(m_state.homePageAddress, Surface(), 1, kBandHeight, Surface()->width() - 2,
                         kInitialBrowserHeight);
    RaiseOverlays();
}

void ShellWindow::RaiseOverlays() {
    // The view is the surface's newest child, so it would lie over everything made before it.
    for (QWidget* overlay :
         {static_cast<QWidget*>(m_playlist), static_cast<QWidget*>(m_history), m_ad,
          static_cast<QWidget*>(m_notice), static_cast<QWidget*>(m_fullScreenHint)}) {
        if (overlay != nullptr) {
            overlay->raise();
        }
    }
}

void ShellWindow::PaintSurface(QPainter& painter, const QRect& rect) {
    PaintWindowSkin(painter, rect, kBandHeight);
}

void ShellWindow::SurfaceResized() {
    // Before the constructor has made the controls there is nothing to lay out.
    if (m_escape == nullptr) {
        return;
    }
    ApplyLayout();
    DockSideWindows();
    if (m_fullScreenHint != nullptr) {
        m_fullScreenHint->move((Surface()->width() - m_fullScreenHint->width()) / 2, 48);
    }
}

void ShellWindow::changeEvent(QEvent* event) {
    FramedWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) {
        return;
    }
    // Maximised or restored by any means (the button, a double click on the band, the window
    // manager, or a compositor that declines the request): the button's face and the free move
    // follow the state the window is in. The event's old state is not to be trusted for that: on
    // Wayland a declined maximise comes back as a change from the normal state to itself.
    if (isMaximized() != m_facesMaximised) {
        m_facesMaximised = isMaximized();
        ShowMaximiseFace();
        SetFreeMove(this, !m_facesMaximised);
    }
}

}  // namespace velmora
