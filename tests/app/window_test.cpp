// The main window: its controls, the size and position rules, full screen, the pin, the buttons
// before and after the engine has reported the browser, and the keys.
#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <functional>

#include "app/handlers.h"
#include "app/notice_overlay.h"
#include "app/pictures.h"
#include "app/shell_events.h"
#include "app/shell_window.h"
#include "app_test_support.h"
#include "browser/engine_binding.h"
#include "chrome/frameless.h"
#include "chrome/shadow.h"
#include "text/encoding.h"
#include "windows/history_window.h"
#include "windows/playlist_window.h"

namespace velmora::test {
namespace {

bool OnTop(QWidget* window) {
    return window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

void CallFullScreenSlot(int flag) {
    ClientHandler* handler = FakeEngine::Handler();
    ElibWrapper browser{nullptr, 100};
    handler->table->onFullscreenModeChange(handler, &browser, flag);
}

// The window's controls at a surface position, as the pointer finds them there.
QWidget* WidgetAt(ShellWindow& window, const QPoint& surfacePoint) {
    return window.Surface()->childAt(surfacePoint);
}

// Alpha of the window's ring image along the middle of its top edge, outermost row first.
std::vector<int> TopRingProfile(const QImage& ring, int band) {
    std::vector<int> alphas;
    const qreal ratio = ring.devicePixelRatio();
    for (int i = 0; i < band; ++i) {
        alphas.push_back(qAlpha(ring.pixel(ring.width() / 2, static_cast<int>((i + 0.5) * ratio))));
    }
    return alphas;
}

bool SamePicture(const QPixmap& a, const QPixmap& b) {
    return a.toImage() == b.toImage();
}

const std::vector<const char*> kCaptionControls = {
    "Logo1",           "Logo2",         "图形按钮_主页", "图形按钮_返回",
    "图片_手机",       "图形按钮_置顶", "图形按钮_刷新", "图形按钮_最小化",
    "图形按钮_最大化", "图形按钮_关闭", "图形按钮_追剧"};

class WindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void controlsAtTheirStartPositions_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<bool>("shown");
        auto row = [](const char* name, QRect geometry, bool shown) {
            QTest::newRow(name) << QString::fromUtf8(name) << geometry << shown;
        };
        row("Logo1", QRect(26, 21, 30, 20), true);
        row("Logo2", QRect(58, 20, 67, 20), true);
        row("图形按钮_主页", QRect(144, 19, 60, 24), true);
        row("图形按钮_返回", QRect(217, 19, 60, 24), true);
        row("标签_影视名称", QRect(394, 15, 500, 32), false);
        row("编辑框2", QRect(448, 16, 144, 24), false);
        row("广告", QRect(952, 60, 280, 310), false);
        row("图片_手机", QRect(1034, 22, 13, 19), true);
        row("图形按钮_追剧", QRect(1064, 21, 20, 20), true);
        row("图形按钮_置顶", QRect(1091, 24, 13, 14), true);
        row("图形按钮_刷新", QRect(1126, 24, 14, 14), true);
        row("图形按钮_最小化", QRect(1167, 24, 16, 12), true);
        row("图形按钮_最大化", QRect(1210, 25, 16, 12), true);
        row("图形按钮_关闭", QRect(1248, 23, 14, 14), true);
        row("透明标签1", QRect(32, 19, 224, 24), true);
        row("图片框2", QRect(72, 95, 136, 135), true);
        row("透明标签3", QRect(24, 249, 240, 20), true);
        row("透明标签4", QRect(24, 277, 240, 20), true);
    }

    // As loaded, before the first layout pass.
    void controlsAtTheirStartPositions() {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(bool, shown);
        ShellOptions options;
        ShellWindow window(options);
        // No shadow before the start-up attaches it: the window is the surface.
        QCOMPARE(window.SurfaceGeometry(), QRect(50, 50, 1288, 810));
        QCOMPARE(window.geometry(), QRect(50, 50, 1288, 810));
        QCOMPARE(window.windowTitle(), QStringLiteral("Velmora"));
        QVERIFY(window.windowFlags().testFlag(Qt::FramelessWindowHint));
        auto* control = window.findChild<QWidget*>(name);
        QVERIFY(control != nullptr);
        QVERIFY(control->parentWidget() == window.Surface() ||
                control->parentWidget()->objectName() == QString::fromUtf8("广告"));
        QCOMPARE(control->geometry(), geometry);
        QCOMPARE(!control->isHidden(), shown);
    }

    void startTextsAndTags() {
        ShellOptions options;
        ShellWindow window(options);
        auto text = [&](const char* name) {
            return window.findChild<QLabel*>(QString::fromUtf8(name))->text();
        };
        QCOMPARE(text("Logo2"), QStringLiteral("Brisane"));
        QCOMPARE(text("透明标签1"), QString::fromUtf8("支持15个视频网站，免费观看VIP影视"));
        QCOMPARE(text("透明标签3"), QString::fromUtf8("扫描二维码，下载手机版"));
        QCOMPARE(text("透明标签4"), QString::fromUtf8("手机版Brisane"));
        QCOMPARE(window.PinButton()->Tag(), QStringLiteral("1"));
        QCOMPARE(window.HistoryButtonTag(), std::string("1"));
        // Every picture is drawn; the unpinned pin is 13 x 14.
        QCOMPARE(window.PinButton()->NormalPicture().deviceIndependentSize(), QSizeF(13, 14));
        for (auto* button : window.findChildren<PictureButton*>()) {
            QVERIFY2(!button->NormalPicture().isNull(), qPrintable(button->objectName()));
        }
    }

    void layoutAtWidth1288() {
        StartedShell started;
        ShellWindow& window = started.Window();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        const std::vector<std::pair<const char*, int>> lefts = {
            {"图形按钮_关闭", 1248}, {"图形按钮_最大化", 1208}, {"图形按钮_最小化", 1168},
            {"图形按钮_置顶", 1133}, {"图形按钮_刷新", 1098},   {"图形按钮_追剧", 1060},
            {"标签_影视名称", 429},  {"图片_手机", 1026},       {"广告", 893}};
        for (const auto& [name, left] : lefts) {
            QWidget* control = started.Control(name);
            QCOMPARE(control->x(), left);
        }
        // Top edges stay.
        QCOMPARE(started.Control("图形按钮_关闭")->y(), 23);
        QCOMPARE(started.Control("广告")->y(), 60);
        QVERIFY(started.Control("标签_影视名称")->isHidden());
        QCOMPARE(FakeEngine::Calls("elibNotifyMoveOrResizeStarted").back(),
                 std::string("elibNotifyMoveOrResizeStarted 1 60 1286 749"));
    }

    void resizeMovesControlsAndNeverShowsTheTitle() {
        StartedShell started;
        ShellWindow& window = started.Window();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.ResizeSurface(QSize(1000, 700));
        QCOMPARE(window.geometry().size(), QSize(1020, 720));
        QCOMPARE(started.Control("图形按钮_关闭")->x(), 960);
        QCOMPARE(started.Control("标签_影视名称")->x(), 333);  // 1000 / 3, truncated
        QCOMPARE(started.Control("广告")->x(), 605);
        QVERIFY(started.Control("标签_影视名称")->isHidden());
        QCOMPARE(FakeEngine::Calls("elibNotifyMoveOrResizeStarted").back(),
                 std::string("elibNotifyMoveOrResizeStarted 1 60 998 639"));
    }

    // The view exists before the window is first shown, in the visible window: a window never
    // activated (a compositor that maps it without focus) still loads the home page, and no view
    // is ever added to a window already on screen.
    void browserCreatedOnceBeforeTheFirstShow() {
        StartedShell started;
        ShellWindow& window = started.Window();
        const std::vector<std::string> created = {
            std::string("elibCreateBrowser ") + StartedShell::kHomePage + " parent 1 60 1286 809"};
        QVERIFY(!window.isVisible());
        QVERIFY(window.windowHandle() == nullptr);
        // 809 high from top 60, whatever the window's height.
        QCOMPARE(FakeEngine::Calls("elibCreateBrowser"), created);
        QCOMPARE(FakeEngine::BrowserParent(), static_cast<void*>(window.Surface()));

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(&window, &activate);
        QCoreApplication::sendEvent(&window, &activate);
        QCOMPARE(FakeEngine::Calls("elibCreateBrowser"), created);
    }

    // The playlist and the history panel lie in the main window, placed by the program at its
    // right edge 61 pixels below its top: a move of the window takes them along, whatever the
    // window system does with positions.
    void sideWindowsLieInsideAtTheRightEdge() {
        StartedShell started;
        ShellWindow& window = started.Window();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        PlaylistWindow* playlist = window.Playlist();
        HistoryWindow* history = window.History();
        for (QWidget* panel : {static_cast<QWidget*>(playlist), static_cast<QWidget*>(history)}) {
            QVERIFY(!panel->isWindow());
            QCOMPARE(panel->parentWidget(), window.Surface());
            QVERIFY(panel->isHidden());
        }
        QCOMPARE(playlist->width(), PlaylistWindow::kCollapsedWidth);
        QCOMPARE(playlist->geometry(), QRect(1288 - 33, 61, 32, 810 - 65));
        QCOMPARE(history->geometry(), QRect(1288 - 395, 61, 350, 463));

        window.MoveSurface(QPoint(100, 80));
        QTRY_COMPARE(window.SurfaceGeometry().topLeft(), QPoint(100, 80));
        QCOMPARE(playlist->geometry(), QRect(1288 - 33, 61, 32, 810 - 65));
        QCOMPARE(history->pos(), QPoint(1288 - 395, 61));

        // An expanded playlist lies 132 pixels in from the edge.
        playlist->resize(PlaylistWindow::kExpandedWidth, playlist->height());
        window.ResizeSurface(QSize(1200, 810));
        QCOMPARE(playlist->geometry(), QRect(1200 - 132, 61, 132, 810 - 65));
        QCOMPARE(history->pos(), QPoint(1200 - 395, 61));

        // Where the two overlap, the history panel is the one the pointer meets.
        playlist->show();
        history->show();
        const QPoint overlap(1200 - 100, 300);
        QWidget* hit = WidgetAt(window, overlap);
        QVERIFY(hit == history || history->isAncestorOf(hit));
    }

    void fullScreenInAndOut() {
        StartedShell started;
        ShellWindow& window = started.Window();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // On a resolver page both the title and the playlist are up when full screen begins, and
        // the history window is open.
        window.Playlist()->show();
        started.Control("标签_影视名称")->show();
        QTest::mouseClick(started.Control("图形按钮_追剧"), Qt::LeftButton);
        QVERIFY(window.History()->isVisible());
        window.MoveSurface(QPoint(70, 90));
        QTRY_COMPARE(window.SurfaceGeometry().topLeft(), QPoint(70, 90));
        QCOMPARE(window.Margin(), 10);
        const QRect before = window.SurfaceGeometry();
        const QSize screen = window.screen()->geometry().size();

        CallFullScreenSlot(1);
        QCOMPARE(window.State().fullScreenState, 1);
        const int32_t* saved = TheClientHandler().saved;
        // The window as the user sees it, without the shadow's margin.
        QCOMPARE(QRect(saved[0], saved[1], saved[2], saved[3]), before);
        // The window system's own full screen, not a window the size of the screen.
        QVERIFY(window.windowState().testFlag(Qt::WindowFullScreen));
        QTRY_COMPARE(window.geometry(), QRect(QPoint(0, 0), screen));
        // No shadow margin: the surface is the whole screen.
        QCOMPARE(window.Margin(), 0);
        QCOMPARE(window.SurfaceGeometry(), QRect(QPoint(0, 0), screen));
        for (const char* name : kCaptionControls) {
            QVERIFY2(started.Control(name)->isHidden(), name);
        }
        QVERIFY(started.Control("标签_影视名称")->isHidden());
        QVERIFY(window.Playlist()->isHidden());
        QVERIFY(window.History()->isHidden());
        QCOMPARE(FakeEngine::Calls("elibNotifyMoveOrResizeStarted").back(),
                 "elibNotifyMoveOrResizeStarted 0 0 " + std::to_string(screen.width()) + " " +
                     std::to_string(screen.height()));
        // Entering again (the page asks as well) keeps the rectangle and what was shown.
        CallFullScreenSlot(1);
        QCOMPARE(QRect(saved[0], saved[1], saved[2], saved[3]), before);

        CallFullScreenSlot(0);
        QCOMPARE(window.State().fullScreenState, 0);
        QVERIFY(!window.windowState().testFlag(Qt::WindowFullScreen));
        QTRY_COMPARE(window.SurfaceGeometry(), before);
        QCOMPARE(window.Margin(), 10);
        for (const char* name : kCaptionControls) {
            QVERIFY2(!started.Control(name)->isHidden(), name);
        }
        // What was shown comes back.
        QVERIFY(!started.Control("标签_影视名称")->isHidden());
        QVERIFY(!window.Playlist()->isHidden());
        QVERIFY(window.History()->isVisible());
        QCOMPARE(window.Playlist()->geometry(), QRect(1288 - 33, 61, 32, 810 - 65));
        QCOMPARE(FakeEngine::Calls("elibNotifyMoveOrResizeStarted").back(),
                 std::string("elibNotifyMoveOrResizeStarted 1 60 1286 749"));
    }

    // Leaving full screen shows what was shown before it and nothing more: no title and no
    // playlist strip over an ordinary page.
    void fullScreenGivesBackWhatWasShown_data() {
        QTest::addColumn<bool>("title");
        QTest::addColumn<bool>("playlist");
        QTest::addColumn<bool>("history");
        QTest::newRow("ordinary page") << false << false << false;
        QTest::newRow("resolver page") << true << true << false;
        QTest::newRow("ordinary page, history open") << false << false << true;
        QTest::newRow("title alone") << true << false << false;
    }

    void fullScreenGivesBackWhatWasShown() {
        QFETCH(bool, title);
        QFETCH(bool, playlist);
        QFETCH(bool, history);
        StartedShell started;
        ShellWindow& window = started.Window();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.TitleLabel()->setVisible(title);
        window.Playlist()->setVisible(playlist);
        if (history) {
            QTest::mouseClick(started.Control("图形按钮_追剧"), Qt::LeftButton);
        }
        CallFullScreenSlot(1);
        CallFullScreenSlot(0);
        QCOMPARE(!window.TitleLabel()->isHidden(), title);
        QCOMPARE(!window.Playlist()->isHidden(), playlist);
        QCOMPARE(!window.History()->isHidden(), history);
        QCOMPARE(window.HistoryButtonTag(), std::string(history ? "2" : "1"));
    }

    // The page changes while the video fills the screen: nothing comes up over it, and leaving
    // shows what the page now on screen asks for.
    void addressChangeInFullScreenWaitsForTheWayBack_data() {
        QTest::addColumn<bool>("resolverBefore");
        QTest::addColumn<bool>("resolverDuring");
        QTest::newRow("ordinary, then a show") << false << true;
        QTest::newRow("a show, then an ordinary page") << true << false;
    }

    void addressChangeInFullScreenWaitsForTheWayBack() {
        QFETCH(bool, resolverBefore);
        QFETCH(bool, resolverDuring);
        StartedShell started;
        ShellWindow& window = started.Window();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.SetShowTitle(Gbk("某剧"));
        const std::string show = window.ResolverPrefix() + "http://v.test/1";
        const std::string ordinary = "http://home.test/";
        OnAddressChange(window, resolverBefore ? show : ordinary);
        CallFullScreenSlot(1);
        OnAddressChange(window, resolverDuring ? show : ordinary);
        QVERIFY(window.TitleLabel()->isHidden());
        QVERIFY(window.Playlist()->isHidden());
        CallFullScreenSlot(0);
        QCOMPARE(!window.TitleLabel()->isHidden(), resolverDuring);
        QCOMPARE(!window.Playlist()->isHidden(), resolverDuring);
    }

    // Full screen begins with a short hint in the program's own look, over the video, that takes
    // nothing from the page and leaves by itself.
    void fullScreenHintFadesAway() {
        StartedShell started;
        ShellWindow& window = started.Window();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.FullScreenHint() == nullptr);

        CallFullScreenSlot(1);
        NoticeOverlay* hint = window.FullScreenHint();
        QVERIFY(hint != nullptr);
        QVERIFY(hint->isVisible());
        QCOMPARE(hint->objectName(), QString::fromUtf8("全屏提示"));
        QCOMPARE(hint->TextLabel()->text(), QString::fromUtf8("按 Esc 退出全屏"));
        QVERIFY(!hint->isWindow());
        QCOMPARE(hint->parentWidget(), window.Surface());
        QVERIFY(hint->testAttribute(Qt::WA_TransparentForMouseEvents));
        QCOMPARE(hint->focusPolicy(), Qt::NoFocus);
        // At the top, in the middle of the screen the window now fills.
        QTRY_COMPARE(window.Surface()->width(), window.screen()->geometry().width());
        QVERIFY(qAbs(hint->x() + hint->width() / 2 - window.Surface()->width() / 2) <= 1);
        QVERIFY(hint->y() < 100);
        // Above everything else in the window.
        QCOMPARE(window.Surface()->children().last(), hint);

        QTRY_VERIFY_WITH_TIMEOUT(hint->IsFading(), ShellWindow::kFullScreenHintMilliseconds + 3000);
        QTRY_VERIFY_WITH_TIMEOUT(hint->isHidden(),
                                 ShellWindow::kFullScreenHintFadeMilliseconds + 3000);
        QCOMPARE(window.State().fullScreenState, 1);

        // Each entry shows it again; leaving takes it away at once.
        CallFullScreenSlot(0);
        CallFullScreenSlot(1);
        QVERIFY(hint->isVisible());
        QVERIFY(!hint->IsFading());
        CallFullScreenSlot(0);
        QVERIFY(hint->isHidden());
    }

    // A window maximised before full screen comes back maximised, not as a normal window the
    // size of the screen.
    void fullScreenFromMaximisedGoesBackMaximised() {
        StartedShell started;
        ShellWindow& window = started.Window();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect normal = window.SurfaceGeometry();
        window.showMaximized();
        QTRY_VERIFY(window.isMaximized());
        const QRect maximised = window.SurfaceGeometry();
        CallFullScreenSlot(1);
        QTRY_VERIFY(window.isFullScreen());
        CallFullScreenSlot(0);
        QTRY_VERIFY(window.isMaximized());
        QVERIFY(!window.isFullScreen());
        QTRY_COMPARE(window.SurfaceGeometry(), maximised);
        QCOMPARE(window.Margin(), 0);
        QVERIFY(!IsFreeMove(&window));
        window.showNormal();
        QTRY_COMPARE(window.SurfaceGeometry(), normal);
    }

    // A closed history window stays closed after full screen.
    void fullScreenLeavesAClosedHistoryClosed() {
        StartedShell started;
        ShellWindow& window = started.Window();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        CallFullScreenSlot(1);
        CallFullScreenSlot(0);
        QVERIFY(window.History()->isHidden());
        QCOMPARE(window.HistoryButtonTag(), std::string("1"));
    }

    // The side windows follow every change of size: a right-edge drag changes the size alone.
    void sideWindowsFollowResizes_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("right edge") << QStringLiteral("edge");
        QTest::newRow("maximise and restore") << QStringLiteral("maximise");
    }

    void sideWindowsFollowResizes() {
        QFETCH(QString, how);
        StartedShell started;
        ShellWindow& window = started.Window();
        window.show();
        window.Playlist()->show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect start = window.SurfaceGeometry();
        auto docked = [&] {
            const QSize s = window.Surface()->size();
            return window.Playlist()->geometry() ==
                       QRect(s.width() - 33, 61, 32, s.height() - 65) &&
                   window.History()->pos() == QPoint(s.width() - 395, 61);
        };
        if (how == QStringLiteral("edge")) {
            window.ResizeSurface(QSize(start.width() + 140, start.height()));
            QCOMPARE(window.SurfaceGeometry().topLeft(), start.topLeft());
            QVERIFY(docked());
            window.ResizeSurface(QSize(start.width() - 200, start.height() - 100));
            QVERIFY(docked());
        } else {
            window.showMaximized();
            QTRY_VERIFY(window.isMaximized());
            QTRY_VERIFY(window.SurfaceGeometry() != start);
            QCOMPARE(window.Margin(), 0);
            QCOMPARE(window.Surface()->geometry(), window.rect());
            QTRY_VERIFY(docked());
            window.showNormal();
            QTRY_COMPARE(window.SurfaceGeometry(), start);
            QCOMPARE(window.Margin(), 10);
            QTRY_VERIFY(docked());
        }
    }

    // The shadow is the window's own: painted in a margin around the visible window, which stays
    // where it was when the start-up attached it; no second window to be placed.
    void shadowInTheWindowsOwnMargin() {
        StartedShell started;
        ShellWindow& window = started.Window();
        QCOMPARE(window.ShadowSize(), 10);
        QCOMPARE(window.Margin(), 10);
        QCOMPARE(window.SurfaceGeometry(), QRect(50, 50, 1288, 810));
        QCOMPARE(window.geometry(), QRect(40, 40, 1308, 830));
        QCOMPARE(window.Surface()->geometry(), QRect(10, 10, 1288, 810));
        QVERIFY(window.testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(ShadowWindowFor(&window) == nullptr);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (QWidget* top : QApplication::topLevelWidgets()) {
            QVERIFY2(top == &window || !top->isVisible(), qPrintable(top->objectName()));
        }
        // The built-in ring's profile, transparent inside.
        const QImage ring = RenderedShadowImage(&window);
        QCOMPARE(ring.deviceIndependentSize().toSize(), QSize(1308, 830));
        QCOMPARE(TopRingProfile(ring, 10),
                 (std::vector<int>{11, 19, 28, 40, 53, 68, 85, 105, 122, 137}));
        QCOMPARE(qAlpha(ring.pixel(ring.width() / 2, ring.height() / 2)), 0);
        // As painted: the margin holds the ring, the surface is opaque.
        const QImage painted = window.grab().toImage();
        const qreal ratio = painted.devicePixelRatio();
        const auto alphaAt = [&](qreal x, qreal y) {
            return qAlpha(painted.pixel(static_cast<int>(x * ratio), static_cast<int>(y * ratio)));
        };
        QCOMPARE(alphaAt(654, 9.5), 137);
        QCOMPARE(alphaAt(654, 0.5), 11);
        QCOMPARE(alphaAt(654, 400), 255);
        // The minimum size is the visible window's, with the margin around it.
        QCOMPARE(window.minimumSize(),
                 QSize(ShellWindow::kMinimumWidth + 20, ShellWindow::kMinimumHeight + 20));
    }

    // Every caption control stays visible and clickable at every width the window allows: the
    // title gives way first, elided, and each button does what its picture says.
    void captionAtEveryWidth_data() {
        QTest::addColumn<int>("width");
        for (const int width :
             {ShellWindow::kMinimumWidth, 680, 760, 900, 1000, 1139, 1140, 1288, 1600}) {
            QTest::addRow("%d", width) << width;
        }
    }

    void captionAtEveryWidth() {
        QFETCH(int, width);
        StartedShell started;
        ShellWindow& window = started.Window();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        FakeEngine::ReportBrowser();
        const QString longTitle = QString::fromUtf8(
            "一部名字非常非常长的电视剧第二季全集高清版本第十二集_腾讯视频_更多更长的名字");
        window.SetShowTitle(Utf8TextToAnsi(longTitle.toStdString()));
        window.TitleLabel()->show();
        window.ResizeSurface(QSize(width, 700));
        QCOMPARE(window.Surface()->width(), width);

        std::vector<QWidget*> controls;
        for (const char* name : kCaptionControls) {
            controls.push_back(started.Control(name));
        }
        controls.push_back(window.TitleLabel());
        const QRect band(0, 0, width, ShellWindow::kBandHeight);
        for (size_t i = 0; i < controls.size(); ++i) {
            QWidget* a = controls[i];
            QVERIFY2(!a->isHidden(), qPrintable(a->objectName()));
            QVERIFY2(band.contains(a->geometry()), qPrintable(a->objectName()));
            for (size_t j = i + 1; j < controls.size(); ++j) {
                QWidget* b = controls[j];
                QVERIFY2(!a->geometry().intersects(b->geometry()),
                         qPrintable(a->objectName() + QStringLiteral(" / ") + b->objectName()));
            }
        }
        // At the width the layout gives it the title is 500 wide from W / 3; below, it keeps to
        // the room left and is elided, its whole text in the tooltip.
        QLabel* title = window.TitleLabel();
        QCOMPARE(title->text(), longTitle);
        if (width >= 1288) {
            QCOMPARE(title->geometry(), QRect(width / 3, 15, 500, 32));
        }
        const bool fits = title->fontMetrics().horizontalAdvance(longTitle) <= title->width();
        QCOMPARE(title->toolTip(), fits ? QString() : longTitle);
        QVERIFY(title->width() > 0);

        // Each button, clicked where its picture is, does what the picture says.
        struct Click {
            const char* name;
            std::function<bool()> done;
        };
        const std::vector<Click> clicks = {
            {"图形按钮_主页",
             [] { return !FakeEngine::Calls("elibLoadURL 200 http://home.test/").empty(); }},
            {"图形按钮_返回", [] { return !FakeEngine::Calls("elibGoBack 100").empty(); }},
            {"图形按钮_刷新", [] { return !FakeEngine::Calls("elibReload 100").empty(); }},
            {"图形按钮_追剧", [&] { return window.History()->isVisible(); }},
            {"图形按钮_置顶", [&] { return OnTop(&window); }},
            {"图形按钮_最大化", [&] { return window.isMaximized(); }},
            {"图形按钮_关闭", [&] { return started.Recorder().endStatus == std::vector<int>{0}; }},
        };
        for (const Click& click : clicks) {
            QWidget* button = started.Control(click.name);
            const QPoint centre = button->geometry().center();
            QCOMPARE(WidgetAt(window, centre), button);
            FakeEngine::ClearLog();
            QTest::mouseClick(button, Qt::LeftButton);
            QTRY_VERIFY2(click.done(), click.name);
            if (window.isMaximized()) {
                window.showNormal();
                QTRY_VERIFY(!window.isMaximized());
            }
        }
        QCOMPARE(WidgetAt(window, started.Control("图片_手机")->geometry().center()),
                 started.Control("图片_手机"));
        QCOMPARE(WidgetAt(window, started.Control("图形按钮_最小化")->geometry().center()),
                 started.Control("图形按钮_最小化"));
    }

    // The window cannot be made smaller than the size at which the caption stays whole.
    void minimumSizeHolds() {
        StartedShell started;
        ShellWindow& window = started.Window();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.ResizeSurface(QSize(400, 120));
        QTRY_COMPARE(window.Surface()->size(),
                     QSize(ShellWindow::kMinimumWidth, ShellWindow::kMinimumHeight));
        // The history panel fits whole below the band.
        QVERIFY(window.Surface()->rect().contains(window.History()->geometry()));
    }

    // A double click on the caption band maximises and restores; the button shows which.
    void doubleClickOnTheBandMaximises() {
        StartedShell started;
        ShellWindow& window = started.Window();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* maximise = window.findChild<PictureButton*>(QString::fromUtf8("图形按钮_最大化"));
        const QPixmap maximiseFace = DrawCaptionIcon(CaptionIcon::Maximise, PictureState::Normal);
        const QPixmap restoreFace = DrawCaptionIcon(CaptionIcon::Restore, PictureState::Normal);
        QVERIFY(!SamePicture(maximiseFace, restoreFace));
        QVERIFY(SamePicture(maximise->NormalPicture(), maximiseFace));
        const QRect start = window.SurfaceGeometry();
        // The whole band moves the window from the start, as after a restore.
        QVERIFY(IsFreeMove(&window));
        auto at = [&](const QPoint& surfacePoint) {
            return window.Surface()->mapTo(&window, surfacePoint);
        };

        // Between the back button and the title: the band's own surface.
        QTest::mouseDClick(&window, Qt::LeftButton, {}, at(QPoint(330, 40)));
        QTRY_VERIFY(window.isMaximized());
        QVERIFY(SamePicture(maximise->NormalPicture(), restoreFace));
        QVERIFY(!IsFreeMove(&window));

        QTest::mouseDClick(&window, Qt::LeftButton, {}, at(QPoint(330, 40)));
        QTRY_VERIFY(!window.isMaximized());
        QTRY_COMPARE(window.SurfaceGeometry(), start);
        QVERIFY(SamePicture(maximise->NormalPicture(), maximiseFace));
        // Restored as the button restores: the window moves by any point again.
        QVERIFY(IsFreeMove(&window));

        // Below the band, or on a button, a double click is not the caption's.
        QTest::mouseDClick(&window, Qt::LeftButton, {}, at(QPoint(330, 300)));
        QTest::mouseDClick(started.Control("图形按钮_刷新"), Qt::LeftButton);
        QTest::qWait(50);
        QVERIFY(!window.isMaximized());
    }

    // A window system that declines a maximise (a tiling compositor) hands the window back in
    // its normal state, reported as a change to the state it already had: the button's face and
    // the free move follow the state the window is in.
    void declinedMaximiseShowsTheNormalFace() {
        StartedShell started;
        ShellWindow& window = started.Window();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* maximise = window.findChild<PictureButton*>(QString::fromUtf8("图形按钮_最大化"));
        window.setWindowState(Qt::WindowMaximized);
        QVERIFY(SamePicture(maximise->NormalPicture(),
                            DrawCaptionIcon(CaptionIcon::Restore, PictureState::Normal)));
        // The state goes back without the widget's own bookkeeping: the event says normal to
        // normal.
        window.overrideWindowState(Qt::WindowNoState);
        QWindowStateChangeEvent declined(Qt::WindowNoState);
        QCoreApplication::sendEvent(&window, &declined);
        QVERIFY(SamePicture(maximise->NormalPicture(),
                            DrawCaptionIcon(CaptionIcon::Maximise, PictureState::Normal)));
        QVERIFY(IsFreeMove(&window));
        QCOMPARE(window.Margin(), 10);
    }

    void leavingWithoutEnteringKeepsTheWindow() {
        StartedShell started;
        ShellWindow& window = started.Window();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect before = window.SurfaceGeometry();
        CallFullScreenSlot(0);
        QCOMPARE(window.SurfaceGeometry(), before);
        QVERIFY(!started.Control("图形按钮_关闭")->isHidden());
    }

    void pinToggleTwice() {
        StartedShell started;
        ShellWindow& window = started.Window();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* pin = window.PinButton();
        QWindow* native = window.windowHandle();

        QTest::mouseClick(pin, Qt::LeftButton);
        QCOMPARE(pin->Tag(), QStringLiteral("2"));
        QCOMPARE(pin->NormalPicture().deviceIndependentSize(), QSizeF(14, 13));
        QVERIFY(OnTop(&window));
        QVERIFY(native->flags().testFlag(Qt::WindowStaysOnTopHint));
        // The playlist and the history panel are inside the window and go with it.
        QCOMPARE(window.Playlist()->window(), &window);
        QCOMPARE(window.History()->window(), &window);
        // Told to the window in place: the same native window, still shown.
        QCOMPARE(window.windowHandle(), native);
        QVERIFY(window.isVisible());

        QTest::mouseClick(pin, Qt::LeftButton);
        QCOMPARE(pin->Tag(), QStringLiteral("1"));
        QCOMPARE(pin->NormalPicture().deviceIndependentSize(), QSizeF(13, 14));
        QVERIFY(!OnTop(&window));
        QVERIFY(!native->flags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(window.windowHandle(), native);
        QVERIFY(window.isVisible());
        QVERIFY(window.History()->isHidden());
    }

    void browserButtons_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("call");
        QTest::newRow("back") << QString::fromUtf8("图形按钮_返回")
                              << QStringLiteral("elibGoBack 100");
        QTest::newRow("home") << QString::fromUtf8("图形按钮_主页")
                              << QStringLiteral("elibLoadURL 200 http://home.test/");
        QTest::newRow("refresh") << QString::fromUtf8("图形按钮_刷新")
                                 << QStringLiteral("elibReload 100");
    }

    // Nothing reaches the engine until slot 11 has reported the browser.
    void browserButtons() {
        QFETCH(QString, button);
        QFETCH(QString, call);
        StartedShell started;
        ShellWindow& window = started.Window();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* control = window.findChild<QAbstractButton*>(button);
        const std::string name = call.section(QLatin1Char(' '), 0, 0).toStdString();

        FakeEngine::ClearLog();
        QTest::mouseClick(control, Qt::LeftButton);
        QVERIFY(FakeEngine::Calls(name).empty());
        QVERIFY(FakeEngine::Calls("elibGetBrowserObject").empty());

        FakeEngine::ReportBrowser();
        QCOMPARE(BrowserWindowHandle(), ElibWindow(77));
        QTest::mouseClick(control, Qt::LeftButton);
        QCOMPARE(FakeEngine::Calls(name), (std::vector<std::string>{call.toStdString()}));
    }

    void keys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("fullScreenState");
        QTest::addColumn<QString>("call");  // empty: nothing reaches the engine
        QTest::newRow("Alt+Left goes back")
            << int(Qt::Key_Left) << int(Qt::AltModifier) << 0 << QStringLiteral("elibGoBack 100");
        QTest::newRow("F5 reloads")
            << int(Qt::Key_F5) << 0 << 0 << QStringLiteral("elibReload 100");
        QTest::newRow("F11 enters full screen")
            << int(Qt::Key_F11) << 0 << 0 << QStringLiteral("elibSetFullScreen 100 1");
        QTest::newRow("F11 leaves full screen")
            << int(Qt::Key_F11) << 0 << 1 << QStringLiteral("elibSetFullScreen 100 0");
        QTest::newRow("Esc leaves full screen")
            << int(Qt::Key_Escape) << 0 << 1 << QStringLiteral("elibSetFullScreen 100 0");
        QTest::newRow("Esc outside full screen does nothing")
            << int(Qt::Key_Escape) << 0 << 0 << QString();
    }

    void keys() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, fullScreenState);
        QFETCH(QString, call);
        StartedShell started;
        ShellWindow& window = started.Window();
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        FakeEngine::ReportBrowser();
        if (fullScreenState != 0) {
            CallFullScreenSlot(fullScreenState);
        }
        FakeEngine::ClearLog();

        QTest::keyClick(&window, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

        std::vector<std::string> calls;
        for (const char* name : {"elibGoBack", "elibReload", "elibSetFullScreen"}) {
            for (const std::string& line : FakeEngine::Calls(name)) {
                calls.push_back(line);
            }
        }
        if (call.isEmpty()) {
            QVERIFY(calls.empty());
        } else {
            QCOMPARE(calls, (std::vector<std::string>{call.toStdString()}));
        }
    }

    void maximiseTogglesFreeMove() {
        StartedShell started;
        ShellWindow& window = started.Window();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* maximise = window.findChild<QAbstractButton*>(QString::fromUtf8("图形按钮_最大化"));
        QTest::mouseClick(maximise, Qt::LeftButton);
        QTRY_VERIFY(window.isMaximized());
        QVERIFY(!IsFreeMove(&window));
        QTest::mouseClick(maximise, Qt::LeftButton);
        QTRY_VERIFY(!window.isMaximized());
        QVERIFY(IsFreeMove(&window));
    }

    void closeAsksTheEngineToQuitThenEnds() {
        StartedShell started;
        ShellWindow& window = started.Window();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        FakeEngine::ClearLog();
        QTest::mouseClick(window.findChild<QAbstractButton*>(QString::fromUtf8("图形按钮_关闭")),
                          Qt::LeftButton);
        QCOMPARE(FakeEngine::Calls("elibPostQuitMessage"),
                 (std::vector<std::string>{"elibPostQuitMessage 0"}));
        QCOMPARE(started.Recorder().endStatus, (std::vector<int>{0}));
    }

    void historyButtonShowsAndHidesTheHistoryWindow() {
        StartedShell started;
        ShellWindow& window = started.Window();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* button = window.findChild<QAbstractButton*>(QString::fromUtf8("图形按钮_追剧"));
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(window.HistoryButtonTag(), std::string("2"));
        QVERIFY(!window.History()->isHidden());
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(window.HistoryButtonTag(), std::string("1"));
        QVERIFY(window.History()->isHidden());
    }
};

}  // namespace
}  // namespace velmora::test

VELMORA_APP_TEST_MAIN(velmora::test::WindowTest)

#include "window_test.moc"
