// The history file: its recording rule and its atomic writes.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QTest>

#include "episodes/episodes.h"
#include "history_test_support.h"
#include "text/encoding.h"
#include "text/gbk_text.h"
#include "windows/history_file.h"
#include "windows/history_window.h"
#include "windows/test_host.h"
#include "windows_test_main.h"

using velmora::HistoryWindow;
using velmora::ReadHistoryFile;
using velmora::RecordResolverAddress;
using velmora::Utf8TextToAnsi;
using velmora::WriteHistoryFile;
using velmora::testing::Exists;
using velmora::testing::FailingOps;
using velmora::testing::ScopedOps;
using velmora::testing::TestHost;
using velmora::testing::U;
using velmora::testing::WriteBytes;

namespace {

// Hidden files are listed so that a leftover file with a leading dot would show up too.
// Directories are left out.
QStringList DirEntries(const QTemporaryDir& dir) {
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

}  // namespace

// Qt Test runs each slot once per row of its `_data` partner. Each slot builds its own TestHost,
// so the directory, the working copy (`historyText`) and the file start afresh. Most tests go
// through RecordResolverAddress and then compare the working copy with the file, which must agree
// after a successful write.
class HistoryFileTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row records a run of titles with their resolver addresses, one after the other.
    void recordingRule_data() {
        // `titles` and `pages` are matched by index, so both lists in a row need the same length.
        QTest::addColumn<std::string>("initial");
        QTest::addColumn<Lines>("titles");
        QTest::addColumn<Lines>("pages");
        QTest::addColumn<std::string>("expected");
        QTest::newRow("A B A keeps two lines, B first")
            << std::string() << Lines{"A", "B", "A"}
            << Lines{"http://a/1", "http://b/1", "http://a/2"}
            << std::string("B----http://b/1\r\nA----http://a/1\r\n");
        // A title counts as known when it occurs anywhere in the text, not just as a whole title:
        // "AB" is found inside "ABC".
        QTest::newRow("AB after ABC is not recorded")
            << std::string() << Lines{"ABC", "AB"} << Lines{"http://a/1", "http://a/2"}
            << std::string("ABC----http://a/1\r\n");
        // A show without a title leaves no row, and blocks no later show, titled or not.
        QTest::newRow("empty title on an empty history")
            << std::string() << Lines{""} << Lines{"http://a/1"} << std::string();
        QTest::newRow("empty title on a history")
            << std::string("X----http://x\r\n") << Lines{""} << Lines{"http://a/1"}
            << std::string("X----http://x\r\n");
        // " \r\n\t" folds to an empty title, so it is treated just like "".
        QTest::newRow("untitled shows, then a titled one")
            << std::string() << Lines{"", " \r\n\t", "B", ""}
            << Lines{"http://a/1", "http://a/2", "http://b/1", "http://a/3"}
            << std::string("B----http://b/1\r\n");
        QTest::newRow("an old untitled row blocks nothing")
            << std::string("----http://old\r\n") << Lines{"", "B"}
            << Lines{"http://a/1", "http://b/1"}
            << std::string("B----http://b/1\r\n----http://old\r\n");
        // A title is one line: its line breaks never start entries of the page's choosing, and
        // the entry's address stays the page's own (the text after the last separator).
        QTest::newRow("title with line breaks forges no entry")
            << std::string("X----http://x\r\n")
            << Lines{"\r\n  Show\r\nForged----http://elsewhere/x\r\n\n"} << Lines{"http://a/1"}
            << std::string("Show Forged----http://elsewhere/x----http://a/1\r\nX----http://x\r\n");
        // The tab becomes one space, and the run \x01, \x7f, space becomes one space as well. The
        // space in the literal also ends the hex escape; without it the C would be read as another
        // hex digit.
        QTest::newRow("tabs and control characters fold to spaces")
            << std::string() << Lines{"A\tB\x01\x7f C"} << Lines{"http://a/1"}
            << std::string("A B C----http://a/1\r\n");
        // Folding comes before the search: "A\nB" is looked up as "A B" and found.
        QTest::newRow("folded title found in the history")
            << std::string("A B----http://a\r\n") << Lines{"A\nB"} << Lines{"http://b"}
            << std::string("A B----http://a\r\n");
        // A line break in the address drops the whole entry, whereas one in the title is folded
        // away.
        QTest::newRow("page with a line break")
            << std::string() << Lines{"A"} << Lines{"http://a/1\r\nB----http://elsewhere"}
            << std::string();
        // The search covers addresses too, so "show" is taken as known although no entry has that
        // title.
        QTest::newRow("title found inside an address")
            << std::string("X----http://site/show\r\n") << Lines{"show"} << Lines{"http://a/1"}
            << std::string("X----http://site/show\r\n");
        QTest::newRow("case matters")
            << std::string("abc----http://a\r\n") << Lines{"ABC"} << Lines{"http://b"}
            << std::string("ABC----http://b\r\nabc----http://a\r\n");
        // The separator is allowed in a title because the address is read from after the last
        // "----".
        QTest::newRow("title containing the separator")
            << std::string() << Lines{"X----Y"} << Lines{"http://a/1"}
            << std::string("X----Y----http://a/1\r\n");
        QTest::newRow("Chinese title")
            << std::string() << Lines{Utf8TextToAnsi("庆余年")}
            << Lines{"https://v.qq.com/x/cover/abc.html"}
            << Utf8TextToAnsi("庆余年----https://v.qq.com/x/cover/abc.html\r\n");
        // The second byte of one character and the first of the next are no title.
        const std::string chinese = Utf8TextToAnsi("中文");
        // `substr(1, 2)` takes the last byte of the first character and the first byte of the
        // second. A plain byte search would find it at offset 1 and record nothing; the expected
        // text has it as a new entry, so the search must step by whole characters.
        QTest::newRow("no match across character boundaries")
            << chinese + "----http://a\r\n"
            << Lines{chinese.substr(1, 2)} << Lines{"http://b"}
            << chinese.substr(1, 2) + "----http://b\r\n" + chinese + "----http://a\r\n";
    }

    void recordingRule() {
        QFETCH(std::string, initial);
        QFETCH(Lines, titles);
        QFETCH(Lines, pages);
        QFETCH(std::string, expected);
        TestHost host;
        // No file exists yet, so the first recording builds on this working copy. Once there is a
        // file, its contents are the base.
        host.historyText = initial;
        for (std::size_t i = 0; i < titles.size(); ++i) {
            host.title = titles[i];
            // Each recording sees what the earlier ones left behind, which is how a repeated title
            // within one row gets noticed.
            RecordResolverAddress(host, host.prefix + pages[i]);
        }
        QCOMPARE(host.historyText, expected);
        // An empty `expected` also matches a file that was never made, because ReadHistoryFile
        // gives an empty text for a missing file.
        QCOMPARE(ReadHistoryFile(host.HistoryFilePath()), expected);
    }

    // A page whose title holds line breaks and a line of its own making, from the page to the
    // file: one entry, leading to the page that was played.
    void pageTitleForgesNoEntry() {
        const std::string page =
            "<html><head><title>\r\nShow\r\nForged----http://elsewhere/x\r\n</title></head>"
            "<body></body></html>";
        TestHost host;
        host.historyText = "X----http://x\r\n";
        host.title = velmora::ShowTitleFromPage(page, "");
        RecordResolverAddress(host, host.prefix + "http://site/show.html");
        const std::string written = ReadHistoryFile(host.HistoryFilePath());
        QCOMPARE(written, host.historyText);
        const std::vector<std::string> lines = velmora::SplitLines(written);
        // Two lines prove that the title was folded: one for the new entry and one for X. A
        // surviving line break would have made "Forged" a line of its own.
        QCOMPARE(lines.size(), std::size_t{2});
        QCOMPARE(velmora::TextRightOf(lines[0], "----"), std::string("http://site/show.html"));
        QCOMPARE(lines[1], std::string("X----http://x"));
    }

    // The file is rewritten on every resolver address, also when nothing was added.
    void fileWrittenEvenWhenNothingAdded() {
        TestHost host;
        host.historyText = "A----http://a\r\n";
        host.title = "A";
        // Makes sure that the file read below can come only from the recording, not from the
        // setup.
        QVERIFY(!Exists(host.HistoryFilePath()));
        RecordResolverAddress(host, host.prefix + "http://a");
        QCOMPARE(ReadHistoryFile(host.HistoryFilePath()), std::string("A----http://a\r\n"));
    }

    void otherAddressesRecordNothing_data() {
        QTest::addColumn<std::string>("address");
        QTest::newRow("plain page") << std::string("http://a/1");
        // The prefix is compared with case, so this spelling counts as an ordinary address.
        QTest::newRow("prefix in other case") << std::string("HTTP://RESOLVER.TEST/?url=http://a");
        QTest::newRow("empty") << std::string();
    }

    void otherAddressesRecordNothing() {
        QFETCH(std::string, address);
        TestHost host;
        host.title = "A";
        RecordResolverAddress(host, address);
        QVERIFY(host.historyText.empty());
        // An ordinary address does not touch the disk at all, unlike a known title, which still
        // rewrites the file.
        QVERIFY(!Exists(host.HistoryFilePath()));
    }

    // The prefix may occur anywhere; the page is what follows its last occurrence.
    void pageFollowsTheLastPrefix() {
        TestHost host;
        host.title = "T";
        // Splitting at the first prefix would leave the second one at the front of the recorded
        // page.
        RecordResolverAddress(host, "x" + host.prefix + host.prefix + "http://a/1");
        QCOMPARE(host.historyText, std::string("T----http://a/1\r\n"));
    }

    void writeKeepsExactBytes() {
        TestHost host;
        // The bytes 0xff 0x80 would not survive a conversion through Unicode text unchanged, so
        // they show that the contents are written and read as raw bytes.
        const std::string bytes = Utf8TextToAnsi("第一----http://a\r\n") + "\xff\x80" + "\r\n";
        // The longer old contents would leave a tail behind if the new text were written over them
        // without truncation.
        WriteBytes(host.HistoryFilePath(), "old contents that are longer than the new ones");
        QVERIFY(WriteHistoryFile(host.HistoryFilePath(), bytes));
        QCOMPARE(ReadHistoryFile(host.HistoryFilePath()), bytes);
        // Writing an empty text leaves an empty file in place; removing the file is the job of
        // DeleteHistoryFile.
        QVERIFY(WriteHistoryFile(host.HistoryFilePath(), std::string()));
        QVERIFY(Exists(host.HistoryFilePath()));
        QCOMPARE(ReadHistoryFile(host.HistoryFilePath()), std::string());
        // The history file is the only entry, so no temporary file is left over from either write.
        QCOMPARE(DirEntries(host.dir), QStringList{U("cef_Anthology.pak")});
    }

    void writeKeepsThePermissions() {
        TestHost host;
        const QString path = QString::fromStdString(host.HistoryFilePath());
        WriteBytes(host.HistoryFilePath(), "A----a\r\n");
        // A write puts a new file in the place of the old one by renaming, so the mode has to be
        // carried over. Otherwise a history private to its owner could become readable by others
        // after the next recording.
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(WriteHistoryFile(host.HistoryFilePath(), "B----b\r\n"));
        struct stat info {};
        QCOMPARE(::stat(host.HistoryFilePath().c_str(), &info), 0);
        // The mask drops the file type bits of `st_mode` and leaves the permissions.
        QCOMPARE(info.st_mode & 0777, 0600u);
        QCOMPARE(ReadHistoryFile(host.HistoryFilePath()), std::string("B----b\r\n"));
    }

    void interruptedWriteKeepsTheOldFile_data() {
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("bytes");
        QTest::newRow("temporary file not created") << int(FailingOps::FailCreate) << 0;
        QTest::newRow("write fails at once") << int(FailingOps::FailWrite) << 0;
        // 20 bytes fall inside both texts written below: the direct write is 10 + 44 = 54 bytes
        // long and the recorded one 19 + 44 = 63. Zero would fail before anything reached the
        // temporary file.
        QTest::newRow("write fails half-way") << int(FailingOps::FailWrite) << 20;
        QTest::newRow("sync fails") << int(FailingOps::FailSync) << 0;
        QTest::newRow("close fails") << int(FailingOps::FailClose) << 0;
        QTest::newRow("rename fails") << int(FailingOps::FailRename) << 0;
    }

    void interruptedWriteKeepsTheOldFile() {
        QFETCH(int, step);
        QFETCH(int, bytes);
        TestHost host;
        const std::string old = "OLD----http://old/1\r\nOLDER----http://old/2\r\n";
        WriteBytes(host.HistoryFilePath(), old);
        host.historyText = old;
        host.title = "NEW";

        FailingOps ops;
        ops.failAt = static_cast<FailingOps::Step>(step);
        ops.bytesBeforeFailure = static_cast<std::size_t>(bytes);
        {
            // The failing operations apply only within this block; the last part of the test needs
            // the real ones back. `ops` is declared outside so that its counters can still be read
            // afterwards.
            ScopedOps scoped(&ops);
            // The direct write must report the failure. The recording after it gives no result
            // here, so its failure is judged by the file and the working copy.
            QVERIFY(!WriteHistoryFile(host.HistoryFilePath(), "NEW----x\r\n" + old));
            RecordResolverAddress(host, host.prefix + "http://new");
        }
        QCOMPARE(ReadHistoryFile(host.HistoryFilePath()), old);
        // The working copy stays as it was when the write failed.
        QCOMPARE(host.historyText, old);
        // The temporary file is cleaned up whichever step failed, including a rename that fails
        // after the file is complete.
        QCOMPARE(DirEntries(host.dir), QStringList{U("cef_Anthology.pak")});
        // Guards the half-way row itself: if nothing had been written, it would merely repeat the
        // "fails at once" case.
        if (step == FailingOps::FailWrite && bytes > 0) {
            QVERIFY(ops.written > 0);
        }

        // With the disk working again the next address records as usual.
        RecordResolverAddress(host, host.prefix + "http://new");
        QCOMPARE(host.historyText, "NEW----http://new\r\n" + old);
        QCOMPARE(ReadHistoryFile(host.HistoryFilePath()), host.historyText);
    }

    // The window's lines, held as places in one text, split as every other line list is.
    void historyLinesSplitLikeLineLists() {
        // The cases cover empty lines, a missing last break, and CR or LF on their own. The text
        // with a NUL is built with an explicit length, since a plain C string would end at the
        // NUL.
        const std::vector<std::string> texts = {
            "",
            "\r\n",
            "A----a\r\n",
            "A----a",
            "A----a\r\nB----b",
            "A----a\r\n\r\nB----b\r\n",
            "\r\n\r\nA",
            "lone\rcr\nlf\r\n",
            "A\r",
            std::string("nul\0byte\r\n", 11),
        };
        for (const std::string& text : texts) {
            const velmora::HistoryLines lines(text);
            const std::vector<std::string> expected = velmora::SplitLines(text);
            // QCOMPARE leaves the test on a mismatch, so the loop below never indexes past the end
            // of `lines`.
            QCOMPARE(lines.size(), expected.size());
            QCOMPARE(lines.empty(), expected.empty());
            for (std::size_t i = 0; i < expected.size(); ++i) {
                QCOMPARE(std::string(lines[i]), expected[i]);
            }
        }
    }

    // Something at the history's place that cannot be read: the start sees an empty history, and
    // no later write may replace what is there with a one-entry file.
    void unreadableHistoryIsKept_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("no read permission") << U("mode 000");
        QTest::newRow("symbolic link loop") << U("loop");
        QTest::newRow("FIFO") << U("fifo");
        QTest::newRow("directory") << U("dir");
    }

    void unreadableHistoryIsKept() {
        QFETCH(QString, kind);
        TestHost host;
        const std::string path = host.HistoryFilePath();
        const std::string old = "OLD----http://old\r\n";
        if (kind == U("mode 000")) {
            // The skip comes before anything is created: root ignores mode 000, so the file would
            // be readable and the case would prove nothing.
            if (::geteuid() == 0) {
                QSKIP("root reads a file of any mode");
            }
            WriteBytes(path, old);
            QCOMPARE(::chmod(path.c_str(), 0), 0);
        } else if (kind == U("loop")) {
            // The link's target is its own name in the same directory, so following it never
            // reaches a file and opening it fails.
            QCOMPARE(::symlink("cef_Anthology.pak", path.c_str()), 0);
        } else if (kind == U("fifo")) {
            QCOMPARE(::mkfifo(path.c_str(), 0600), 0);
        } else {
            QVERIFY(QDir().mkdir(QString::fromStdString(path)));
        }
        struct stat before {};
        // lstat describes the entry itself. stat would follow the link and fail on the loop.
        QCOMPARE(::lstat(path.c_str(), &before), 0);

        // A FIFO with no writer would hold an ordinary open() for ever.
        const velmora::HistoryFileText read = velmora::ReadHistory(path);
        QCOMPARE(read.status, velmora::HistoryReadStatus::Unreadable);
        QCOMPARE(read.text, std::string());
        // The probe has to agree with the full read, or a caller that only probes would take the
        // history for an empty one.
        QCOMPARE(velmora::ProbeHistoryFile(path), velmora::HistoryReadStatus::Unreadable);

        host.title = "NEW";
        RecordResolverAddress(host, host.prefix + "http://new");
        QCOMPARE(host.historyText, std::string());
        struct stat after {};
        QCOMPARE(::lstat(path.c_str(), &after), 0);
        // A replacement by rename would bring a new inode even if the name and type looked the
        // same. The mode check below also catches changed permissions.
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_mode, before.st_mode);
        // Looks only for temporary names, because what else the directory lists depends on the
        // kind of obstacle.
        QCOMPARE(DirEntries(host.dir).filter(U(".tmp.")), QStringList());
        if (kind == U("mode 000")) {
            // The test must give itself read permission again before it can check that the old
            // contents are intact.
            QCOMPARE(::chmod(path.c_str(), 0600), 0);
            QCOMPARE(ReadHistoryFile(path), old);
        }

        // The window says so instead of showing an empty history.
        HistoryWindow window(host, nullptr);
        // The window is never shown, so isVisible() would be false for every child. isHidden()
        // tells whether the widget itself was hidden.
        QVERIFY(!window.UnreadableLabel()->isHidden());
        // Plain text keeps the label from interpreting anything in its message as markup.
        QCOMPARE(window.UnreadableLabel()->textFormat(), Qt::PlainText);
        QVERIFY(window.List()->isHidden());
    }

    void readableHistoryShowsNoComplaint() {
        TestHost host;
        // A missing file is the normal state before the first recording and must not be reported
        // as unreadable.
        HistoryWindow missing(host, nullptr);
        QVERIFY(missing.UnreadableLabel()->isHidden());
        WriteBytes(host.HistoryFilePath(), "A----http://a\r\n");
        // The test sets the working copy as well as the file, since writing the file directly does
        // not update the host.
        host.historyText = "A----http://a\r\n";
        HistoryWindow present(host, nullptr);
        QVERIFY(present.UnreadableLabel()->isHidden());
        QCOMPARE(present.List()->model()->rowCount(), 1);
    }

    // Two running copies, each with the working copy it read at its start: neither loses the
    // other's entry, and the rule still holds on what the file holds now.
    void twoCopiesKeepEachOthersEntries() {
        TestHost first;
        // Only the working copy of `second` is used; both copies record to the path of `first`.
        TestHost second;
        const std::string path = first.HistoryFilePath();
        // Does what a running copy does: it passes its own, possibly outdated text and takes over
        // `written` only on success, so a failed write leaves the working copy alone.
        auto record = [&path](TestHost& copy, const std::string& title, const std::string& page) {
            std::string written;
            const bool ok =
                velmora::RecordInHistoryFile(path, copy.historyText, title, page, written);
            if (ok) {
                copy.historyText = written;
            }
            return ok;
        };
        QVERIFY(record(first, "A", "http://a"));
        QVERIFY(record(second, "B", "http://b"));  // second's working copy is still empty
        QCOMPARE(ReadHistoryFile(path), std::string("B----http://b\r\nA----http://a\r\n"));
        // `first` knows only A at this point. B survives because the new text is built on what the
        // file holds now, not on the working copy.
        QVERIFY(record(first, "C", "http://c"));
        QCOMPARE(ReadHistoryFile(path),
                 std::string("C----http://c\r\nB----http://b\r\nA----http://a\r\n"));
        // B is in the file: recorded again by the first copy it adds nothing and does not move.
        QVERIFY(record(first, "B", "http://b2"));
        QCOMPARE(ReadHistoryFile(path),
                 std::string("C----http://c\r\nB----http://b\r\nA----http://a\r\n"));
        // The working copy catches up with the file even though the last recording added nothing.
        QCOMPARE(first.historyText, ReadHistoryFile(path));
    }

    // Copies recording at the same moment, as separate processes: every entry arrives once.
    void concurrentCopiesLoseNothing() {
        TestHost host;
        const std::string path = host.HistoryFilePath();
        constexpr int kCopies = 6;
        constexpr int kEach = 25;
        std::vector<pid_t> children;
        for (int copy = 0; copy < kCopies; ++copy) {
            // Separate processes share no memory, so the copies can be kept apart only by means
            // that work across processes, not by an in-process mutex.
            const pid_t pid = ::fork();
            QVERIFY(pid >= 0);
            if (pid == 0) {
                int failures = 0;
                for (int i = 0; i < kEach; ++i) {
                    // The closing "|" keeps titles from containing one another. Without it
                    // "show-1-1" would be found inside "show-1-10" and wrongly taken as known.
                    const std::string title =
                        "show-" + std::to_string(copy) + "-" + std::to_string(i) + "|";
                    std::string written;
                    // The working copy passed in is always empty, so every earlier entry in the
                    // result must have come from the file. An entry lost between one copy's read
                    // and its write would be missing at the end.
                    failures += velmora::RecordInHistoryFile(path, std::string(), title,
                                                             "http://p/" + title, written)
                                    ? 0
                                    : 1;
                }
                ::_exit(failures == 0 ? 0 : 1);
            }
            children.push_back(pid);
        }
        // Waits for all children before the file is read. The exit status has a meaning only after
        // a normal exit, so WIFEXITED is tested first; a child that crashed fails here too.
        for (pid_t pid : children) {
            int status = 0;
            QCOMPARE(::waitpid(pid, &status, 0), pid);
            QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        const std::string text = ReadHistoryFile(path);
        for (int copy = 0; copy < kCopies; ++copy) {
            for (int i = 0; i < kEach; ++i) {
                const std::string title =
                    "show-" + std::to_string(copy) + "-" + std::to_string(i) + "|";
                const std::string line = title + "----http://p/" + title + "\r\n";
                const std::size_t at = text.find(line);
                // The first search proves that the entry arrived, and the second, starting one
                // byte further on, that it arrived only once.
                QVERIFY2(at != std::string::npos, title.c_str());
                QVERIFY2(text.find(line, at + 1) == std::string::npos, title.c_str());
            }
        }
        // 6 copies with 25 entries each make 150 lines. Together with the checks above, this rules
        // out torn or stray lines.
        QCOMPARE(velmora::SplitLines(text).size(), std::size_t(kCopies * kEach));
        QCOMPARE(DirEntries(host.dir), QStringList{U("cef_Anthology.pak")});
    }

    // A history that is a symbolic link stays one: the file it names is what is replaced, and
    // clearing removes that file, not the link.
    void linkedHistoryKeepsTheLink_data() {
        QTest::addColumn<QStringList>("links");  // link name -> target, in pairs
        QTest::addColumn<QString>("file");       // where the text lands, relative to the dir
        QTest::addColumn<bool>("existing");
        QTest::newRow("relative link")
            << QStringList{U("cef_Anthology.pak"), U("data/h.pak")} << U("data/h.pak") << true;
        // Read in pairs: the history points to l2, and l2 points to data/h.pak. Stopping after the
        // first step would replace l2 with a file.
        QTest::newRow("link to a link")
            << QStringList{U("cef_Anthology.pak"), U("l2"), U("l2"), U("data/h.pak")}
            << U("data/h.pak") << true;
        // The link dangles at first, so recording has to create the file at its target rather than
        // at the link's place.
        QTest::newRow("link to a file not made yet")
            << QStringList{U("cef_Anthology.pak"), U("data/h.pak")} << U("data/h.pak") << false;
        // "@" stands for the test directory, whose path is not known until the host exists.
        QTest::newRow("absolute link")
            << QStringList{U("cef_Anthology.pak"), U("@/data/h.pak")} << U("data/h.pak") << true;
    }

    void linkedHistoryKeepsTheLink() {
        QFETCH(QStringList, links);
        QFETCH(QString, file);
        QFETCH(bool, existing);
        TestHost host;
        const QString dir = host.dir.path();
        QVERIFY(QDir(dir).mkpath(U("data")));
        // Steps through the flat list two at a time; `i + 1` keeps an odd last element from being
        // used without a target.
        for (int i = 0; i + 1 < links.size(); i += 2) {
            QString target = links[i + 1];
            target.replace(U("@"), dir);
            // A relative target is resolved from the directory that holds the link, not from the
            // process's working directory, so it can be passed on unchanged.
            QCOMPARE(::symlink(target.toLocal8Bit().constData(),
                               (dir + U("/") + links[i]).toLocal8Bit().constData()),
                     0);
        }
        const std::string real = (dir + U("/") + file).toStdString();
        const std::string old = "OLD----http://old\r\n";
        // Without an existing file the working copy stays empty too, and the result is the new
        // entry alone.
        if (existing) {
            WriteBytes(real, old);
            host.historyText = old;
        }
        host.title = "NEW";
        RecordResolverAddress(host, host.prefix + "http://new");
        const std::string expected = "NEW----http://new\r\n" + (existing ? old : std::string());
        QCOMPARE(host.historyText, expected);
        QCOMPARE(ReadHistoryFile(real), expected);
        // Reading through the link must give the same text as reading the real file, which shows
        // that the link still leads there.
        QCOMPARE(ReadHistoryFile(host.HistoryFilePath()), expected);
        struct stat info {};
        QCOMPARE(::lstat(host.HistoryFilePath().c_str(), &info), 0);
        QVERIFY(S_ISLNK(info.st_mode));

        QVERIFY(velmora::DeleteHistoryFile(host.HistoryFilePath()));
        // The link must outlive the deletion even though it now dangles; lstat still succeeds
        // because it does not follow it.
        QCOMPARE(::lstat(host.HistoryFilePath().c_str(), &info), 0);
        QVERIFY(S_ISLNK(info.st_mode));
        QVERIFY(!Exists(real));
    }

    void unreadableGivesEmpty() {
        TestHost host;
        QCOMPARE(ReadHistoryFile(host.HistoryFilePath()), std::string());
        // A directory cannot be read as a file and gives an empty text, the same as a missing one.
        // ReadHistoryFile alone cannot tell the cases apart; ReadHistory also returns a status.
        QCOMPARE(ReadHistoryFile(host.dir.path().toStdString()), std::string());
        // Writing does not create missing parent directories; it reports failure.
        QVERIFY(!WriteHistoryFile(host.dir.path().toStdString() + "/missing/cef_Anthology.pak",
                                  "A----a\r\n"));
        // Deleting a history that is not there counts as success, since the wanted state already
        // holds.
        QVERIFY(velmora::DeleteHistoryFile(host.HistoryFilePath()));
    }
};

// The Q_OBJECT class is defined in a .cpp file, so its moc output is included below, where the
// class is already complete.
VELMORA_WINDOWS_TEST_MAIN(HistoryFileTest)

#include "history_file_test.moc"
