// The main window: its controls, the size and position rules, full screen, the pin, the buttons
// before and after the engine has reported the browser, and the keys.
#include <QLabel>
#include <QScreen>
#include <QTest>

#include "app/handlers.h"
#include "app/pictures.h"
#include "app/shell_window.h"
#include "app_test_support.h"
#include "browser/engine_binding.h"
#include "chrome/frameless.h"
#include "chrome/shadow.h"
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

QWidget* ShadowOf(QWidget* host) {
    return qobject_cast<QWidget*>(host->property(kShadowProperty).value<QObject*>());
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
        QCOMPARE(window.geometry(), QRect(50, 50, 1288, 810));
        QCOMPARE(window.windowTitle(), QStringLiteral("Velmora"));
        QVERIFY(window.windowFlags().testFlag(Qt::FramelessWindowHint));
        auto* control = window.findChild<QWidget*>(name);
        QVERIFY(control != nullptr);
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
        window.resize(1000, 700);
        QCOMPARE(started.Control("图形按钮_关闭")->x(), 960);
        QCOMPARE(started.Control("标签_影视名称")->x(), 333);  // 1000 / 3, truncated
        QCOMPARE(started.Control("广告")->x(), 605);
        QVERIFY(started.Control("标签_影视名称")->isHidden());
        QCOMPARE(FakeEngine::Calls("elibNotifyMoveOrResizeStarted").back(),
                 std::string("elibNotifyMoveOrResizeStarted 1 60 998 639"));
    }

    void browserCreatedOnceOnFirstActivation() {
        StartedShell started;
        ShellWindow& window = started.Window();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(&window, &activate);
        QCoreApplication::sendEvent(&window, &activate);
        // 809 high from top 60, whatever the window's height.
        QCOMPARE(FakeEngine::Calls("elibCreateBrowser"),
                 (std::vector<std::string>{std::string("elibCreateBrowser ") +
                                           StartedShell::kHomePage + " parent 1 60 1286 809"}));
    }

    void sideWindowsDockToTheRightEdge() {
        StartedShell started;
        ShellWindow& window = started.Window();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.move(100, 80);
        QTRY_COMPARE(window.pos(), QPoint(100, 80));
        PlaylistWindow* playlist = window.Playlist();
        QCOMPARE(playlist->width(), PlaylistWindow::kCollapsedWidth);
        QCOMPARE(playlist->geometry(), QRect(100 + 1288 - 33, 141, 32, 810 - 65));
        // The history window follows whether or not it is shown.
        QVERIFY(window.History()->isHidden());
        QCOMPARE(window.History()->pos(), QPoint(100 + 1288 - 395, 141));

        // An expanded playlist docks 132 pixels in from the edge.
        playlist->resize(PlaylistWindow::kExpandedWidth, playlist->height());
        window.move(60, 40);
        QTRY_COMPARE(window.pos(), QPoint(60, 40));
        QCOMPARE(playlist->x(), 60 + 1288 - 132);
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
        window.move(70, 90);
        QTRY_COMPARE(window.pos(), QPoint(70, 90));
        QWidget* shadow = ShadowOf(&window);
        QVERIFY(shadow != nullptr);
        QTRY_VERIFY(shadow->isVisible());
        const QRect before = window.geometry();
        const QSize screen = window.screen()->geometry().size();

        CallFullScreenSlot(1);
        QCOMPARE(window.State().fullScreenState, 1);
        const int32_t* saved = TheClientHandler().saved;
        QCOMPARE(QRect(saved[0], saved[1], saved[2], saved[3]), before);
        // The window system's own full screen, not a window the size of the screen.
        QVERIFY(window.windowState().testFlag(Qt::WindowFullScreen));
        QTRY_COMPARE(window.geometry(), QRect(QPoint(0, 0), screen));
        for (const char* name : kCaptionControls) {
            QVERIFY2(started.Control(name)->isHidden(), name);
        }
        QVERIFY(started.Control("标签_影视名称")->isHidden());
        QVERIFY(window.Playlist()->isHidden());
        QVERIFY(window.History()->isHidden());
        QVERIFY(!shadow->isVisible());
        QCOMPARE(FakeEngine::Calls("elibNotifyMoveOrResizeStarted").back(),
                 "elibNotifyMoveOrResizeStarted 0 0 " + std::to_string(screen.width()) + " " +
                     std::to_string(screen.height()));
        // Entering again (the page asks as well) keeps the rectangle to come back to.
        CallFullScreenSlot(1);
        QCOMPARE(QRect(saved[0], saved[1], saved[2], saved[3]), before);

        CallFullScreenSlot(0);
        QCOMPARE(window.State().fullScreenState, 0);
        QVERIFY(!window.windowState().testFlag(Qt::WindowFullScreen));
        QTRY_COMPARE(window.geometry(), before);
        for (const char* name : kCaptionControls) {
            QVERIFY2(!started.Control(name)->isHidden(), name);
        }
        // Leaving full screen shows the title and the playlist even on an ordinary page.
        QVERIFY(!started.Control("标签_影视名称")->isHidden());
        QVERIFY(!window.Playlist()->isHidden());
        QVERIFY(window.History()->isVisible());
        QTRY_VERIFY(shadow->isVisible());
        QCOMPARE(window.Playlist()->geometry(), QRect(70 + 1288 - 33, 90 + 61, 32, 810 - 65));
        QCOMPARE(FakeEngine::Calls("elibNotifyMoveOrResizeStarted").back(),
                 std::string("elibNotifyMoveOrResizeStarted 1 60 1286 749"));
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

    // The side windows follow every change of size, not only moves: a right-edge drag changes
    // the size alone.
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
        const QRect start = window.geometry();
        auto docked = [&] {
            const QRect g = window.geometry();
            return window.Playlist()->geometry() ==
                       QRect(g.x() + g.width() - 33, g.y() + 61, 32, g.height() - 65) &&
                   window.History()->pos() == QPoint(g.x() + g.width() - 395, g.y() + 61);
        };
        if (how == QStringLiteral("edge")) {
            window.resize(start.width() + 140, start.height());
            QCOMPARE(window.pos(), start.topLeft());
            QVERIFY(docked());
            window.resize(start.width() - 200, start.height() - 100);
            QVERIFY(docked());
        } else {
            window.showMaximized();
            QTRY_VERIFY(window.isMaximized());
            QTRY_VERIFY(window.geometry() != start);
            QTRY_VERIFY(docked());
            window.showNormal();
            QTRY_COMPARE(window.geometry(), start);
            QTRY_VERIFY(docked());
        }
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
        const QRect start = window.geometry();

        // Between the back button and the title: the band's own surface.
        QTest::mouseDClick(&window, Qt::LeftButton, {}, QPoint(330, 40));
        QTRY_VERIFY(window.isMaximized());
        QVERIFY(SamePicture(maximise->NormalPicture(), restoreFace));
        QVERIFY(!IsFreeMove(&window));

        QTest::mouseDClick(&window, Qt::LeftButton, {}, QPoint(330, 40));
        QTRY_VERIFY(!window.isMaximized());
        QTRY_COMPARE(window.geometry(), start);
        QVERIFY(SamePicture(maximise->NormalPicture(), maximiseFace));
        // Restored as the button restores: the window moves by any point again.
        QVERIFY(IsFreeMove(&window));

        // Below the band, or on a button, a double click is not the caption's.
        QTest::mouseDClick(&window, Qt::LeftButton, {}, QPoint(330, 300));
        QTest::mouseDClick(started.Control("图形按钮_刷新"), Qt::LeftButton);
        QTest::qWait(50);
        QVERIFY(!window.isMaximized());
    }

    void leavingWithoutEnteringKeepsTheWindow() {
        StartedShell started;
        ShellWindow& window = started.Window();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect before = window.geometry();
        CallFullScreenSlot(0);
        QCOMPARE(window.geometry(), before);
        QVERIFY(!started.Control("图形按钮_关闭")->isHidden());
    }

    void pinToggleTwice() {
        StartedShell started;
        ShellWindow& window = started.Window();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* pin = window.PinButton();
        const std::vector<QWidget*> windows = {&window, window.Playlist(), window.History()};

        QTest::mouseClick(pin, Qt::LeftButton);
        QCOMPARE(pin->Tag(), QStringLiteral("2"));
        QCOMPARE(pin->NormalPicture().deviceIndependentSize(), QSizeF(14, 13));
        for (QWidget* w : windows) {
            QVERIFY2(OnTop(w), qPrintable(w->objectName()));
        }
        // Changing the flag leaves a shown window shown.
        QVERIFY(window.isVisible());

        QTest::mouseClick(pin, Qt::LeftButton);
        QCOMPARE(pin->Tag(), QStringLiteral("1"));
        QCOMPARE(pin->NormalPicture().deviceIndependentSize(), QSizeF(13, 14));
        for (QWidget* w : windows) {
            QVERIFY2(!OnTop(w), qPrintable(w->objectName()));
        }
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
