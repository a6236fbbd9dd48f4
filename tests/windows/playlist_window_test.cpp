// The playlist window: its slide in 5-pixel steps, its layout rule and the pick of an episode.
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QResizeEvent>
#include <QSignalSpy>
#include <QTest>

#include "text/encoding.h"
#include "windows/playlist_window.h"
#include "windows/side_window_style.h"
#include "windows/test_host.h"
#include "windows_test_main.h"

using velmora::PlaylistTabFace;
using velmora::PlaylistWindow;
using velmora::Utf8TextToAnsi;
using velmora::testing::TestHost;

namespace {

// Collects every width the window takes, and whether the right edge ever moved.
class WidthRecorder : public QObject {
public:
    // The recorder must not outlive the window it points to. The tests declare it after the
    // window, so it is destroyed first, and its destruction also removes the filter.
    explicit WidthRecorder(QWidget* window) : m_window(window) { window->installEventFilter(this); }
    // One entry for each resize, in order. The tests clear both lists between two slides.
    QList<int> widths;
    QList<int> rightEdges;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_window && event->type() == QEvent::Resize) {
            widths.append(static_cast<QResizeEvent*>(event)->size().width());
            // Read at the moment of the resize: a slide that resized first and moved afterwards
            // would show a different right edge here, even if it ended in the right place.
            rightEdges.append(m_window->geometry().right());
        }
        // Lets the event through. Returning true would swallow the resize, and the window could no
        // longer lay out its tab and list.
        return false;
    }

private:
    QWidget* m_window;
};

// The widths a full slide takes, without the start and with the end: Steps(32, 132) gives 37, 42,
// ..., 132, which is 100 / 5 = 20 entries, and Steps(132, 32) gives 127 down to 32. The distance
// must be a multiple of 5, or the loop steps past its end condition. Equal arguments give an empty
// list.
QList<int> Steps(int from, int to) {
    QList<int> steps;
    const int step = from < to ? 5 : -5;
    for (int w = from + step; w != to + step; w += step) {
        steps.append(w);
    }
    return steps;
}

// The literals are UTF-8, while episode lines are kept as ANSI text. ASCII lines need no
// converting, which is why several tests build theirs directly.
std::vector<std::string> Gbk(std::initializer_list<const char*> lines) {
    std::vector<std::string> out;
    for (const char* line : lines) {
        out.push_back(Utf8TextToAnsi(line));
    }
    return out;
}

}  // namespace

// The slide is driven by timer ticks, so the tests start it, let the event loop run by polling
// with the QTRY macros, and then compare geometry. Picks go through the session to the TestHost,
// which records the loads, tasks and captions that the tests check.
class PlaylistWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void expandsAndCollapsesInTwentyTicks_data() {
        QTest::addColumn<int>("episodes");
        // The slide must take the same steps whether or not there is anything to list.
        QTest::newRow("empty list") << 0;
        QTest::newRow("three episodes") << 3;
    }

    void expandsAndCollapsesInTwentyTicks() {
        QFETCH(int, episodes);
        TestHost host;
        std::vector<std::string> lines;
        for (int i = 1; i <= episodes; ++i) {
            lines.push_back("E" + std::to_string(i) + "----http://p/" + std::to_string(i));
        }
        PlaylistWindow window(nullptr);
        host.Attach(window);
        host.Session().SetEpisodeLines(lines);
        QCOMPARE(window.List()->count(), episodes);
        // Leaves room on the left: the window grows that way, its left edge going from 400 to 300
        // while the right edge stays.
        window.move(400, 40);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.width(), 32);
        // Taken from the window as shown, not worked out from the move, since the window system
        // may have placed it elsewhere.
        const int right = window.geometry().right();

        // Installed only now, so that the resizes that come with showing the window are not
        // counted among the steps.
        WidthRecorder recorder(&window);
        QTest::mouseClick(window.ToggleButton(), Qt::LeftButton);
        // Without this check the wait on the next line could pass before the slide had begun.
        QVERIFY(window.IsAnimating());
        QTRY_VERIFY(!window.IsAnimating());
        // Compares every width, so a skipped, repeated or uneven step fails, not just a wrong end.
        QCOMPARE(recorder.widths, Steps(32, 132));
        for (int edge : recorder.rightEdges) {
            QCOMPARE(edge, right);
        }
        QCOMPARE(window.width(), 132);
        // The open list takes the focus, so the keys that pick an episode work without a click
        // into it first.
        QCOMPARE(window.focusWidget(), static_cast<QWidget*>(window.List()));
        // The list begins where the 32-pixel tab ends, fills the remaining 100 pixels and has the
        // window's full height.
        QCOMPARE(window.List()->geometry(), QRect(32, 0, 100, window.height()));

        recorder.widths.clear();
        recorder.rightEdges.clear();
        window.Toggle();
        QTRY_VERIFY(!window.IsAnimating());
        QCOMPARE(recorder.widths, Steps(132, 32));
        for (int edge : recorder.rightEdges) {
            QCOMPARE(edge, right);
        }
        QCOMPARE(window.width(), 32);
    }

    // A second click mid-way turns the slide around from where it is and still lands exactly.
    void clickDuringAnimationTurnsItAround_data() {
        QTest::addColumn<bool>("startExpanded");
        QTest::addColumn<int>("end");
        // The end is the width the slide started from: turned around while expanding, it closes
        // again to 32.
        QTest::newRow("while expanding") << false << 32;
        QTest::newRow("while collapsing") << true << 132;
    }

    void clickDuringAnimationTurnsItAround() {
        QFETCH(bool, startExpanded);
        QFETCH(int, end);
        TestHost host;
        PlaylistWindow window(nullptr);
        host.Attach(window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Brings the window to rest at its open width first, so the Toggle after it starts a
        // collapse.
        if (startExpanded) {
            window.Toggle();
            QTRY_VERIFY(!window.IsAnimating());
            QCOMPARE(window.width(), 132);
        }
        const int right = window.geometry().right();
        window.Toggle();
        // Ticks come every millisecond, faster than QTRY polls on a slow machine: step the event
        // loop one pass at a time so the second click lands mid-way.
        for (int pass = 0; pass < 10000 && (window.width() == 32 || window.width() == 132);
             ++pass) {
            // Blocks until there is something to handle, so the loop does not spin. The limit on
            // passes ends it if the slide does not start.
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        // Fails if the loop ended at either resting width, since the second Toggle would then
        // start a new slide instead of turning one around.
        QVERIFY(window.width() != 32 && window.width() != 132);
        // Started after the first half, so it holds only the widths of the reversed run.
        WidthRecorder recorder(&window);
        window.Toggle();
        QTRY_VERIFY(!window.IsAnimating());
        QCOMPARE(window.width(), end);
        QCOMPARE(window.geometry().right(), right);
        // The reversed run moves one way only.
        for (int i = 1; i < recorder.widths.size(); ++i) {
            // The turn happens on a width that is a whole number of steps from both ends, so the
            // way back lands exactly: from 57 it goes 52, 47, ..., 32.
            QCOMPARE(recorder.widths[i] - recorder.widths[i - 1], end == 32 ? -5 : 5);
        }
    }

    // The tab's top is half the height, rounded down, less 35: 593 / 2 = 296 gives 261, and 600 /
    // 2 = 300 gives 265.
    void buttonFollowsHalfHeight_data() {
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("top");
        QTest::newRow("593") << 593 << 261;
        QTest::newRow("600") << 600 << 265;
        // 101 / 2 = 50 gives 15. The 100-pixel tab then ends at 115, below the window's edge: the
        // rule neither shrinks nor moves it to fit.
        QTest::newRow("odd small") << 101 << 15;
    }

    void buttonFollowsHalfHeight() {
        QFETCH(int, height);
        QFETCH(int, top);
        TestHost host;
        PlaylistWindow window(nullptr);
        host.Attach(window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.resize(window.width(), height);
        // Polled, because the window system may apply the new size of a shown window later.
        QTRY_COMPARE(window.height(), height);
        QCOMPARE(window.ToggleButton()->geometry(), QRect(0, top, 32, 100));
        QCOMPARE(window.List()->height(), height);
    }

    void startsCollapsedWithItsNames() {
        TestHost host;
        PlaylistWindow window(nullptr);
        host.Attach(window);
        QCOMPARE(window.objectName(), QString::fromUtf8("播放列表"));
        QCOMPARE(window.windowTitle(), QString::fromUtf8("播放列表"));
        QCOMPARE(window.List()->objectName(), QString::fromUtf8("列表框_集数"));
        QCOMPARE(window.ToggleButton()->objectName(), QString::fromUtf8("按钮_缩小_展开"));
        // Read before the window is shown, so this is the geometry it gives itself, with no window
        // manager involved. The tab's 261 follows from the height of 593.
        QCOMPARE(window.geometry(), QRect(50, 50, 32, 593));
        QCOMPARE(window.ToggleButton()->geometry(), QRect(0, 261, 32, 100));
        QVERIFY(!window.IsAnimating());
    }

    void fillShowsTheLabels() {
        TestHost host;
        // The label is what precedes the first separator. The blank line and the one without a
        // separator get empty labels instead of being skipped, so item numbers stay in step with
        // the lines.
        const std::vector<std::string> lines =
            Gbk({"第1集----http://p/1", "", "第2----集----http://p/2", "no separator"});
        PlaylistWindow window(nullptr);
        host.Attach(window);
        // An item that was there before must be gone afterwards: filling replaces the list and
        // does not append.
        window.List()->addItem(QStringLiteral("stale"));
        window.SetEpisodeLines(lines);
        QStringList texts;
        for (int i = 0; i < window.List()->count(); ++i) {
            texts.append(window.List()->item(i)->text());
        }
        QCOMPARE(texts, (QStringList{QString::fromUtf8("第1集"), QString(),
                                     QString::fromUtf8("第2"), QString()}));
    }

    // Each item plays the address of its own line, duplicates of a label included.
    void pickPlaysItsOwnLine_data() {
        QTest::addColumn<int>("item");
        QTest::addColumn<QString>("address");
        QTest::newRow("first of two same labels") << 1 << QStringLiteral("http://p/a");
        // Both items read "第1集", so a pick that looked its line up by label would play the first
        // address twice.
        QTest::newRow("second of two same labels") << 2 << QStringLiteral("http://p/b");
        // Only the first separator splits the line, so the second one stays in the address.
        QTest::newRow("label with separator inside") << 3 << QStringLiteral("x----http://p/c");
        // An empty address still counts as a pick: the prefix alone is loaded, a title task
        // starts, and the caption ends up empty.
        QTest::newRow("line without separator") << 4 << QString();
    }

    void pickPlaysItsOwnLine() {
        QFETCH(int, item);
        QFETCH(QString, address);
        TestHost host;
        const std::vector<std::string> lines = Gbk(
            {"第1集----http://p/a", "第1集----http://p/b", "第3集----x----http://p/c", "broken"});
        host.fetcher.pages["http://p/a"] = "<title>A</title>";
        // The page is UTF-8 and the caption ANSI, so this title also tests the conversion between
        // them.
        host.fetcher.pages["http://p/b"] = "<html><title>" + std::string("第二") + "</title>";
        host.fetcher.pages["x----http://p/c"] = "<title>C</title>";
        PlaylistWindow window(nullptr);
        host.Attach(window);
        host.Session().SetEpisodeLines(lines);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Opened first, because the pick is expected to close the playlist, and from the collapsed
        // state that could not be seen.
        window.Toggle();
        QTRY_VERIFY(window.IsExpanded());

        window.PickItem(item);
        const std::string page = address.toStdString();
        QCOMPARE(host.loaded, std::vector<std::string>{host.prefix + page});
        QCOMPARE(host.taskKinds, std::vector<velmora::WorkKind>{velmora::WorkKind::Title});
        const auto it = host.fetcher.pages.find(page);
        // Cuts the title out of the page given to the fetcher; 7 is the length of "<title>". For
        // "<title>A</title>" the closing tag is at 8, so the length is 8 - 0 - 7 = 1, which gives
        // "A". An address with no page expects an empty caption.
        const std::string expected =
            it == host.fetcher.pages.end()
                ? std::string()
                : it->second.substr(it->second.find("<title>") + 7,
                                    it->second.find("</title>") - it->second.find("<title>") - 7);
        QCOMPARE(host.title, Utf8TextToAnsi(expected));
        // PickItem itself starts the collapse; the width only has to follow.
        QVERIFY(window.IsAnimating());
        QTRY_COMPARE(window.width(), 32);
    }

    // Two lines make 1 and 2 the valid items, so 0 and 3 are the nearest invalid ones. The
    // negative row guards against an index that turns into a huge unsigned number.
    void outOfRangePickDoesNothing_data() {
        QTest::addColumn<int>("item");
        QTest::newRow("zero") << 0;
        QTest::newRow("past the end") << 3;
        QTest::newRow("negative") << -1;
    }

    void outOfRangePickDoesNothing() {
        QFETCH(int, item);
        TestHost host;
        const std::vector<std::string> lines = {"a----http://p/1", "b----http://p/2"};
        // A valid pick empties the caption, so finding this text afterwards shows that the pick
        // was turned down before it changed anything.
        host.title = "kept";
        PlaylistWindow window(nullptr);
        host.Attach(window);
        host.Session().SetEpisodeLines(lines);
        window.PickItem(item);
        QVERIFY(host.loaded.empty());
        QVERIFY(host.taskKinds.empty());
        QCOMPARE(host.title, std::string("kept"));
        QVERIFY(!window.IsAnimating());
    }

    // The list may hold more items than the lines (refilled elsewhere): only lines count.
    void pickBeyondTheLinesIsIgnored() {
        TestHost host;
        const std::vector<std::string> lines = {"a----http://p/1", "b----http://p/2"};
        PlaylistWindow window(nullptr);
        host.Attach(window);
        host.Session().SetEpisodeLines({lines[0]});
        // Refills only the window's list, past the session, which still holds one line. Item 2 is
        // now on screen with no line behind it.
        window.SetEpisodeLines(lines);
        window.PickItem(2);
        QVERIFY(host.loaded.empty());
    }

    // The page plays at once and the playlist gets out of the way; the caption names no show
    // until the episode's own title is read, which then goes to the caption and the history. A
    // title that never comes leaves no history row.
    void pickPlaysAtOnceAndTakesItsTitleWhenItComes_data() {
        QTest::addColumn<bool>("titlePage");
        QTest::newRow("title page answers") << true;
        QTest::newRow("no title") << false;
    }

    void pickPlaysAtOnceAndTakesItsTitleWhenItComes() {
        QFETCH(bool, titlePage);
        TestHost host;
        // Keeps the title task waiting, so the page's arrival and the title's arrival can be
        // checked one after the other.
        host.deferTasks = true;
        // Something for the pick to clear. If it stayed, the new page would be recorded under the
        // show before it.
        host.Session().SetTitle("previous show");
        const std::vector<std::string> lines = {"a----http://p/1"};
        if (titlePage) {
            host.fetcher.pages["http://p/1"] = "<title>T</title>";
        }
        PlaylistWindow window(nullptr);
        host.Attach(window);
        host.Session().SetEpisodeLines(lines);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.Toggle();
        QTRY_VERIFY(window.IsExpanded());

        window.PickItem(1);
        QCOMPARE(host.loaded, std::vector<std::string>{host.prefix + "http://p/1"});
        // The caption at the moment of loading: already empty, not cleared some time afterwards.
        QCOMPARE(host.titlesAtLoad, std::vector<std::string>{""});
        QTRY_COMPARE(window.width(), 32);
        // The page arrives before its title. Without a caption there is nothing to record it
        // under, so the history stays empty for now.
        host.Session().MainFrameAt(host.prefix + "http://p/1");
        QVERIFY(host.historyText.empty());

        host.RunPending();
        const std::string title = titlePage ? "T" : "";
        QCOMPARE(host.title, title);
        // The record is made late, when the title comes, and still gets the address of the page
        // that arrived earlier.
        QCOMPARE(host.historyText, titlePage ? std::string("T----http://p/1\r\n") : std::string());
        // The title changes the caption and the history but must not load the page a second time.
        QCOMPARE(host.loaded.size(), std::size_t(1));
    }

    // The slide follows the main window's edge, also while it runs.
    void docksAgainstTheMainWindowsEdge() {
        TestHost host;
        PlaylistWindow window(nullptr);
        host.Attach(window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The arguments are the x of the edge to dock at, the top and the height. Closed, the
        // window begins at 1000 - 33 = 967 and ends one pixel short of the edge; open, it begins
        // at 1000 - 132 = 868 and reaches it.
        window.DockAt(1000, 100, 500);
        QCOMPARE(window.geometry(), QRect(1000 - 33, 100, 32, 500));
        window.Toggle();
        QTest::qWait(20);
        QVERIFY(window.IsAnimating());
        // Docks elsewhere in the middle of the slide. A slide that kept the edge it started with
        // would end at 868 instead of 1200 - 132 = 1068.
        window.DockAt(1200, 80, 600);
        QTRY_VERIFY(window.IsExpanded());
        QCOMPARE(window.geometry(), QRect(1200 - 132, 80, 132, 600));
        // Docking an open playlist keeps it open: the width stays 132 and only the position
        // follows.
        window.DockAt(900, 80, 600);
        QCOMPARE(window.geometry(), QRect(900 - 132, 80, 132, 600));
    }

    // A slide ends where docking puts the list, so docking again (a resize, leaving full
    // screen) moves nothing.
    void aSlideEndsWhereDockingPutsIt() {
        TestHost host;
        PlaylistWindow window(nullptr);
        host.Attach(window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.DockAt(1000, 100, 500);
        // The first pass opens the playlist, the second closes it. The closed place is 967, not
        // 968: a slide that merely held its right edge would end one pixel off, and the next
        // docking would make the window jump.
        for (const QRect& docked :
             {QRect(1000 - 132, 100, 132, 500), QRect(1000 - 33, 100, 32, 500)}) {
            window.Toggle();
            QTRY_VERIFY(!window.IsAnimating());
            QCOMPARE(window.geometry(), docked);
            window.DockAt(1000, 100, 500);
            QCOMPARE(window.geometry(), docked);
        }
    }

    // Inside the main window the playlist is a child of it that takes the pointer only where it
    // draws: the tab, and the list while open. The page's own controls in the rest of the strip
    // (its scroll bar) stay within reach; the slide works the same.
    void insideTheMainWindowItTakesOnlyItsTabAndList() {
        TestHost host;
        const std::vector<std::string> lines = {"a----http://p/1", "b----http://p/2"};
        QWidget main;
        main.resize(800, 600);
        // Stands for the web page. It is created before the playlist, so the playlist lies above
        // it, and finding the page at a point shows that the playlist leaves that point alone.
        auto* page = new QWidget(&main);
        page->setGeometry(1, 60, 798, 539);
        PlaylistWindow window(&main);
        host.Attach(window);
        QVERIFY(!window.isWindow());
        host.Session().SetEpisodeLines(lines);
        // As a child the playlist is docked in the main window's own coordinates, where 800 is the
        // right edge.
        window.DockAt(800, 61, 535);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        QCOMPARE(window.geometry(), QRect(800 - 33, 61, 32, 535));
        const QRect tab = window.ToggleButton()->geometry();
        // The half-height rule again: 535 / 2 = 267, less 35, puts the tab at 232, so there is
        // free strip both above and below it.
        QCOMPARE(tab, QRect(0, 535 / 2 - 35, 32, 100));
        // Takes a point in the playlist's coordinates and returns the topmost widget of the main
        // window there, which is the one a click would reach.
        auto at = [&](const QPoint& p) { return main.childAt(window.mapTo(&main, p)); };
        QCOMPARE(at(QPoint(16, 10)), page);
        QCOMPARE(at(QPoint(16, tab.bottom() + 20)), page);
        QCOMPARE(at(tab.center()), window.ToggleButton());

        QTest::mouseClick(window.ToggleButton(), Qt::LeftButton);
        QTRY_VERIFY(window.IsExpanded());
        QCOMPARE(window.geometry(), QRect(800 - 132, 61, 132, 535));
        // x 80 lies in the list, which starts at 32. The widget found is a child of the list, such
        // as its viewport, so ancestry is checked and not equality.
        QVERIFY(window.List()->isAncestorOf(at(QPoint(80, 10))));
        QVERIFY(window.List()->isAncestorOf(at(QPoint(80, 530))));
        // Left of the tab, above it, is still the page's.
        QCOMPARE(at(QPoint(16, 10)), page);

        window.Toggle();
        QTRY_COMPARE(window.width(), 32);
        // After closing, the strip must be free again: an area left over from the open state would
        // keep blocking the page.
        QCOMPARE(at(QPoint(16, 10)), page);
    }

    // The tab's faces are drawn for the pixel ratio they are shown at, 32 x 100 pixels each.
    void tabFaceAtEveryRatio_data() {
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QSize>("pixels");
        QTest::newRow("1") << qreal(1.0) << QSize(32, 100);
        QTest::newRow("1.25") << qreal(1.25) << QSize(40, 125);
        QTest::newRow("1.5") << qreal(1.5) << QSize(48, 150);
        QTest::newRow("2") << qreal(2.0) << QSize(64, 200);
    }
    void tabFaceAtEveryRatio() {
        QFETCH(qreal, ratio);
        QFETCH(QSize, pixels);
        // All three faces are checked, since each must have the full size; one of another size
        // would show when the tab changes state.
        for (int state = 0; state < 3; ++state) {
            const QImage face = PlaylistTabFace(state, ratio);
            QCOMPARE(face.size(), pixels);
            // The ratio has to be stored in the image as well. Without it, the 40 x 125 pixels
            // made for 1.25 would be taken for 40 x 125 logical pixels instead of 32 x 100.
            QCOMPARE(face.devicePixelRatio(), ratio);
            QCOMPARE(face.deviceIndependentSize(), QSizeF(32, 100));
            // The light caption is drawn at that ratio too: light pixels over the dark tab.
            int light = 0;
            for (int y = 0; y < face.height(); ++y) {
                for (int x = 0; x < face.width(); ++x) {
                    light += qGray(face.pixel(x, y)) > 120 ? 1 : 0;
                }
            }
            // The area of the caption grows with the square of the ratio, and so does the limit:
            // 20 pixels at 1, 45 at 1.5 and 80 at 2.
            QVERIFY(light > 20 * ratio * ratio);
        }
    }

    // The user's gesture: a click on an item, or Return on the current one.
    // Episodes whose page the history file holds are drawn dimmer with a mark, the newest of
    // them in view when the list opens; a record marks again. No file: no marks.
    void watchedEpisodesAreMarked_data() {
        QTest::addColumn<bool>("historyFile");
        QTest::newRow("history file") << true;
        QTest::newRow("no history file") << false;
    }

    void watchedEpisodesAreMarked() {
        QFETCH(bool, historyFile);
        TestHost host;
        std::vector<std::string> lines;
        for (int i = 1; i <= 40; ++i) {
            lines.push_back("e" + std::to_string(i) + "----http://p/" + std::to_string(i));
        }
        if (historyFile) {
            // Written before the episode lines are set, so the marks are there from the first
            // fill. The file object is closed at the end of this block, which puts the bytes on
            // disk in time.
            QFile file(QString::fromStdString(host.HistoryFilePath()));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Episodes match by address. The top line is the newest, so episode 30 is the one to
            // bring into view although episode 2 is watched too; the line in between belongs to no
            // episode.
            file.write("e30----http://p/30\r\nother----http://q/1\r\ne2----http://p/2\r\n");
        }
        // A title found nowhere in the history: the history records no title twice.
        host.fetcher.pages["http://p/3"] = "<title>third</title>";
        PlaylistWindow window(nullptr);
        host.Attach(window);
        host.Session().SetEpisodeLines(lines);
        QListWidget* list = window.List();
        QList<int> watched;
        for (int row = 0; row < list->count(); ++row) {
            if (window.IsWatched(row)) {
                watched.append(row);
                QVERIFY(list->item(row)->foreground().color() != list->palette().text().color());
            }
        }
        // Rows count from 0: episode 2 is row 1 and episode 30 is row 29.
        QCOMPARE(watched, historyFile ? (QList<int>{1, 29}) : QList<int>{});

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Undoes any earlier scrolling, so that row 29 can be in view only because opening the
        // list brought it there.
        list->scrollToTop();
        window.Toggle();
        QTRY_VERIFY(window.IsExpanded());
        const QRect seen = list->viewport()->rect();
        // Without a history the row must stay out of view, which also shows that 40 episodes do
        // not fit and the list really had to scroll.
        QCOMPARE(seen.intersects(list->visualItemRect(list->item(29))), historyFile);

        // PickItem counts from 1 and IsWatched from 0, so item 3 is row 2. The title task runs
        // within the call, and the mark has to be there when it returns, even if there was no
        // history file before.
        window.PickItem(3);
        QVERIFY(window.IsWatched(2));
        QCOMPARE(window.IsWatched(1), historyFile);
    }

    // "下一集" by its button or a key of the list plays the episode after the one playing (a
    // replay from the history highlights it) as a pick: at once, then its title and the history.
    // After the last episode it is not offered.
    void nextPlaysTheFollowingEpisode_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("button") << QStringLiteral("button");
        QTest::newRow("Ctrl+Right") << QStringLiteral("ctrl-right");
        QTest::newRow("N") << QStringLiteral("n");
    }

    void nextPlaysTheFollowingEpisode() {
        QFETCH(QString, how);
        TestHost host;
        host.deferTasks = true;
        host.fetcher.pages["http://p/2"] = "<title>two</title>";
        host.fetcher.pages["http://p/3"] = "<title>three</title>";
        PlaylistWindow window(nullptr);
        host.Attach(window);
        host.Session().SetEpisodeLines({"a----http://p/1", "b----http://p/2", "c----http://p/3"});
        QVERIFY(!window.NextButton()->isEnabled());  // nothing plays yet
        // The address is that of the second episode, so the session can tell what is playing
        // although the stored title "one" differs from the label "b".
        host.Session().Replay("one----http://p/2");
        QCOMPARE(window.List()->currentRow(), 1);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.Toggle();
        QTRY_VERIFY(window.IsExpanded());
        // The shortcuts belong to the list, so the test waits until it has the focus a user's key
        // press would need.
        QTRY_VERIFY(window.List()->hasFocus());

        // The three ways in share the checks that follow, so they must all lead to the same pick.
        const auto next = [&] {
            if (how == QLatin1String("button")) {
                QTest::mouseClick(window.NextButton(), Qt::LeftButton);
            } else if (how == QLatin1String("ctrl-right")) {
                QTest::keyClick(window.List(), Qt::Key_Right, Qt::ControlModifier);
            } else {
                QTest::keyClick(window.List(), Qt::Key_N);
            }
        };
        QVERIFY(window.NextButton()->isEnabled());
        next();
        QCOMPARE(host.loaded.back(), host.prefix + "http://p/3");
        // As with any pick, the caption is empty when the page loads; "three" comes only with
        // RunPending().
        QCOMPARE(host.titlesAtLoad.back(), std::string());
        QCOMPARE(host.taskKinds.back(), velmora::WorkKind::Title);
        host.RunPending();
        QCOMPARE(host.title, std::string("three"));
        // The new record has to be the first line. Its text is 5 + 4 + 10 + 1 = 20 characters
        // long, up to and including the CR; older lines may follow.
        QCOMPARE(host.historyText.substr(0, 20), std::string("three----http://p/3\r"));
        QCOMPARE(window.List()->currentRow(), 2);

        QVERIFY(!window.NextButton()->isEnabled());
        const std::size_t loads = host.loaded.size();
        // The pick closed the playlist, so it is opened again for the keys to have a list to go
        // to.
        window.Toggle();
        QTRY_VERIFY(window.IsExpanded());
        window.List()->setFocus();
        QTest::keyClick(window.List(), Qt::Key_N);
        QTest::keyClick(window.List(), Qt::Key_Right, Qt::ControlModifier);
        // Called directly, past the disabled button, so the end of the list has to be checked in
        // the request as well and not just by the button's state.
        window.RequestNext();
        QCOMPARE(host.loaded.size(), loads);
    }

    void clickAndReturnPick() {
        TestHost host;
        const std::vector<std::string> lines = {"a----http://p/1", "b----http://p/2"};
        PlaylistWindow window(nullptr);
        host.Attach(window);
        host.Session().SetEpisodeLines(lines);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.Toggle();
        QTRY_VERIFY(window.IsExpanded());

        QListWidget* list = window.List();
        const QRect second = list->visualItemRect(list->item(1));
        // Sent to the viewport, which receives the clicks on items and whose coordinates
        // visualItemRect() uses.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
        QCOMPARE(host.loaded, std::vector<std::string>{host.prefix + "http://p/2"});
        // Waits for the closing slide to end, so the Toggle below opens the list from rest and
        // does not turn a running slide around.
        QTRY_COMPARE(window.width(), 32);

        window.Toggle();
        QTRY_VERIFY(window.IsExpanded());
        // Moves to the other episode, so the load that Return causes can be told from the click's.
        list->setCurrentRow(0);
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(host.loaded.back(), host.prefix + "http://p/1");
    }
};

VELMORA_WINDOWS_TEST_MAIN(PlaylistWindowTest)

#include "playlist_window_test.moc"
