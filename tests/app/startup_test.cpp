// The main window's start-up: its steps in their order with their effects, the browser view last
// and before the window is shown, and nothing after a stop of the gate.
#include <sys/stat.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <condition_variable>

#include "app/handlers.h"
#include "app/registry.h"
#include "app/remote_config.h"
#include "app/shell_events.h"
#include "app/shell_window.h"
#include "app_test_support.h"
#include "chrome/hover.h"
#include "chrome/shadow.h"
#include "windows/history_window.h"
#include "windows/playlist_window.h"

namespace velmora::test {
namespace {

// What could be seen of the start-up when a step began.
struct Snapshot {
    std::string step;
    // Set once the fake engine has logged a call of elibBasisInterface.
    bool engineInitialised;
    bool historyRead;
    bool tooltips;
    bool shadow;
    // Judged by the playlist window alone, which the main window does not contain before the
    // SideWindows step.
    bool sideWindows;
    bool browser;
};

class StartupTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row. The service is shared by the
    // whole class, so the page has to be put back here after a test that changed it.
    void init() {
        ResetProcessState();
        SetPage("主页地址[http://home.test/]版本停止[2]");
    }

    void runsTheStepsInOrder() {
        QTemporaryDir run;
        const std::string history = Gbk("甲剧----http://a.test/1\r\n乙剧----http://b.test/2\r\n");
        WriteFileBytes(run.path().toStdString() + "/cef_Anthology.pak", history);
        RecordingDesktop desktop;
        std::vector<Snapshot> snapshots;
        // The trace callback captures this pointer by reference and follows it. It is null until
        // the window has been constructed, so the callback may only run after the assignment
        // below, that is, during RunStartup().
        ShellWindow* window = nullptr;
        ShellOptions options = Options(run, desktop);
        options.startupTrace = [&](const char* step) {
            snapshots.push_back({step, !FakeEngine::Calls("elibBasisInterface").empty(),
                                 !window->HistoryText().empty(),
                                 !window->findChild<QWidget*>(QString::fromUtf8("图形按钮_关闭"))
                                      ->toolTip()
                                      .isEmpty(),
                                 window->ShadowSize() > 0,
                                 window->findChild<PlaylistWindow*>() != nullptr,
                                 !FakeEngine::Calls("elibCreateBrowser").empty()});
        };
        // Takes the place of the registry that Options() supplies. The options hold only a
        // pointer, so it is declared before the window and thus destroyed after it.
        MapRegistry registry;
        registry.Set(kFlashRegistryKey, "Version", "32.0.0.465");
        registry.Set(kFlashRegistryKey, "PlayerPath", "/opt/flash/libpepflashplayer.so");
        options.registry = &registry;
        ShellWindow shell(options);
        window = &shell;

        QVERIFY(shell.RunStartup());

        const std::vector<std::string> expected = {"FetchRemoteConfiguration",
                                                   "EngineSettings",
                                                   "BasisInterface",
                                                   "ReadHistoryFile",
                                                   "Tooltips",
                                                   "InstallFramelessWindowProc",
                                                   "AttachShadow",
                                                   "RegisterHover",
                                                   "SideWindows",
                                                   "CreateBrowser"};
        // Comparing the sizes first ends the test on a mismatch, which keeps snapshots[i] in range
        // in the loop.
        QCOMPARE(snapshots.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            const Snapshot& s = snapshots[i];
            QCOMPARE(s.step, expected[i]);
            // Each step's effect is absent when the step begins and present for every later one.
            QCOMPARE(s.engineInitialised, i > 2);
            // The bound is the index of the step that causes the effect. ReadHistoryFile is step
            // 3, so the flag is still false when i is 3 and true from Tooltips, step 4, onwards.
            QCOMPARE(s.historyRead, i > 3);
            QCOMPARE(s.tooltips, i > 4);
            // AttachShadow is step 6. InstallFramelessWindowProc, step 5, has no flag of its own
            // in the snapshot, and neither has RegisterHover, step 7.
            QCOMPARE(s.shadow, i > 6);
            QCOMPARE(s.sideWindows, i > 8);
            // CreateBrowser is step 9, the last, so no snapshot can show its effect. The engine's
            // log is checked after the loop instead.
            QCOMPARE(s.browser, false);
        }
        // The view last, in the visible window, before the window is ever shown.
        QCOMPARE(FakeEngine::Calls("elibCreateBrowser").size(), size_t(1));
        QCOMPARE(FakeEngine::BrowserParent(), static_cast<void*>(shell.Surface()));
        // A top-level widget gets its window handle when its native window is created, at the
        // latest when it is first shown. Null means that neither has happened yet.
        QVERIFY(shell.windowHandle() == nullptr);

        // The address comes from the page set in init(), so the fetched configuration has reached
        // the window's state.
        QCOMPARE(shell.State().homePageAddress, std::string("http://home.test/"));
        // The engine is initialised once, with the version it reported and the settings record.
        QCOMPARE(FakeEngine::Calls("elibVersion").size(), size_t(1));
        QCOMPARE(FakeEngine::Calls("elibBasisInterface"),
                 (std::vector<std::string>{"elibBasisInterface 7 0"}));
        QCOMPARE(FakeEngine::Handler(), &TheClientHandler());
        // The engine asks for its command line during initialisation; the handlers already know
        // the window and its registry then.
        QCOMPARE(FakeEngine::Calls("elibAddCmdAppendSwitchWithValue"),
                 (std::vector<std::string>{
                     "elibAddCmdAppendSwitchWithValue 300 ppapi-flash-version=32.0.0.465",
                     "elibAddCmdAppendSwitchWithValue 300 "
                     "ppapi-flash-path=/opt/flash/libpepflashplayer.so"}));
        QCOMPARE(FakeEngine::Setting(0), run.path().toStdString() + "/userdata");
        QCOMPARE(FakeEngine::Setting(1), std::string("zh-CN"));
        QCOMPARE(FakeEngine::Setting(2), std::string("zh-CN,zh"));
        QCOMPARE(FakeEngine::Setting(3), run.path().toStdString() + "/Vantrel");

        // The history file's bytes, unchanged, in the hidden field.
        QCOMPARE(shell.HistoryText(), history);
        auto* field = shell.findChild<QLineEdit*>(QString::fromUtf8("编辑框2"));
        QVERIFY(field != nullptr);
        // The history is held as GBK bytes while the field holds Unicode, so both sides are
        // brought to UTF-8 before they are compared.
        QCOMPARE(field->text().toStdString(), Utf8(history));
        // isVisible() would be false for any child here, as the window itself has not been shown.
        // isHidden() tells whether the field itself is hidden.
        QVERIFY(field->isHidden());
        QVERIFY(!field->isEnabled());

        const std::vector<std::pair<const char*, const char*>> tooltips = {
            {"图形按钮_关闭", "关闭"}, {"图形按钮_最大化", "最大化"}, {"图形按钮_最小化", "最小化"},
            {"图形按钮_刷新", "刷新"}, {"图形按钮_置顶", "置顶"},     {"图形按钮_追剧", "追剧"}};
        for (const auto& [name, tip] : tooltips) {
            auto* control = shell.findChild<QWidget*>(QString::fromUtf8(name));
            QVERIFY2(control != nullptr, name);
            QCOMPARE(control->toolTip(), QString::fromUtf8(tip));
        }

        // Hovering the phone picture shows the panel; leaving hides it.
        auto* phone = shell.findChild<QWidget*>(QString::fromUtf8("图片_手机"));
        // The hover step is called directly, so the check needs neither a real pointer nor a
        // window on screen.
        QCOMPARE(HoverStep(phone, true), int(kHoverEntered));
        QVERIFY(!shell.AdvertisingPanel()->isHidden());
        QCOMPARE(HoverStep(phone, false), int(kHoverLeft));
        QVERIFY(shell.AdvertisingPanel()->isHidden());

        // Both side windows exist inside the main window, hidden, playlist first.
        auto* playlist = shell.findChild<PlaylistWindow*>();
        auto* historyWindow = shell.findChild<HistoryWindow*>();
        QVERIFY(playlist != nullptr && historyWindow != nullptr);
        QCOMPARE(shell.Playlist(), playlist);
        QCOMPARE(playlist->parentWidget(), shell.Surface());
        QCOMPARE(historyWindow->parentWidget(), shell.Surface());
        // isWindow() is false for a widget embedded in its parent, so these two panels are no
        // top-level windows of their own.
        QVERIFY(!playlist->isWindow() && !historyWindow->isWindow());
        QVERIFY(playlist->isHidden() && historyWindow->isHidden());
        // Qt keeps child widgets in stacking order, the last on top, so this order also puts the
        // history panel above the playlist where they overlap.
        const QObjectList order = shell.Surface()->children();
        QVERIFY(order.indexOf(playlist) < order.indexOf(historyWindow));
        QVERIFY(desktop.boxes.empty());
    }

    void missingHistoryFileStartsEmpty() {
        QTemporaryDir run;
        RecordingDesktop desktop;
        // Nothing has been written to the run directory, so the history file does not exist. The
        // start must succeed all the same and still create the side windows.
        ShellWindow shell(Options(run, desktop));
        QVERIFY(shell.RunStartup());
        QCOMPARE(shell.HistoryText(), std::string());
        QVERIFY(shell.findChild<QLineEdit*>(QString::fromUtf8("编辑框2"))->text().isEmpty());
        QVERIFY(shell.Playlist() != nullptr);
    }

    // A FIFO in the history's place would hold an ordinary open() until some writer came: the
    // start goes on with an empty history, the window says the file cannot be read, and the first
    // show recorded leaves the FIFO where it is.
    void historyFifoNeitherHoldsNorIsReplaced() {
        QTemporaryDir run;
        const std::string path = run.path().toStdString() + "/cef_Anthology.pak";
        QCOMPARE(::mkfifo(path.c_str(), 0600), 0);
        RecordingDesktop desktop;
        ShellWindow shell(Options(run, desktop));
        // Getting past this call is part of the test: a blocking open of the FIFO would never
        // return, since no writer comes.
        QVERIFY(shell.RunStartup());
        QCOMPARE(shell.HistoryText(), std::string());
        QVERIFY(!shell.History()->UnreadableLabel()->isHidden());
        // The title and then an address under the resolver's prefix stand for a show being opened,
        // the event that would otherwise add a line to the history.
        shell.SetShowTitle("T");
        OnAddressChange(shell, shell.ResolverPrefix() + "http://page.test/");
        struct stat info {};
        // lstat() looks at the directory entry without opening it, so the check cannot block on
        // the FIFO, and a link put in its place would not pass for it.
        QCOMPARE(::lstat(path.c_str(), &info), 0);
        QVERIFY(S_ISFIFO(info.st_mode));
        // The show was not added to the history in memory either.
        QCOMPARE(shell.HistoryText(), std::string());
    }

    void stopRunsNoLaterStep_data() {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<bool>("reachable");
        // The page differs from the one in init() in its stop value, 1 instead of 2, and carries a
        // message.
        QTest::newRow("version stopped")
            << QByteArray("主页地址[A]版本停止[1]停止信息[停]") << true;
        // Here the service answers with an empty page. In the next row the connection itself
        // fails, and both must stop the start.
        QTest::newRow("empty page") << QByteArray() << true;
        QTest::newRow("unreachable") << QByteArray() << false;
    }

    void stopRunsNoLaterStep() {
        QFETCH(QByteArray, page);
        QFETCH(bool, reachable);
        SetPage(page.toStdString());
        QTemporaryDir run;
        // With a history file in place, an empty HistoryText() below proves that the reading step
        // did not run, not that there was nothing to read.
        WriteFileBytes(run.path().toStdString() + "/cef_Anthology.pak", "t----http://x\r\n");
        RecordingDesktop desktop;
        std::vector<std::string> steps;
        ShellOptions options = Options(run, desktop);
        if (!reachable) {
            // Only the configuration host is changed, to a loopback port where no service is
            // expected, so the request fails without leaving the machine.
            options.settings.configHost = "127.0.0.1:1";
        }
        options.startupTrace = [&](const char* step) { steps.push_back(step); };
        ShellWindow shell(options);

        QVERIFY(!shell.RunStartup());

        // The trace is called as a step begins, so the fetch that stops the start is still
        // recorded.
        QCOMPARE(steps, (std::vector<std::string>{"FetchRemoteConfiguration"}));
        QVERIFY(FakeEngine::Calls("elibVersion").empty());
        QVERIFY(FakeEngine::Calls("elibBasisInterface").empty());
        QVERIFY(shell.HistoryText().empty());
        QVERIFY(shell.findChild<PlaylistWindow*>() == nullptr);
        QVERIFY(shell.findChild<HistoryWindow*>() == nullptr);
        QCOMPARE(shell.ShadowSize(), 0);
        QVERIFY(FakeEngine::Calls("elibCreateBrowser").empty());
        // All three rows end alike for the user: one message box, and the official site opened
        // once.
        QCOMPARE(desktop.boxes.size(), size_t(1));
        QCOMPARE(desktop.opened, (std::vector<std::string>{options.settings.officialSite}));
    }

    // The program starts the page's request before the window exists; the gate uses that one.
    void gateUsesTheRequestStartedEarly() {
        // A service of its own, so that its request count starts at zero, with a home page unlike
        // the one in init(), so that the address read below shows which service answered.
        ConfigService counting("主页地址[http://early.test/]版本停止[2]");
        QTemporaryDir run;
        RecordingDesktop desktop;
        ShellOptions options = Options(run, desktop);
        // This must come before the request is made, because the request takes its address from
        // these settings.
        options.settings = LoopbackTestSettings(counting.HostPort());
        options.configRequest =
            std::make_shared<ConfigPageRequest>(options.settings.ConfigPageAddress());
        ShellWindow shell(options);
        QVERIFY(shell.RunStartup());
        QCOMPARE(shell.State().homePageAddress, std::string("http://early.test/"));
        // A gate that fetched the page again would bring the count to 2.
        QCOMPARE(counting.Requests(), 1);
    }

    // The user closes the connecting window while the service stalls: the program is told to
    // end with status 0, and nothing after the gate runs.
    void closingWhileConnectingRunsNoLaterStep() {
        auto stalled = std::make_unique<ConfigService>();
        // The stall is set before the start, so that the connecting window stays up long enough to
        // be closed.
        stalled->Stall();
        QTemporaryDir run;
        RecordingDesktop desktop;
        std::vector<std::string> steps;
        ShellOptions options = Options(run, desktop);
        options.settings = LoopbackTestSettings(stalled->HostPort());
        options.startupTrace = [&](const char* step) { steps.push_back(step); };
        // RunStartup() does not return while it waits, so the click has to come from a timer that
        // fires in the event loop running meanwhile.
        QTimer closer;
        closer.setInterval(50);
        connect(&closer, &QTimer::timeout, this, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                // The click waits until the window is visible and the service has received the
                // request, so the close falls in the middle of a connection. Later ticks pass over
                // a window that is no longer visible.
                if (widget->objectName() == QString::fromUtf8("连接窗口") && widget->isVisible() &&
                    stalled->Requests() > 0) {
                    widget->findChild<QAbstractButton*>(QString::fromUtf8("图形按钮_关闭"))
                        ->click();
                }
            }
        });
        closer.start();
        ShellWindow shell(options);

        QVERIFY(!shell.RunStartup());
        closer.stop();

        // Exactly one end request, with status 0.
        QCOMPARE(desktop.endStatus, (std::vector<int>{0}));
        QCOMPARE(steps, (std::vector<std::string>{"FetchRemoteConfiguration"}));
        QVERIFY(FakeEngine::Calls("elibBasisInterface").empty());
        QVERIFY(shell.findChild<PlaylistWindow*>() == nullptr);
        // Unlike a stop by the gate, a close by the user brings up no message box and opens no
        // site.
        QVERIFY(desktop.boxes.empty());
        QVERIFY(desktop.opened.empty());
        stalled->Release();
        stalled.reset();
    }

private:
    void SetPage(const std::string& page) { m_service.SetPage(page); }

    // The options keep plain pointers to the desktop and the registry, and a path inside the
    // temporary directory, which is deleted with its object. Callers therefore declare run and
    // desktop before the window, so that both outlive it.
    ShellOptions Options(const QTemporaryDir& run, RecordingDesktop& desktop) {
        ShellOptions options;
        options.runDirectory = run.path().toStdString();
        options.settings = LoopbackTestSettings(m_service.HostPort());
        options.desktop = &desktop;
        options.registry = &m_registry;
        return options;
    }

    // One service serves every test of the class. Tests that stall it or count its requests make
    // their own.
    ConfigService m_service;
    // Stays empty, as no test puts a value in it. The test that needs Flash entries passes its own
    // registry.
    MapRegistry m_registry;
};

}  // namespace
}  // namespace velmora::test

VELMORA_APP_TEST_MAIN(velmora::test::StartupTest)

#include "startup_test.moc"
