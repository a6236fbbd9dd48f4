// The history window: its list, replay, clear-all and toggle.
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QTest>
#include <fstream>

#include "history/history_file.h"
#include "history_test_support.h"
#include "text/encoding.h"
#include "text/gbk_text.h"
#include "windows/history_window.h"
#include "windows/playlist_window.h"
#include "windows/test_host.h"
#include "windows_test_main.h"

using velmora::HistoryWindow;
using velmora::PlaylistWindow;
using velmora::ReadHistoryFile;
using velmora::Utf8TextToAnsi;
using velmora::testing::Exists;
using velmora::testing::FailingOps;
using velmora::testing::ScopedOps;
using velmora::testing::TestHost;
using velmora::testing::U;
using velmora::testing::WriteBytes;

namespace {

// One list row as the tests compare it. The equality and the toString below let QCOMPARE check two
// whole lists, order included, and print the first pair that differs.
struct Item {
    QString title;
    QString address;
    bool operator==(const Item&) const = default;
};

// Reads through the model, not through what is painted, so it works on a hidden list too. The
// strings are copied: a later refresh does not change a result already taken.
QList<Item> Items(const QListView* list) {
    QList<Item> items;
    const QAbstractItemModel* model = list->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        items.append({index.data(Qt::DisplayRole).toString(),
                      index.data(HistoryWindow::kAddressRole).toString()});
    }
    return items;
}

// Qt Test finds this by argument-dependent lookup, so it has to stay in the namespace of Item;
// elsewhere a failing comparison would print no texts. The buffer it returns is handed over to Qt
// Test, which deletes it.
char* toString(const Item& item) {
    return QTest::toString(item.title + QStringLiteral(" | ") + item.address);
}

// The labels in row order, so one comparison shows a stale, a lost and a misplaced item alike.
QStringList PlaylistTexts(PlaylistWindow& playlist) {
    QStringList texts;
    for (int i = 0; i < playlist.List()->count(); ++i) {
        texts.append(playlist.List()->item(i)->text());
    }
    return texts;
}

const char k1905Page[] =
    "<html><title>x</title><p class=\"dramaSeries\">"
    "<a class=\"on\"><a href=\"//www.1905.com/play/1.shtml\"><span>1</span></a>"
    "<a class=\"n\"><a href=\"//www.1905.com/play/2.shtml\"><span>2</span></a>"
    "</p><div class=\"adCons\"></div></html>";

}  // namespace

// The file on disk and host.historyText, the working copy, are set separately, so a test can make
// them disagree and see which one the window goes by. The host is declared before the windows
// attached to it and is therefore destroyed after them. As a Q_OBJECT class inside a .cpp it needs
// the .moc include at the end of the file.
class HistoryWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Raw file bytes against the rows they must give, top line first. The address column carries
    // its "视频地址：" prefix even when the line has no address.
    void listFollowsTheFile_data() {
        QTest::addColumn<std::string>("file");
        QTest::addColumn<QList<Item>>("items");
        const QString addr = QString::fromUtf8("视频地址：");
        QTest::newRow("two lines")
            << std::string("B----http://b\r\nA----http://a\r\n")
            << QList<Item>{{U("B"), addr + U("http://b")}, {U("A"), addr + U("http://a")}};
        QTest::newRow("no final CR LF")
            << std::string("B----http://b\r\nA----http://a")
            << QList<Item>{{U("B"), addr + U("http://b")}, {U("A"), addr + U("http://a")}};
        // A blank line still makes a row: four lines, two of them blank, give four rows. Dropping
        // them would shift the rows below against the lines they stand for.
        QTest::newRow("blank lines inside")
            << std::string("B----http://b\r\n\r\n\r\nA----http://a\r\n")
            << QList<Item>{{U("B"), addr + U("http://b")},
                           {U(""), addr},
                           {U(""), addr},
                           {U("A"), addr + U("http://a")}};
        // The title ends at the first separator and the address is what follows the last one; "Y"
        // shows up in neither column. The playlist splits such a line differently: there all that
        // follows the first separator is the address.
        QTest::newRow("title containing the separator")
            << std::string("X----Y----http://p\r\n") << QList<Item>{{U("X"), addr + U("http://p")}};
        // The bytes in the file are ANSI text, not UTF-8, so this row fails if the window decodes
        // the file as UTF-8.
        QTest::newRow("Chinese title")
            << Utf8TextToAnsi("庆余年----http://q\r\n")
            << QList<Item>{{QString::fromUtf8("庆余年"), addr + U("http://q")}};
        // Nothing to split, yet the line keeps its row: an empty title and the bare prefix.
        QTest::newRow("line without separator")
            << std::string("junk\r\n") << QList<Item>{{U(""), addr}};
    }

    void listFollowsTheFile() {
        QFETCH(std::string, file);
        QFETCH(QList<Item>, items);
        TestHost host;
        WriteBytes(host.HistoryFilePath(), file);
        // Differs from the file on purpose. It has to be non-empty, since an empty working copy
        // hides the list, but the rows must come from the file.
        host.historyText = "anything";
        HistoryWindow window(host, nullptr);
        host.Attach(window);
        QCOMPARE(Items(window.List()), items);
        // One row for each line is what lets an item number stand for a line.
        QCOMPARE(static_cast<int>(window.Lines().size()), items.size());
        // The window is not shown in this test, so isVisible() would be false for its children
        // whatever their state. isHidden() tells whether the child itself was hidden.
        QVERIFY(!window.List()->isHidden());
        QVERIFY(!window.ClearAllLabel()->isHidden());
    }

    // An empty working copy hides the list and the label and leaves the items as they were.
    void emptyHistoryHidesTheList() {
        TestHost host;
        WriteBytes(host.HistoryFilePath(), "A----http://a\r\n");
        host.historyText = "A----http://a\r\n";
        HistoryWindow window(host, nullptr);
        host.Attach(window);
        QCOMPARE(window.List()->model()->rowCount(), 1);
        // Only the working copy is emptied, while the file grows to two lines. The row count then
        // tells what the refresh did: 1 means the items were left alone, 2 would mean the file was
        // read again.
        host.historyText.clear();
        WriteBytes(host.HistoryFilePath(), "A----http://a\r\nB----http://b\r\n");
        window.RefreshHistoryWindow();
        QVERIFY(window.List()->isHidden());
        QVERIFY(window.ClearAllLabel()->isHidden());
        QCOMPARE(window.List()->model()->rowCount(), 1);
    }

    // Exact values, so a change of layout has to be made here as well. The list keeps 15 pixels
    // free on both sides (15 + 320 + 15 = 350), and the label is centred in the window: 140 + 70 /
    // 2 = 175, half of 350.
    void namesAndPlaces() {
        TestHost host;
        HistoryWindow window(host, nullptr);
        host.Attach(window);
        QCOMPARE(window.objectName(), QString::fromUtf8("追剧"));
        QCOMPARE(window.windowTitle(), QString::fromUtf8("追剧"));
        QCOMPARE(window.geometry(), QRect(50, 50, 350, 463));
        QCOMPARE(window.List()->objectName(), QString::fromUtf8("图标列表框EX1"));
        QCOMPARE(window.List()->geometry(), QRect(15, 88, 320, 320));
        QCOMPARE(window.ClearAllLabel()->objectName(), QString::fromUtf8("标签EX3"));
        QCOMPARE(window.ClearAllLabel()->text(), QString::fromUtf8("全部清空"));
        QCOMPARE(window.ClearAllLabel()->geometry(), QRect(140, 424, 70, 24));
    }

    // The tag goes with the visibility: "2" once a click has shown the window, "1" once a click
    // has hidden it.
    void toggleButton() {
        TestHost host;
        host.historyText = "A----http://a\r\n";
        WriteBytes(host.HistoryFilePath(), host.historyText);
        HistoryWindow window(host, nullptr);
        host.Attach(window);
        QVERIFY(!window.isVisible());
        window.OnHistoryButtonClicked();
        QCOMPARE(host.tag, std::string("2"));
        QVERIFY(window.isVisible());
        // Shown means refreshed: a line written meanwhile appears.
        WriteBytes(host.HistoryFilePath(), "B----http://b\r\nA----http://a\r\n");
        window.OnHistoryButtonClicked();
        QCOMPARE(host.tag, std::string("1"));
        QVERIFY(!window.isVisible());
        // The test runs no event loop between the write and this click, so a queued notice of the
        // change cannot have filled the list: the second row has to come from showing the window.
        window.OnHistoryButtonClicked();
        QCOMPARE(window.List()->model()->rowCount(), 2);
        // A tag that is neither "1" nor "2" while the window is shown must not confuse the toggle:
        // the click still hides the window and sets the tag to "1".
        host.tag = "anything";
        window.OnHistoryButtonClicked();
        QVERIFY(!window.isVisible());
        QCOMPARE(host.tag, std::string("1"));
    }

    // Shown, the window lists the file as it is now: a show recorded while it is open (by this
    // copy, a rename over the file) and one written by another copy appear without a click; a
    // hidden window reads nothing until it is shown again.
    void followsTheFileWhileShown() {
        TestHost host;
        host.historyText = "A----http://a\r\n";
        WriteBytes(host.HistoryFilePath(), host.historyText);
        HistoryWindow window(host, nullptr);
        host.Attach(window);
        window.OnHistoryButtonClicked();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.List()->model()->rowCount(), 1);

        host.Session().SetTitle("B");
        host.Session().MainFrameAt(host.prefix + "http://b");
        // The change reaches the window through the event loop, hence the polling. The new record
        // stands above the older one. The parentheses around the list keep the preprocessor from
        // splitting it at its commas.
        QTRY_COMPARE(Items(window.List()), (QList<Item>{{U("B"), U("视频地址：http://b")},
                                                        {U("A"), U("视频地址：http://a")}}));

        // Another copy appends in place.
        {
            // The inner block closes the stream, which flushes the line to disk before the polling
            // starts. Left open, the line could sit in the stream's buffer and the row would not
            // appear.
            std::ofstream out(host.HistoryFilePath(), std::ios::binary | std::ios::app);
            out << "C----http://c\r\n";
        }
        QTRY_COMPARE(window.List()->model()->rowCount(), 3);

        window.OnHistoryButtonClicked();
        QVERIFY(!window.isVisible());
        // One line replaces three, so a hidden window that still followed the file would drop to
        // one row.
        WriteBytes(host.HistoryFilePath(), "D----http://d\r\n");
        // That nothing happens can only be seen by letting time pass: the wait runs the event
        // loop, so that a late notice would be delivered before the count is checked.
        QTest::qWait(100);
        QCOMPARE(window.List()->model()->rowCount(), 3);
        window.OnHistoryButtonClicked();
        // Compared at once, without polling: the list must be up to date when the click returns.
        QCOMPARE(Items(window.List()), (QList<Item>{{U("D"), U("视频地址：http://d")}}));

        // Deleted and written again while shown: the new file is followed too.
        QVERIFY(QFile::remove(QString::fromStdString(host.HistoryFilePath())));
        // Runs the event loop while there is no file, so the window meets the deletion by itself
        // and not merged with the write that follows.
        QTest::qWait(50);
        WriteBytes(host.HistoryFilePath(), "E----http://e\r\nD----http://d\r\n");
        QTRY_COMPARE(window.List()->model()->rowCount(), 2);
    }

    void clearAllEmptiesEverything() {
        TestHost host;
        PlaylistWindow playlist(nullptr);
        // Attached before the episode lines are set, so that they reach this window's list and
        // clearing has something to remove.
        host.Attach(playlist);
        host.Session().SetEpisodeLines({"a----http://p/1", "b----http://p/2"});
        host.historyText = "A----http://a\r\nB----http://b\r\n";
        WriteBytes(host.HistoryFilePath(), host.historyText);
        HistoryWindow window(host, nullptr);
        host.Attach(window);
        window.OnHistoryButtonClicked();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.List()->isVisible());

        // A real click, so the label's connection is tested too; the next test calls ClearAll
        // directly.
        QTest::mouseClick(window.ClearAllLabel(), Qt::LeftButton);
        QVERIFY(!window.List()->isVisible());
        QVERIFY(!window.ClearAllLabel()->isVisible());
        QCOMPARE(playlist.List()->count(), 0);
        // The playlist window is emptied, but the session keeps its two lines.
        QCOMPARE(host.Session().EpisodeLines().size(), std::size_t(2));
        QVERIFY(host.historyText.empty());
        // The file is deleted, not cut to zero length.
        QVERIFY(!Exists(host.HistoryFilePath()));

        host.Session().SetTitle("C");
        host.Session().MainFrameAt(host.prefix + "http://c");
        // Compares the whole file: had the working copy kept A or B, they would be written back
        // along with the new line.
        QCOMPARE(ReadHistoryFile(host.HistoryFilePath()), std::string("C----http://c\r\n"));
        // An explicit refresh, since the test runs no event loop here that could deliver the
        // change.
        window.RefreshHistoryWindow();
        QVERIFY(window.List()->isVisible());
        QCOMPARE(Items(window.List()), (QList<Item>{{U("C"), U("视频地址：http://c")}}));
    }

    // A file that cannot be deleted keeps the history it holds, in the list and the working copy.
    void clearAllWhenTheFileStays() {
        TestHost host;
        PlaylistWindow playlist(nullptr);
        host.Attach(playlist);
        host.Session().SetEpisodeLines({"a----http://p/1"});
        host.historyText = "A----http://a\r\n";
        WriteBytes(host.HistoryFilePath(), host.historyText);
        HistoryWindow window(host, nullptr);
        host.Attach(window);
        window.OnHistoryButtonClicked();
        // Declared outside the inner block because scoped is given its address: ops has to outlive
        // it.
        FailingOps ops;
        ops.failAt = FailingOps::FailRemove;
        {
            ScopedOps scoped(&ops);
            window.ClearAll();
        }
        // The playlist is emptied although the deletion failed; the failure holds back only the
        // clearing of the history.
        QCOMPARE(playlist.List()->count(), 0);
        QCOMPARE(host.historyText, std::string("A----http://a\r\n"));
        QVERIFY(Exists(host.HistoryFilePath()));
        QVERIFY(window.List()->isVisible());
        QCOMPARE(window.List()->model()->rowCount(), 1);
    }

    void replayRecognisedPageRebuildsThePlaylist() {
        TestHost host;
        host.sites.m1905Domain = "1905.com";
        const std::string page = "https://www.1905.com/play/9.shtml";
        host.fetcher.pages[page] = k1905Page;
        PlaylistWindow playlist(nullptr);
        host.Attach(playlist);
        // Gives the playlist something to lose: the two lines expected below must replace it, not
        // follow it.
        host.Session().SetEpisodeLines({"old----http://old"});
        // Only the title needs converting. The address and the separator are ASCII, which has the
        // same bytes in both encodings.
        host.historyText = Utf8TextToAnsi("电影----") + page + "\r\nB----http://b\r\n";
        WriteBytes(host.HistoryFilePath(), host.historyText);
        HistoryWindow window(host, nullptr);
        host.Attach(window);
        window.OnHistoryButtonClicked();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // The user's click on the first item.
        const QRect first = window.List()->visualRect(window.List()->model()->index(0, 0));
        // visualRect() is in the viewport's coordinates, and the viewport is the widget that
        // receives clicks on items, so the event goes there and not to the list itself.
        QTest::mouseClick(window.List()->viewport(), Qt::LeftButton, {}, first.center());

        // The browser gets the address with the host's prefix, while the fetcher is asked for the
        // bare one, as the last check shows.
        QCOMPARE(host.loaded, std::vector<std::string>{host.prefix + page});
        QCOMPARE(host.title, Utf8TextToAnsi("电影"));
        QCOMPARE(host.tag, std::string("1"));
        QCOMPARE(host.Session().CurrentSite(), Utf8TextToAnsi("影视1905"));
        // One task and no title task beside it. The host runs tasks at once unless deferTasks is
        // set, so its results can be checked right after the click.
        QCOMPARE(host.taskKinds, std::vector<velmora::WorkKind>{velmora::WorkKind::Replay});
        QCOMPARE(host.Session().EpisodeLines(),
                 (std::vector<std::string>{
                     Utf8TextToAnsi("第1集----https://www.1905.com/play/1.shtml"),
                     Utf8TextToAnsi("第2集----https://www.1905.com/play/2.shtml")}));
        QCOMPARE(PlaylistTexts(playlist),
                 (QStringList{QString::fromUtf8("第1集"), QString::fromUtf8("第2集")}));
        QVERIFY(!window.isVisible());
        // No title is fetched for a replay.
        QCOMPARE(host.fetcher.requested, std::vector<std::string>{page});
    }

    void replayUnrecognisedPageKeepsThePlaylist() {
        TestHost host;
        PlaylistWindow playlist(nullptr);
        host.Attach(playlist);
        host.Session().SetEpisodeLines({"old----http://old"});
        host.historyText = "T----http://example.org/page\r\n";
        WriteBytes(host.HistoryFilePath(), host.historyText);
        HistoryWindow window(host, nullptr);
        host.Attach(window);
        window.OnHistoryButtonClicked();
        // Items are counted from 1, so this is the first row, which the model calls row 0.
        window.ReplayItem(1);
        QCOMPARE(host.loaded, std::vector<std::string>{host.prefix + "http://example.org/page"});
        QCOMPARE(host.title, std::string("T"));
        QCOMPARE(host.tag, std::string("1"));
        // With no site recognised no list is built: the page loads and the caption changes, but
        // the session's lines and the playlist stay.
        QVERIFY(host.taskKinds.empty());
        QVERIFY(host.Session().CurrentSite().empty());
        QCOMPARE(host.Session().EpisodeLines(), std::vector<std::string>{"old----http://old"});
        QCOMPARE(PlaylistTexts(playlist), QStringList{U("old")});
        // The window stays open here, while a replay that starts a build closes it.
        QVERIFY(window.isVisible());
    }

    // The history below has one line, so 1 is the only valid item; 0 and 2 are its neighbours on
    // either side.
    void replayOutOfRangeDoesNothing_data() {
        QTest::addColumn<int>("item");
        QTest::newRow("zero") << 0;
        QTest::newRow("past the end") << 2;
    }

    void replayOutOfRangeDoesNothing() {
        QFETCH(int, item);
        TestHost host;
        host.historyText = "T----http://a\r\n";
        WriteBytes(host.HistoryFilePath(), host.historyText);
        HistoryWindow window(host, nullptr);
        host.Attach(window);
        window.ReplayItem(item);
        QVERIFY(host.loaded.empty());
        QCOMPARE(host.tag, std::string("1"));
        QVERIFY(host.title.empty());
    }

    // The replay's playlist effects wait for the build; the window stays answering meanwhile.
    void replayAppliesEffectsWhenTheBuildEnds() {
        TestHost host;
        // Tasks are kept back until RunPending(), so the state while the build is under way can be
        // checked apart from the state after it.
        host.deferTasks = true;
        const std::string page = "https://www.1905.com/play/9.shtml";
        host.fetcher.pages[page] = k1905Page;
        PlaylistWindow playlist(nullptr);
        host.Attach(playlist);
        host.historyText = "T----" + page + "\r\n";
        WriteBytes(host.HistoryFilePath(), host.historyText);
        HistoryWindow window(host, nullptr);
        host.Attach(window);
        window.OnHistoryButtonClicked();
        window.ReplayItem(1);
        // The page is loaded within ReplayItem itself and does not wait for the build.
        QCOMPARE(host.loaded.size(), std::size_t(1));
        QVERIFY(window.isVisible());
        // No episodes were set before, so the two items found after RunPending() can only come
        // from the build.
        QCOMPARE(playlist.List()->count(), 0);
        host.RunPending();
        QCOMPARE(playlist.List()->count(), 2);
        QVERIFY(!window.isVisible());
    }

    // A replay is a page of its own: work pending for the page left is dropped, the stored title
    // is the caption before the page is asked for, and the list task knows the page it loaded
    // (its arrival is not the user leaving). An empty list is told in a notice.
    void replayOfAShow_data() {
        QTest::addColumn<bool>("listPage");
        QTest::addColumn<int>("items");
        QTest::addColumn<int>("notices");
        QTest::newRow("list built") << true << 2 << 0;
        // The fetcher is given no page for the address, so the build ends with an empty list and
        // one notice.
        QTest::newRow("site down") << false << 0 << 1;
    }

    void replayOfAShow() {
        QFETCH(bool, listPage);
        QFETCH(int, items);
        QFETCH(int, notices);
        TestHost host;
        host.sites.m1905Domain = "1905.com";
        const std::string page = "https://www.1905.com/play/9.shtml";
        if (listPage) {
            host.fetcher.pages[page] = k1905Page;
        }
        PlaylistWindow playlist(nullptr);
        host.Attach(playlist);
        host.historyText = "T----" + page + "\r\n";
        WriteBytes(host.HistoryFilePath(), host.historyText);
        HistoryWindow window(host, nullptr);
        host.Attach(window);
        window.OnHistoryButtonClicked();
        // Work still under way for the page on screen: a pick waiting for its title.
        host.deferTasks = true;
        host.fetcher.pages["http://p/e"] = "<title>E</title>";
        host.Session().SetEpisodeLines({"e----http://p/e"});
        // Picked while tasks are deferred, so its title task stays pending. Deferring is then
        // switched off, and the replay's own task runs at once while the pick's is still waiting.
        host.Session().Pick(1);
        host.deferTasks = false;

        window.ReplayItem(1);
        // The caption as it was when the latest page was loaded. The last entry is the replay's;
        // the pick loaded a page before it.
        QCOMPARE(host.titlesAtLoad.back(), std::string("T"));
        QCOMPARE(playlist.List()->count(), items);
        QCOMPARE(host.notices, notices);
        // Holds for both rows: the window closes when the build ends, even if it found nothing.
        QVERIFY(!window.isVisible());
        // The pick's title lands nowhere.
        host.RunPending();
        QCOMPARE(host.title, std::string("T"));
        // The replayed page, come back to, names its show again.
        host.Session().SetTitle("other");
        // The caption was just set to "other", so "T" can only come back by way of the page's
        // address.
        host.Session().MainFrameAt(host.prefix + page);
        QCOMPARE(host.title, std::string("T"));
    }

    void tenThousandEntries() {
        TestHost host;
        std::string text;
        // Counts down to give the file its newest-first order: 10000 on the top row and 1 on the
        // last, which is model row 9999.
        for (int i = 10000; i >= 1; --i) {
            text += Utf8TextToAnsi("剧集") + std::to_string(i) + "----https://v.qq.com/x/cover/" +
                    std::to_string(i) + ".html\r\n";
        }
        WriteBytes(host.HistoryFilePath(), text);
        host.historyText = text;
        HistoryWindow window(host, nullptr);
        host.Attach(window);
        window.OnHistoryButtonClicked();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.List()->model()->rowCount(), 10000);
        window.List()->scrollToBottom();
        QTest::qWait(10);
        const QModelIndex last = window.List()->model()->index(9999, 0);
        QCOMPARE(last.data().toString(), QString::fromUtf8("剧集1"));
        // The row's rectangle has to overlap the visible area, which shows that scrolling really
        // reached the end of the long list.
        QVERIFY(window.List()->viewport()->rect().intersects(window.List()->visualRect(last)));

        host.Session().SetTitle(Utf8TextToAnsi("新剧"));
        host.Session().MainFrameAt(host.prefix + "http://new");
        // The length is enough to show that one record was added and no old one cut off. In ANSI
        // text "新剧" takes 4 bytes, so the growth is 4 + 4 + 10 + 2 = 20 bytes.
        QCOMPARE(host.historyText.size(),
                 text.size() + Utf8TextToAnsi("新剧----http://new\r\n").size());
        window.RefreshHistoryWindow();
        QCOMPARE(window.List()->model()->rowCount(), 10001);
    }

    // The windows as a user sees them; set VELMORA_SCREENSHOT_DIR to keep the pictures.
    void screenshots() {
        TestHost host;
        host.historyText = Utf8TextToAnsi(
            "庆余年 第二季----https://v.qq.com/x/cover/mzc00200.html\r\n"
            "长安十二时辰----https://www.iqiyi.com/v_19rrk.html\r\n"
            "A very long title that certainly does not fit in the "
            "item----http://example.org/a\r\n");
        // The third title is made too long for its row, so the picture also shows how such a title
        // is drawn.
        WriteBytes(host.HistoryFilePath(), host.historyText);
        HistoryWindow window(host, nullptr);
        host.Attach(window);
        window.OnHistoryButtonClicked();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage history = window.grab().toImage();

        std::vector<std::string> lines;
        for (int i = 1; i <= 30; ++i) {
            lines.push_back(Utf8TextToAnsi("第") + std::to_string(i) +
                            Utf8TextToAnsi("集----http://p/") + std::to_string(i));
        }
        PlaylistWindow playlist(nullptr);
        // Filled directly, without a host or session, since only the look matters here.
        playlist.SetEpisodeLines(lines);
        playlist.show();
        QVERIFY(QTest::qWaitForWindowExposed(&playlist));
        const QImage collapsed = playlist.grab().toImage();
        playlist.Toggle();
        QTRY_VERIFY(playlist.IsExpanded());
        const QImage expanded = playlist.grab().toImage();

        // Unset, it merely skips the saving; the pixel checks below run either way. The folder has
        // to exist already, because QImage::save() does not create it.
        const QString dir = qEnvironmentVariable("VELMORA_SCREENSHOT_DIR");
        if (!dir.isEmpty()) {
            history.save(dir + QStringLiteral("/history_window.png"));
            collapsed.save(dir + QStringLiteral("/playlist_collapsed.png"));
            expanded.save(dir + QStringLiteral("/playlist_expanded.png"));
        }

        // The badge of the first item: the disc's colour at its centre, clear at its corner.
        const qreal ratio = history.devicePixelRatio();
        const QRect item = window.List()->visualRect(window.List()->model()->index(0, 0));
        // The item's rectangle is relative to the viewport, the picture to the window, so the
        // corner is mapped before it is used as a pixel position.
        const QPoint topLeft = window.List()->viewport()->mapTo(&window, item.topLeft());
        // Above the number, which is written in white over the disc's middle.
        const QPoint centre = (topLeft + QPoint(30, 14)) * ratio;
        // Compared exactly, so the point must lie inside the plain disc: on the number or on the
        // smoothed rim the colour would be a blend.
        QCOMPARE(history.pixelColor(centre).rgb(), QColor(46, 58, 78).rgb());
        QVERIFY(history.pixelColor((topLeft + QPoint(10, 10)) * ratio).rgb() !=
                QColor(46, 58, 78).rgb());
        QCOMPARE(collapsed.width(), qRound(32 * ratio));
        QCOMPARE(expanded.width(), qRound(132 * ratio));
        // The tab is drawn: dark, partly opaque pixels at its middle.
        const QColor tab = collapsed.pixelColor(QPoint(16, 261 + 5) * ratio);
        QVERIFY(tab.alpha() > 0);
    }
};

VELMORA_WINDOWS_TEST_MAIN(HistoryWindowTest)

#include "history_window_test.moc"
