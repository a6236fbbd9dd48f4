// The shell's side of the history: what the shell holds goes to the file, the history text follows
// the file, and the history window tells an unreadable file from an empty one.
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QLabel>
#include <QListView>
#include <QTest>

#include "history/history_file.h"
#include "history_test_support.h"
#include "windows/history_window.h"
#include "windows/test_host.h"
#include "windows_test_main.h"

using velmora::HistoryWindow;
using velmora::ReadHistoryFile;
using velmora::testing::Exists;
using velmora::testing::FailingOps;
using velmora::testing::ScopedOps;
using velmora::testing::TestHost;
using velmora::testing::U;
using velmora::testing::WriteBytes;

class HistoryRecordingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The caption's title, the prefix and the history text come from the shell; the text it keeps
    // is what the file holds, and it is left alone when the address is no resolver address or the
    // write failed.
    void recordsWhatTheShellHolds_data() {
        QTest::addColumn<std::string>("initial");
        QTest::addColumn<std::string>("address");  // after the host's prefix unless it has one
        QTest::addColumn<bool>("failWrite");
        QTest::addColumn<std::string>("expected");
        QTest::addColumn<bool>("fileWritten");
        QTest::newRow("new title")
            << std::string("B----http://b\r\n") << std::string("http://a") << false
            << std::string("T----http://a\r\nB----http://b\r\n") << true;
        QTest::newRow("known title, file still written")
            << std::string("T----http://t\r\n") << std::string("http://a") << false
            << std::string("T----http://t\r\n") << true;
        QTest::newRow("not a resolver address")
            << std::string("B----http://b\r\n") << std::string("!http://a") << false
            << std::string("B----http://b\r\n") << false;
        QTest::newRow("write fails") << std::string("B----http://b\r\n") << std::string("http://a")
                                     << true << std::string("B----http://b\r\n") << false;
    }

    void recordsWhatTheShellHolds() {
        QFETCH(std::string, initial);
        QFETCH(std::string, address);
        QFETCH(bool, failWrite);
        QFETCH(std::string, expected);
        QFETCH(bool, fileWritten);
        TestHost host;
        host.historyText = initial;
        host.Session().SetTitle("T");
        FailingOps ops;
        ops.failAt = failWrite ? FailingOps::FailRename : FailingOps::FailNothing;
        {
            ScopedOps scoped(&ops);
            host.Session().MainFrameAt(address.front() == '!' ? address.substr(1)
                                                              : host.prefix + address);
        }
        QCOMPARE(host.historyText, expected);
        QCOMPARE(Exists(host.HistoryFilePath()), fileWritten);
        if (fileWritten) {
            QCOMPARE(ReadHistoryFile(host.HistoryFilePath()), expected);
        }
    }

    // Something at the history's place that cannot be read: the history text stays empty, and the
    // window says so instead of showing an empty history.
    void unreadableHistoryShows_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("no read permission") << U("mode 000");
        QTest::newRow("symbolic link loop") << U("loop");
        QTest::newRow("FIFO") << U("fifo");
        QTest::newRow("directory") << U("dir");
    }

    void unreadableHistoryShows() {
        QFETCH(QString, kind);
        TestHost host;
        const std::string path = host.HistoryFilePath();
        if (kind == U("mode 000")) {
            if (::geteuid() == 0) {
                QSKIP("root reads a file of any mode");
            }
            WriteBytes(path, "OLD----http://old\r\n");
            QCOMPARE(::chmod(path.c_str(), 0), 0);
        } else if (kind == U("loop")) {
            QCOMPARE(::symlink("cef_Anthology.pak", path.c_str()), 0);
        } else if (kind == U("fifo")) {
            QCOMPARE(::mkfifo(path.c_str(), 0600), 0);
        } else {
            QVERIFY(QDir().mkdir(QString::fromStdString(path)));
        }

        host.Session().SetTitle("NEW");
        host.Session().MainFrameAt(host.prefix + "http://new");
        QCOMPARE(host.historyText, std::string());

        HistoryWindow window(host, nullptr);
        QVERIFY(!window.UnreadableLabel()->isHidden());
        QCOMPARE(window.UnreadableLabel()->textFormat(), Qt::PlainText);
        QVERIFY(window.List()->isHidden());
        if (kind == U("mode 000")) {
            QCOMPARE(::chmod(path.c_str(), 0600), 0);
        }
    }

    void readableHistoryShowsNoComplaint() {
        TestHost host;
        HistoryWindow missing(host, nullptr);
        QVERIFY(missing.UnreadableLabel()->isHidden());
        WriteBytes(host.HistoryFilePath(), "A----http://a\r\n");
        host.historyText = "A----http://a\r\n";
        HistoryWindow present(host, nullptr);
        QVERIFY(present.UnreadableLabel()->isHidden());
        QCOMPARE(present.List()->model()->rowCount(), 1);
    }
};

VELMORA_WINDOWS_TEST_MAIN(HistoryRecordingTest)

#include "history_recording_test.moc"
