// The history file (recording rule, atomic writes) and the history window (list, replay,
// clear-all, toggle).
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QTest>

#include <fstream>

#include "tests_main.h"
#include "text/encoding.h"
#include "text/gbk_text.h"
#include "windows/history_file.h"
#include "windows/history_window.h"
#include "windows/playlist_window.h"
#include "windows/test_host.h"

using velmora::HistoryWindow;
using velmora::PlaylistWindow;
using velmora::ReadHistoryFile;
using velmora::RecordResolverAddress;
using velmora::Utf8TextToAnsi;
using velmora::WriteHistoryFile;
using velmora::testing::TestHost;

using Lines = std::vector<std::string>;
// Test-data columns store their values as Qt meta types, so std::string and Lines have to be
// declared here, at global scope, before addColumn and QFETCH use them.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(Lines)

namespace {

// For literals in this source, which are UTF-8. History text itself is held in the encoding that
// Utf8TextToAnsi produces, so the two must not be mixed in a comparison.
QString U(const char* text) {
    return QString::fromUtf8(text);
}

// Binary mode keeps CR LF and bytes outside UTF-8 as given. The stream closes on return, so the
// code under test finds the full contents.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Follows symbolic links: a link whose target is gone counts as not existing, so the link itself
// has to be checked with lstat().
bool Exists(const std::string& path) {
    return QFile::exists(QString::fromStdString(path));
}

// Hidden is included so that a leftover temporary file is listed even if its name starts with a
// dot. Directories are not listed, nor are FIFOs and broken links, because QDir::System is not
// set.
QStringList DirEntries(const QTemporaryDir& dir) {
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Fails one chosen step of a write; a failed write step writes part of its bytes first.
class FailingOps : public velmora::HistoryFileOps {
public:
    enum Step { FailNothing, FailCreate, FailWrite, FailSync, FailClose, FailRename, FailRemove };
    // With FailNothing each step goes straight to the real operation.
    Step failAt = FailNothing;
    // A total over all Write calls on this object, not a limit per call. At 0 the first failing
    // write stores nothing.
    std::size_t bytesBeforeFailure = 0;
    std::size_t written = 0;

    // The real call is skipped on failure, so no file appears and the caller gets -1, as from a
    // failed open().
    int CreateNew(const std::string& path) override {
        return failAt == FailCreate ? -1 : HistoryFileOps::CreateNew(path);
    }
    // A failing write first succeeds in part. With bytesBeforeFailure at 20, a call for 54 bytes
    // is cut to 20 and reports 20; the next call finds written at 20 and returns -1. A caller that
    // takes a short write for success would be caught by this.
    long Write(int fd, const char* data, std::size_t size) override {
        if (failAt == FailWrite) {
            if (written >= bytesBeforeFailure) {
                return -1;
            }
            size = std::min(size, bytesBeforeFailure - written);
        }
        const long n = HistoryFileOps::Write(fd, data, size);
        // An error result must not be added: -1 converted to std::size_t would wrap the total.
        written += n > 0 ? static_cast<std::size_t>(n) : 0;
        return n;
    }
    bool Sync(int fd) override { return failAt != FailSync && HistoryFileOps::Sync(fd); }
    // The descriptor is really closed before the failure is reported, so a simulated close error
    // does not leak it.
    bool Close(int fd) override {
        const bool closed = HistoryFileOps::Close(fd);
        return failAt != FailClose && closed;
    }
    // On failure the real rename is not tried, so both names keep what they held.
    bool Rename(const std::string& from, const std::string& to) override {
        return failAt != FailRename && HistoryFileOps::Rename(from, to);
    }
    bool Remove(const std::string& path) override {
        return failAt != FailRemove && HistoryFileOps::Remove(path);
    }
};

// Installs ops for the length of a scope and puts the previous ones back. A failing QVERIFY
// returns from the test early, and the destructor restores them on that way out too. The ops
// object must outlive this one, so it is declared before it.
class ScopedOps {
public:
    explicit ScopedOps(velmora::HistoryFileOps* ops)
        : m_previous(velmora::SetHistoryFileOps(ops)) {}
    ~ScopedOps() { velmora::SetHistoryFileOps(m_previous); }

private:
    velmora::HistoryFileOps* m_previous;
};

struct Item {
    QString title;
    QString address;
    // QCOMPARE on two QList<Item> compares element by element with this operator, so title and
    // address both have to match.
    bool operator==(const Item&) const = default;
};

// Reads the model and not the painted rows, so it also works for a window that was never shown.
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

// QCOMPARE finds this by the type's namespace and frees the returned buffer. A mismatch then
// prints as "B | address" instead of without values.
char* toString(const Item& item) {
    return QTest::toString(item.title + QStringLiteral(" | ") + item.address);
}

// The texts in row order, as the list widget holds them. They are separate from
// state.episodeLines, which a clear-all leaves filled.
QStringList PlaylistTexts(PlaylistWindow& playlist) {
    QStringList texts;
    for (int i = 0; i < playlist.List()->count(); ++i) {
        texts.append(playlist.List()->item(i)->text());
    }
    return texts;
}

// The canned episode page for the replay tests. Its two links have no scheme and their labels are
// bare numbers; from them the tests expect full https addresses and the titles 第1集 and 第2集.
const char k1905Page[] =
    "<html><title>x</title><p class=\"dramaSeries\">"
    "<a class=\"on\"><a href=\"//www.1905.com/play/1.shtml\"><span>1</span></a>"
    "<a class=\"n\"><a href=\"//www.1905.com/play/2.shtml\"><span>2</span></a>"
    "</p><div class=\"adCons\"></div></html>";

}  // namespace

// Covers the functions behind the history without clicking through a window. Each test makes its
// own TestHost with its own temporary directory, so no test sees another's file.
class HistoryFileTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row records a run of titles with their resolver addresses, one after the other.
    void recordingRule_data() {
        // titles and pages run in parallel and need the same length: title i is recorded with page
        // i. expected is checked against both the working copy and the file.
        QTest::addColumn<std::string>("initial");
        QTest::addColumn<Lines>("titles");
        QTest::addColumn<Lines>("pages");
        QTest::addColumn<std::string>("expected");
        QTest::newRow("A B A keeps two lines, B first")
            << std::string() << Lines{"A", "B", "A"}
            << Lines{"http://a/1", "http://b/1", "http://a/2"}
            << std::string("B----http://b/1\r\nA----http://a/1\r\n");
        // A title counts as known when it occurs anywhere in the text, so AB is found inside ABC.
        QTest::newRow("AB after ABC is not recorded")
            << std::string() << Lines{"ABC", "AB"} << Lines{"http://a/1", "http://a/2"}
            << std::string("ABC----http://a/1\r\n");
        // The empty title has two outcomes. An empty history contains nothing, so the line is
        // added; in a history with text the empty title counts as found, so the next row adds
        // nothing.
        QTest::newRow("empty title on an empty history")
            << std::string() << Lines{""} << Lines{"http://a/1"}
            << std::string("----http://a/1\r\n");
        QTest::newRow("empty title on a history")
            << std::string("X----http://x\r\n") << Lines{""} << Lines{"http://a/1"}
            << std::string("X----http://x\r\n");
        QTest::newRow("title found inside an address")
            << std::string("X----http://site/show\r\n") << Lines{"show"} << Lines{"http://a/1"}
            << std::string("X----http://site/show\r\n");
        QTest::newRow("case matters")
            << std::string("abc----http://a\r\n") << Lines{"ABC"} << Lines{"http://b"}
            << std::string("ABC----http://b\r\nabc----http://a\r\n");
        // The separator is stored without any escaping. The window's row of the same kind shows
        // how such a line is read back: the title is cut at the first separator and the address is
        // the last part.
        QTest::newRow("title containing the separator")
            << std::string() << Lines{"X----Y"} << Lines{"http://a/1"}
            << std::string("X----Y----http://a/1\r\n");
        QTest::newRow("Chinese title")
            << std::string() << Lines{Utf8TextToAnsi("庆余年")}
            << Lines{"https://v.qq.com/x/cover/abc.html"}
            << Utf8TextToAnsi("庆余年----https://v.qq.com/x/cover/abc.html\r\n");
        // The second byte of one character and the first of the next are no title.
        const std::string chinese = Utf8TextToAnsi("中文");
        // The two characters take four bytes, and substr(1, 2) picks the middle two. A plain byte
        // search would find them at offset 1 and record nothing; matching by whole characters adds
        // the line.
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
        host.historyText = initial;
        for (std::size_t i = 0; i < titles.size(); ++i) {
            // The title is taken from the host and is not an argument, so it has to be set before
            // each call.
            host.title = titles[i];
            // Only an address that contains the resolver prefix records anything, so each page is
            // given one.
            RecordResolverAddress(host, host.prefix + pages[i]);
        }
        QCOMPARE(host.historyText, expected);
        // The file has to agree with the working copy after the last call, also when that call
        // added nothing.
        QCOMPARE(ReadHistoryFile(host.HistoryFilePath()), expected);
    }

    // The file is rewritten on every resolver address, also when nothing was added.
    void fileWrittenEvenWhenNothingAdded() {
        TestHost host;
        host.historyText = "A----http://a\r\n";
        host.title = "A";
        // With no file at the start, the one found afterwards can only have been written by the
        // call below, whose title is already in the text.
        QVERIFY(!Exists(host.HistoryFilePath()));
        RecordResolverAddress(host, host.prefix + "http://a");
        QCOMPARE(ReadHistoryFile(host.HistoryFilePath()), std::string("A----http://a\r\n"));
    }

    void otherAddressesRecordNothing_data() {
        QTest::addColumn<std::string>("address");
        QTest::newRow("plain page") << std::string("http://a/1");
        QTest::newRow("prefix in other case") << std::string("HTTP://RESOLVER.TEST/?url=http://a");
        QTest::newRow("empty") << std::string();
    }

    // Without the prefix not even the unchanged text is written out, unlike the repeated title in
    // fileWrittenEvenWhenNothingAdded.
    void otherAddressesRecordNothing() {
        QFETCH(std::string, address);
        TestHost host;
        host.title = "A";
        RecordResolverAddress(host, address);
        QVERIFY(host.historyText.empty());
        QVERIFY(!Exists(host.HistoryFilePath()));
    }

    // The prefix may occur anywhere; the page is what follows its last occurrence.
    void pageFollowsTheLastPrefix() {
        TestHost host;
        host.title = "T";
        RecordResolverAddress(host, "x" + host.prefix + host.prefix + "http://a/1");
        QCOMPARE(host.historyText, std::string("T----http://a/1\r\n"));
    }

    void writeKeepsExactBytes() {
        TestHost host;
        // The bytes ff 80 are put in to show that the text is written as raw bytes, with no
        // conversion that could replace or drop them.
        const std::string bytes = Utf8TextToAnsi("第一----http://a\r\n") + "\xff\x80" + "\r\n";
        // The old file has 46 bytes and the new text 22, so overwriting in place without cutting
        // the file would leave an old tail behind.
        WriteBytes(host.HistoryFilePath(), "old contents that are longer than the new ones");
        QVERIFY(WriteHistoryFile(host.HistoryFilePath(), bytes));
        QCOMPARE(ReadHistoryFile(host.HistoryFilePath()), bytes);
        // Empty text leaves an empty file, not a missing one. ReadHistoryFile returns an empty
        // string for both, so existence is checked separately.
        QVERIFY(WriteHistoryFile(host.HistoryFilePath(), std::string()));
        QVERIFY(Exists(host.HistoryFilePath()));
        QCOMPARE(ReadHistoryFile(host.HistoryFilePath()), std::string());
        // The listing holds the history alone: no temporary file is left after a successful write.
        QCOMPARE(DirEntries(host.dir), QStringList{U("cef_Anthology.pak")});
    }

    void writeKeepsThePermissions() {
        TestHost host;
        const QString path = QString::fromStdString(host.HistoryFilePath());
        WriteBytes(host.HistoryFilePath(), "A----a\r\n");
        // Owner-only access, 0600. A write replaces the file by renaming a new one over it, so the
        // mode has to be carried over or a private history could become readable to others.
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(WriteHistoryFile(host.HistoryFilePath(), "B----b\r\n"));
        struct stat info {};
        QCOMPARE(::stat(host.HistoryFilePath().c_str(), &info), 0);
        // st_mode also carries the file type, so the mask leaves only the permission bits.
        QCOMPARE(info.st_mode & 0777, 0600u);
        QCOMPARE(ReadHistoryFile(host.HistoryFilePath()), std::string("B----b\r\n"));
    }

    void interruptedWriteKeepsTheOldFile_data() {
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("bytes");
        // The step travels as an int column and is cast back to the enum in the test. bytes has a
        // meaning for FailWrite only.
        QTest::newRow("temporary file not created") << int(FailingOps::FailCreate) << 0;
        QTest::newRow("write fails at once") << int(FailingOps::FailWrite) << 0;
        // The text written first is 54 bytes long, so 20 stops it within the first old line.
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
            // The inner scope ends before the checks, so the failing operations are gone when the
            // last part of the test records for real.
            ScopedOps scoped(&ops);
            // Both ways in are tried under the failure: the plain write, which reports false, and
            // the recording call, which is judged below by what it leaves behind.
            QVERIFY(!WriteHistoryFile(host.HistoryFilePath(), "NEW----x\r\n" + old));
            RecordResolverAddress(host, host.prefix + "http://new");
        }
        QCOMPARE(ReadHistoryFile(host.HistoryFilePath()), old);
        // The working copy stays as it was when the write failed.
        QCOMPARE(host.historyText, old);
        // A temporary file that was already made has to be removed on the failure path too.
        QCOMPARE(DirEntries(host.dir), QStringList{U("cef_Anthology.pak")});
        // Shows that the half-way row did store some bytes. Otherwise it would be testing the same
        // thing as the row that fails at once.
        if (step == FailingOps::FailWrite && bytes > 0) {
            QVERIFY(ops.written > 0);
        }

        // With the disk working again the next address records as usual.
        RecordResolverAddress(host, host.prefix + "http://new");
        // This depends on the failed call not having kept the title: had NEW stayed in the working
        // copy, the rule would take it as known.
        QCOMPARE(host.historyText, "NEW----http://new\r\n" + old);
        QCOMPARE(ReadHistoryFile(host.HistoryFilePath()), host.historyText);
    }

    // The window's lines, held as places in one text, split as every other line list is.
    void historyLinesSplitLikeLineLists() {
        // SplitLines is the reference here; the texts vary the ending, blank lines, lone CR or LF,
        // and a NUL. The last one is built with a length, since a plain const char* would end at
        // the NUL and leave just "nul".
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
            // Sizes are compared first, and a mismatch ends the test, so the index below stays in
            // range for both.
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
        // The kind names how the test builds the obstacle. In all four cases something exists at
        // the path, which is what sets them apart from a missing file.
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
            // The superuser bypasses permission bits, so mode 000 would not make the file
            // unreadable and the row would prove nothing.
            if (::geteuid() == 0) {
                QSKIP("root reads a file of any mode");
            }
            WriteBytes(path, old);
            QCOMPARE(::chmod(path.c_str(), 0), 0);
        } else if (kind == U("loop")) {
            // The target is the link's own file name. A relative target is resolved from the
            // link's directory, so the link points to itself and opening it fails.
            QCOMPARE(::symlink("cef_Anthology.pak", path.c_str()), 0);
        } else if (kind == U("fifo")) {
            QCOMPARE(::mkfifo(path.c_str(), 0600), 0);
        } else {
            QVERIFY(QDir().mkdir(QString::fromStdString(path)));
        }
        struct stat before {};
        // lstat() looks at the entry itself. stat() would follow the looping link and fail.
        QCOMPARE(::lstat(path.c_str(), &before), 0);

        // A FIFO with no writer would hold an ordinary open() for ever.
        const velmora::HistoryFileText read = velmora::ReadHistory(path);
        // ReadHistory reports the reason beside the text. The text alone is empty here and could
        // not be told from an empty history.
        QCOMPARE(read.status, velmora::HistoryReadStatus::Unreadable);
        QCOMPARE(read.text, std::string());
        // The probe has to give the same answer as the full read.
        QCOMPARE(velmora::ProbeHistoryFile(path), velmora::HistoryReadStatus::Unreadable);

        host.title = "NEW";
        RecordResolverAddress(host, host.prefix + "http://new");
        // The entry is refused in memory as well, so the working copy does not run ahead of a file
        // that was left alone.
        QCOMPARE(host.historyText, std::string());
        struct stat after {};
        QCOMPARE(::lstat(path.c_str(), &after), 0);
        // A file renamed over the path would bring another inode. The mode compared next includes
        // the type bits, so a link stays a link and a FIFO stays a FIFO.
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_mode, before.st_mode);
        // Filtered by name because the rest of the listing differs from kind to kind: the
        // directory, for one, is not in it.
        QCOMPARE(DirEntries(host.dir).filter(U(".tmp.")), QStringList());
        if (kind == U("mode 000")) {
            // Read access has to come back before the old contents can be compared.
            QCOMPARE(::chmod(path.c_str(), 0600), 0);
            QCOMPARE(ReadHistoryFile(path), old);
        }

        // The window says so instead of showing an empty history.
        HistoryWindow window(host, nullptr);
        // isHidden() tells whether the widget itself was hidden. isVisible() would be false for
        // every child here, since the window is never shown.
        QVERIFY(!window.UnreadableLabel()->isHidden());
        // As plain text the message is shown literally, with no markup read into it.
        QCOMPARE(window.UnreadableLabel()->textFormat(), Qt::PlainText);
        QVERIFY(window.List()->isHidden());
    }

    void readableHistoryShowsNoComplaint() {
        TestHost host;
        // A file that does not exist is an empty history and not an unreadable one.
        HistoryWindow missing(host, nullptr);
        QVERIFY(missing.UnreadableLabel()->isHidden());
        WriteBytes(host.HistoryFilePath(), "A----http://a\r\n");
        host.historyText = "A----http://a\r\n";
        HistoryWindow present(host, nullptr);
        QVERIFY(present.UnreadableLabel()->isHidden());
        QCOMPARE(present.List()->model()->rowCount(), 1);
    }

    // Two running copies, each with the working copy it read at its start: neither loses the
    // other's entry, and the rule still holds on what the file holds now.
    void twoCopiesKeepEachOthersEntries() {
        TestHost first;
        TestHost second;
        // Both copies record into the first host's file; the second host only supplies a separate
        // working copy.
        const std::string path = first.HistoryFilePath();
        // A copy takes over the written text only when the write succeeded, so its working copy
        // never holds something the file lacks.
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
        // The result still has A below B, so the entry was put in front of what the file holds and
        // not of the caller's empty text.
        QVERIFY(record(second, "B", "http://b"));  // second's working copy is still empty
        QCOMPARE(ReadHistoryFile(path), std::string("B----http://b\r\nA----http://a\r\n"));
        QVERIFY(record(first, "C", "http://c"));
        QCOMPARE(ReadHistoryFile(path),
                 std::string("C----http://c\r\nB----http://b\r\nA----http://a\r\n"));
        // B is in the file: recorded again by the first copy it adds nothing and does not move.
        QVERIFY(record(first, "B", "http://b2"));
        QCOMPARE(ReadHistoryFile(path),
                 std::string("C----http://c\r\nB----http://b\r\nA----http://a\r\n"));
        // The first copy now knows the line that the second one wrote, since written returns the
        // file's full new text.
        QCOMPARE(first.historyText, ReadHistoryFile(path));
    }

    // Copies recording at the same moment, as separate processes: every entry arrives once.
    void concurrentCopiesLoseNothing() {
        TestHost host;
        const std::string path = host.HistoryFilePath();
        // Six processes with 25 entries each give the 150 lines counted at the end.
        constexpr int kCopies = 6;
        constexpr int kEach = 25;
        std::vector<pid_t> children;
        for (int copy = 0; copy < kCopies; ++copy) {
            const pid_t pid = ::fork();
            QVERIFY(pid >= 0);
            // The child must not return into the test run. It leaves through _exit(), which skips
            // destructors, so it does not remove the temporary directory the others are still
            // using.
            if (pid == 0) {
                int failures = 0;
                for (int i = 0; i < kEach; ++i) {
                    // The closing bar ends the number. Without it show-0-1 would be part of
                    // show-0-10, and the rule matches titles as parts of the text.
                    const std::string title =
                        "show-" + std::to_string(copy) + "-" + std::to_string(i) + "|";
                    std::string written;
                    // Each call passes an empty working copy, so earlier entries can survive only
                    // by being read from the file again.
                    failures += velmora::RecordInHistoryFile(path, std::string(), title,
                                                             "http://p/" + title, written)
                                    ? 0
                                    : 1;
                }
                ::_exit(failures == 0 ? 0 : 1);
            }
            children.push_back(pid);
        }
        for (pid_t pid : children) {
            int status = 0;
            QCOMPARE(::waitpid(pid, &status, 0), pid);
            // Exit status 0 means that all 25 calls of that child succeeded; a child ended by a
            // signal fails the first condition.
            QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        const std::string text = ReadHistoryFile(path);
        for (int copy = 0; copy < kCopies; ++copy) {
            for (int i = 0; i < kEach; ++i) {
                const std::string title =
                    "show-" + std::to_string(copy) + "-" + std::to_string(i) + "|";
                const std::string line = title + "----http://p/" + title + "\r\n";
                // Found once, and not again when searching from the next byte: neither lost nor
                // doubled.
                const std::size_t at = text.find(line);
                QVERIFY2(at != std::string::npos, title.c_str());
                QVERIFY2(text.find(line, at + 1) == std::string::npos, title.c_str());
            }
        }
        // The count rules out stray or torn lines, which the searches above would not notice.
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
        // Two pairs make a chain: the history points to l2, and l2 to data/h.pak.
        QTest::newRow("link to a link")
            << QStringList{U("cef_Anthology.pak"), U("l2"), U("l2"), U("data/h.pak")}
            << U("data/h.pak") << true;
        // The link dangles at first, so the write has to create the file it names instead of
        // replacing the link.
        QTest::newRow("link to a file not made yet")
            << QStringList{U("cef_Anthology.pak"), U("data/h.pak")} << U("data/h.pak") << false;
        // @ stands for the temporary directory, whose path is not known until the test has made
        // its host.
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
        // Steps through the flat list two at a time, link name first and target second.
        for (int i = 0; i + 1 < links.size(); i += 2) {
            QString target = links[i + 1];
            target.replace(U("@"), dir);
            // Relative targets are resolved from the directory that holds the link, which is dir
            // for all of them.
            QCOMPARE(::symlink(target.toLocal8Bit().constData(),
                               (dir + U("/") + links[i]).toLocal8Bit().constData()),
                     0);
        }
        const std::string real = (dir + U("/") + file).toStdString();
        const std::string old = "OLD----http://old\r\n";
        if (existing) {
            WriteBytes(real, old);
            host.historyText = old;
        }
        host.title = "NEW";
        RecordResolverAddress(host, host.prefix + "http://new");
        const std::string expected = "NEW----http://new\r\n" + (existing ? old : std::string());
        QCOMPARE(host.historyText, expected);
        // Read once by the real path and once through the link: both have to lead to the same
        // bytes.
        QCOMPARE(ReadHistoryFile(real), expected);
        QCOMPARE(ReadHistoryFile(host.HistoryFilePath()), expected);
        struct stat info {};
        QCOMPARE(::lstat(host.HistoryFilePath().c_str(), &info), 0);
        // A rename onto the link's own path would have left a regular file here.
        QVERIFY(S_ISLNK(info.st_mode));

        QVERIFY(velmora::DeleteHistoryFile(host.HistoryFilePath()));
        // Clearing leaves the link in place with nothing behind it, which is the state the row
        // "link to a file not made yet" starts from.
        QCOMPARE(::lstat(host.HistoryFilePath().c_str(), &info), 0);
        QVERIFY(S_ISLNK(info.st_mode));
        QVERIFY(!Exists(real));
    }

    void unreadableGivesEmpty() {
        TestHost host;
        // The plain reader gives an empty string both for a missing file and, in the next check,
        // for a directory.
        QCOMPARE(ReadHistoryFile(host.HistoryFilePath()), std::string());
        QCOMPARE(ReadHistoryFile(host.dir.path().toStdString()), std::string());
        // The parent directory is missing. The write reports false and does not create it.
        QVERIFY(!WriteHistoryFile(host.dir.path().toStdString() + "/missing/cef_Anthology.pak",
                                  "A----a\r\n"));
        // Deleting a history that is not there counts as success: the wanted state is already
        // reached.
        QVERIFY(velmora::DeleteHistoryFile(host.HistoryFilePath()));
    }
};

// Covers the list, the toggle, clear-all and replay. The windows have no parent; tests that click,
// or that look at positions on screen, show the window and wait for it to be exposed first.
class HistoryWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void listFollowsTheFile_data() {
        QTest::addColumn<std::string>("file");
        QTest::addColumn<QList<Item>>("items");
        // The address role holds this label and the address as one string, so an item without an
        // address still carries the bare label.
        const QString addr = QString::fromUtf8("视频地址：");
        // The list keeps the order of the file, newest first.
        QTest::newRow("two lines")
            << std::string("B----http://b\r\nA----http://a\r\n")
            << QList<Item>{{U("B"), addr + U("http://b")}, {U("A"), addr + U("http://a")}};
        QTest::newRow("no final CR LF")
            << std::string("B----http://b\r\nA----http://a")
            << QList<Item>{{U("B"), addr + U("http://b")}, {U("A"), addr + U("http://a")}};
        // Each blank line becomes an item of its own. Items and lines therefore stay in step,
        // which matters because a replay picks its line by item number.
        QTest::newRow("blank lines inside")
            << std::string("B----http://b\r\n\r\n\r\nA----http://a\r\n")
            << QList<Item>{{U("B"), addr + U("http://b")},
                           {U(""), addr},
                           {U(""), addr},
                           {U("A"), addr + U("http://a")}};
        // The title ends at the first separator and the address is the last part; Y between them
        // is not shown.
        QTest::newRow("title containing the separator")
            << std::string("X----Y----http://p\r\n") << QList<Item>{{U("X"), addr + U("http://p")}};
        QTest::newRow("Chinese title")
            << Utf8TextToAnsi("庆余年----http://q\r\n")
            << QList<Item>{{QString::fromUtf8("庆余年"), addr + U("http://q")}};
        // A line that cannot be split gives an empty title and not "junk".
        QTest::newRow("line without separator")
            << std::string("junk\r\n") << QList<Item>{{U(""), addr}};
    }

    void listFollowsTheFile() {
        QFETCH(std::string, file);
        QFETCH(QList<Item>, items);
        TestHost host;
        WriteBytes(host.HistoryFilePath(), file);
        // The working copy only has to be non-empty for the list to appear. What the list shows
        // comes from the file.
        host.historyText = "anything";
        HistoryWindow window(host, nullptr);
        QCOMPARE(Items(window.List()), items);
        // The lines kept for replay match the items one for one.
        QCOMPARE(static_cast<int>(host.state.historyLines.size()), items.size());
        QVERIFY(!window.List()->isHidden());
        QVERIFY(!window.ClearAllLabel()->isHidden());
    }

    // An empty working copy hides the list and the label and leaves the items as they were.
    void emptyHistoryHidesTheList() {
        TestHost host;
        WriteBytes(host.HistoryFilePath(), "A----http://a\r\n");
        host.historyText = "A----http://a\r\n";
        HistoryWindow window(host, nullptr);
        QCOMPARE(window.List()->model()->rowCount(), 1);
        host.historyText.clear();
        // The file grows to two lines, yet the count below stays at 1: with an empty working copy
        // the refresh hides the list without filling it again.
        WriteBytes(host.HistoryFilePath(), "A----http://a\r\nB----http://b\r\n");
        window.RefreshHistoryWindow();
        QVERIFY(window.List()->isHidden());
        QVERIFY(window.ClearAllLabel()->isHidden());
        QCOMPARE(window.List()->model()->rowCount(), 1);
    }

    void namesAndPlaces() {
        TestHost host;
        HistoryWindow window(host, nullptr);
        QCOMPARE(window.objectName(), QString::fromUtf8("追剧"));
        QCOMPARE(window.windowTitle(), QString::fromUtf8("追剧"));
        QCOMPARE(window.geometry(), QRect(50, 50, 350, 463));
        QCOMPARE(window.List()->objectName(), QString::fromUtf8("图标列表框EX1"));
        // The list sits in the middle: 15 + 320 = 335, which leaves 15 of the window's 350.
        QCOMPARE(window.List()->geometry(), QRect(15, 88, 320, 320));
        QCOMPARE(window.ClearAllLabel()->objectName(), QString::fromUtf8("标签EX3"));
        QCOMPARE(window.ClearAllLabel()->text(), QString::fromUtf8("全部清空"));
        // Centred as well: 140 + 70 = 210, which leaves 140 on the right.
        QCOMPARE(window.ClearAllLabel()->geometry(), QRect(140, 424, 70, 24));
    }

    void toggleButton() {
        TestHost host;
        host.historyText = "A----http://a\r\n";
        WriteBytes(host.HistoryFilePath(), host.historyText);
        HistoryWindow window(host, nullptr);
        QVERIFY(!window.isVisible());
        window.OnHistoryButtonClicked();
        // The tag says what the button does next: "1" means the window is closed and a click opens
        // it, "2" that it is open.
        QCOMPARE(host.tag, std::string("2"));
        QVERIFY(window.isVisible());
        // Shown means refreshed: a line written meanwhile appears.
        WriteBytes(host.HistoryFilePath(), "B----http://b\r\nA----http://a\r\n");
        window.OnHistoryButtonClicked();
        QCOMPARE(host.tag, std::string("1"));
        QVERIFY(!window.isVisible());
        // Opening reads the file again, so both lines are listed although the window was built
        // when there was one.
        window.OnHistoryButtonClicked();
        QCOMPARE(window.List()->model()->rowCount(), 2);
        // A tag that is neither value is treated like an open window: the click hides it and sets
        // the tag back to "1".
        host.tag = "anything";
        window.OnHistoryButtonClicked();
        QVERIFY(!window.isVisible());
        QCOMPARE(host.tag, std::string("1"));
    }

    void clearAllEmptiesEverything() {
        TestHost host;
        PlaylistWindow playlist(host, nullptr);
        host.playlist = &playlist;
        host.state.episodeLines = {"a----http://p/1", "b----http://p/2"};
        playlist.FillFromEpisodeLines();
        host.historyText = "A----http://a\r\nB----http://b\r\n";
        WriteBytes(host.HistoryFilePath(), host.historyText);
        HistoryWindow window(host, nullptr);
        window.OnHistoryButtonClicked();
        // The click below needs a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.List()->isVisible());

        QTest::mouseClick(window.ClearAllLabel(), Qt::LeftButton);
        QVERIFY(!window.List()->isVisible());
        QVERIFY(!window.ClearAllLabel()->isVisible());
        // Only the playlist's items go; the two episode lines behind them stay in the state.
        QCOMPARE(playlist.List()->count(), 0);
        QCOMPARE(host.state.episodeLines.size(), std::size_t(2));
        QVERIFY(host.historyText.empty());
        QVERIFY(!Exists(host.HistoryFilePath()));

        // Recording after a clear shows that the old entries are gone from memory and disk alike:
        // if either still held A or B, the new file would have more than one line.
        host.title = "C";
        RecordResolverAddress(host, host.prefix + "http://c");
        QCOMPARE(ReadHistoryFile(host.HistoryFilePath()), std::string("C----http://c\r\n"));
        window.RefreshHistoryWindow();
        QVERIFY(window.List()->isVisible());
        QCOMPARE(Items(window.List()), (QList<Item>{{U("C"), U("视频地址：http://c")}}));
    }

    // A file that cannot be deleted keeps the history it holds, in the list and the working copy.
    void clearAllWhenTheFileStays() {
        TestHost host;
        PlaylistWindow playlist(host, nullptr);
        host.playlist = &playlist;
        host.state.episodeLines = {"a----http://p/1"};
        playlist.FillFromEpisodeLines();
        host.historyText = "A----http://a\r\n";
        WriteBytes(host.HistoryFilePath(), host.historyText);
        HistoryWindow window(host, nullptr);
        window.OnHistoryButtonClicked();
        FailingOps ops;
        ops.failAt = FailingOps::FailRemove;
        {
            ScopedOps scoped(&ops);
            // Called directly and not by a click, so that the failing remove is in force for this
            // call alone.
            window.ClearAll();
        }
        // The playlist is emptied even though the history could not be deleted. The two do not
        // depend on each other.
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
        // The test fetcher answers this address with the canned page.
        host.fetcher.pages[page] = k1905Page;
        PlaylistWindow playlist(host, nullptr);
        host.playlist = &playlist;
        host.state.episodeLines = {"old----http://old"};
        playlist.FillFromEpisodeLines();
        // The title is in the history's own encoding, and the page is plain ASCII, which is the
        // same in both.
        host.historyText = Utf8TextToAnsi("电影----") + page + "\r\nB----http://b\r\n";
        WriteBytes(host.HistoryFilePath(), host.historyText);
        HistoryWindow window(host, nullptr);
        window.OnHistoryButtonClicked();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // The user's click on the first item.
        const QRect first = window.List()->visualRect(window.List()->model()->index(0, 0));
        // visualRect() is in viewport coordinates, so the click goes to the viewport and not to
        // the list around it.
        QTest::mouseClick(window.List()->viewport(), Qt::LeftButton, {}, first.center());

        // The stored line holds the bare page, and the replay puts the resolver prefix in front of
        // it again.
        QCOMPARE(host.loaded, std::vector<std::string>{host.prefix + page});
        QCOMPARE(host.title, Utf8TextToAnsi("电影"));
        QCOMPARE(host.tag, std::string("1"));
        QCOMPARE(host.state.currentSite, Utf8TextToAnsi("影视1905"));
        // Exactly one background task is started, and it is the one that builds the episode list.
        QCOMPARE(host.taskKinds, std::vector<velmora::ShellHost::TaskKind>{
                                     velmora::ShellHost::TaskKind::EpisodeList});
        QCOMPARE(host.state.episodeLines,
                 (std::vector<std::string>{
                     Utf8TextToAnsi("第1集----https://www.1905.com/play/1.shtml"),
                     Utf8TextToAnsi("第2集----https://www.1905.com/play/2.shtml")}));
        QCOMPARE(PlaylistTexts(playlist),
                 (QStringList{QString::fromUtf8("第1集"), QString::fromUtf8("第2集")}));
        // The window closes once the playlist has been rebuilt; for a page that is not recognised
        // it stays open.
        QVERIFY(!window.isVisible());
        // No title is fetched for a replay.
        QCOMPARE(host.fetcher.requested, std::vector<std::string>{page});
    }

    void replayUnrecognisedPageKeepsThePlaylist() {
        TestHost host;
        PlaylistWindow playlist(host, nullptr);
        host.playlist = &playlist;
        host.state.currentSite = "before";
        host.state.episodeLines = {"old----http://old"};
        playlist.FillFromEpisodeLines();
        host.historyText = "T----http://example.org/page\r\n";
        WriteBytes(host.HistoryFilePath(), host.historyText);
        HistoryWindow window(host, nullptr);
        window.OnHistoryButtonClicked();
        // Items are numbered from 1, so this is the first line.
        window.ReplayItem(1);
        QCOMPARE(host.loaded, std::vector<std::string>{host.prefix + "http://example.org/page"});
        QCOMPARE(host.title, std::string("T"));
        QCOMPARE(host.tag, std::string("1"));
        // No site matched, so no task runs, and the current site, the episode lines and the
        // playlist keep their values.
        QVERIFY(host.taskKinds.empty());
        QCOMPARE(host.state.currentSite, std::string("before"));
        QCOMPARE(host.state.episodeLines, std::vector<std::string>{"old----http://old"});
        QCOMPARE(PlaylistTexts(playlist), QStringList{U("old")});
        // The tag is back at "1" here although the window is still open.
        QVERIFY(window.isVisible());
    }

    void replayOutOfRangeDoesNothing_data() {
        QTest::addColumn<int>("item");
        // The history has one line and numbering starts at 1, so 0 and 2 are the nearest numbers
        // outside the range.
        QTest::newRow("zero") << 0;
        QTest::newRow("past the end") << 2;
    }

    void replayOutOfRangeDoesNothing() {
        QFETCH(int, item);
        TestHost host;
        host.historyText = "T----http://a\r\n";
        WriteBytes(host.HistoryFilePath(), host.historyText);
        HistoryWindow window(host, nullptr);
        window.ReplayItem(item);
        QVERIFY(host.loaded.empty());
        QCOMPARE(host.tag, std::string("1"));
        QVERIFY(host.title.empty());
    }

    // The replay's playlist effects wait for the build; the window stays answering meanwhile.
    void replayAppliesEffectsWhenTheBuildEnds() {
        TestHost host;
        // Tasks are held back until RunPending(), which splits the replay into what happens at
        // once and what follows the build.
        host.deferTasks = true;
        const std::string page = "https://www.1905.com/play/9.shtml";
        host.fetcher.pages[page] = k1905Page;
        PlaylistWindow playlist(host, nullptr);
        host.playlist = &playlist;
        host.historyText = "T----" + page + "\r\n";
        WriteBytes(host.HistoryFilePath(), host.historyText);
        HistoryWindow window(host, nullptr);
        window.OnHistoryButtonClicked();
        window.ReplayItem(1);
        // The page is asked for at once, while the playlist is still empty and the window still
        // open.
        QCOMPARE(host.loaded.size(), std::size_t(1));
        QVERIFY(window.isVisible());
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
        // The fetcher has no page for the address, so the list comes out empty: no items and one
        // notice.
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
        PlaylistWindow playlist(host, nullptr);
        host.playlist = &playlist;
        host.historyText = "T----" + page + "\r\n";
        WriteBytes(host.HistoryFilePath(), host.historyText);
        HistoryWindow window(host, nullptr);
        window.OnHistoryButtonClicked();

        window.ReplayItem(1);
        QCOMPARE(host.drops, 1);
        // The host notes its title at the moment of loading. T here means that the title was set
        // before the load and not after it.
        QCOMPARE(host.titlesAtLoad, std::vector<std::string>{"T"});
        // The title is remembered under the full resolver address, prefix included, because that
        // is the address that gets loaded.
        QCOMPARE(host.rememberedTitles[host.prefix + page], std::string("T"));
        QCOMPARE(host.taskAddresses, std::vector<std::string>{host.prefix + page});
        QCOMPARE(playlist.List()->count(), items);
        QCOMPARE(host.notices, notices);
        // Holds for both rows: the window closes even when the list turned out empty.
        QVERIFY(!window.isVisible());
    }

    void tenThousandEntries() {
        TestHost host;
        std::string text;
        // Counts down so that the file is newest first, which puts entry 1 on the last line.
        for (int i = 10000; i >= 1; --i) {
            text += Utf8TextToAnsi("剧集") + std::to_string(i) + "----https://v.qq.com/x/cover/" +
                    std::to_string(i) + ".html\r\n";
        }
        WriteBytes(host.HistoryFilePath(), text);
        host.historyText = text;
        HistoryWindow window(host, nullptr);
        window.OnHistoryButtonClicked();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.List()->model()->rowCount(), 10000);
        window.List()->scrollToBottom();
        // Gives the event loop a moment to carry out the layout and the scrolling before positions
        // are read.
        QTest::qWait(10);
        // Rows start at 0, so the last of 10000 is row 9999.
        const QModelIndex last = window.List()->model()->index(9999, 0);
        QCOMPARE(last.data().toString(), QString::fromUtf8("剧集1"));
        QVERIFY(window.List()->viewport()->rect().intersects(window.List()->visualRect(last)));

        host.title = Utf8TextToAnsi("新剧");
        RecordResolverAddress(host, host.prefix + "http://new");
        // The text has to grow by exactly the one new line.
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
        WriteBytes(host.HistoryFilePath(), host.historyText);
        HistoryWindow window(host, nullptr);
        window.OnHistoryButtonClicked();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage history = window.grab().toImage();

        host.state.episodeLines.clear();
        for (int i = 1; i <= 30; ++i) {
            host.state.episodeLines.push_back(Utf8TextToAnsi("第") + std::to_string(i) +
                                              Utf8TextToAnsi("集----http://p/") +
                                              std::to_string(i));
        }
        PlaylistWindow playlist(host, nullptr);
        playlist.FillFromEpisodeLines();
        playlist.show();
        QVERIFY(QTest::qWaitForWindowExposed(&playlist));
        const QImage collapsed = playlist.grab().toImage();
        playlist.Toggle();
        // The window may not be expanded yet when Toggle() returns, so the state is polled until
        // it is.
        QTRY_VERIFY(playlist.IsExpanded());
        const QImage expanded = playlist.grab().toImage();

        const QString dir = qEnvironmentVariable("VELMORA_SCREENSHOT_DIR");
        // With the variable unset the string is empty and nothing is saved; the pixel checks below
        // run either way.
        if (!dir.isEmpty()) {
            history.save(dir + QStringLiteral("/history_window.png"));
            collapsed.save(dir + QStringLiteral("/playlist_collapsed.png"));
            expanded.save(dir + QStringLiteral("/playlist_expanded.png"));
        }

        // The badge of the first item: the disc's colour at its centre, clear at its corner.
        const qreal ratio = history.devicePixelRatio();
        const QRect item = window.List()->visualRect(window.List()->model()->index(0, 0));
        // The picture shows the whole window, so a position in the viewport has to be mapped to
        // the window first.
        const QPoint topLeft = window.List()->viewport()->mapTo(&window, item.topLeft());
        // Above the number, which is written in white over the disc's middle.
        const QPoint centre = (topLeft + QPoint(30, 14)) * ratio;
        QCOMPARE(history.pixelColor(centre).rgb(), QColor(46, 58, 78).rgb());
        QVERIFY(history.pixelColor((topLeft + QPoint(10, 10)) * ratio).rgb() !=
                QColor(46, 58, 78).rgb());
        // The collapsed window is 32 logical pixels wide and the expanded one 132. At a ratio of 2
        // the pictures measure 64 and 264.
        QCOMPARE(collapsed.width(), qRound(32 * ratio));
        QCOMPARE(expanded.width(), qRound(132 * ratio));
        // The tab is drawn: dark, partly opaque pixels at its middle.
        const QColor tab = collapsed.pixelColor(QPoint(16, 261 + 5) * ratio);
        QVERIFY(tab.alpha() > 0);
    }
};

// Both classes use Q_OBJECT and are defined in a .cpp, so the moc code is included below, after
// their definitions.
VELMORA_REGISTER_TEST(HistoryFileTest)
VELMORA_REGISTER_TEST(HistoryWindowTest)
#include "history_test.moc"
