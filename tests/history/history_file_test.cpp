// The history file: its recording rule and its atomic writes.
#include "history/history_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "episodes/episodes.h"
#include "history/failing_history_ops.h"
#include "history/history_lines.h"
#include "text/encoding.h"
#include "text/gbk_text.h"

namespace velmora {
namespace {

using Lines = std::vector<std::string>;
using testing::FailingOps;
using testing::ScopedOps;

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

bool Exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// A private folder for one history file, with what the program holds beside it: the resolver
// prefix, the caption's title and the history text. Record() is the shell's step on a new
// address: the history text becomes what the file holds once the record succeeded.
class HistoryCopy {
public:
    HistoryCopy() {
        char pattern[] = "/tmp/velmora-history-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        dir = made ? made : "";
    }
    ~HistoryCopy() {
        // A test may leave a file without permissions behind; the folder goes whatever it holds.
        std::error_code error;
        std::filesystem::permissions(HistoryFilePath(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, error);
        std::filesystem::remove_all(dir, error);
    }
    HistoryCopy(const HistoryCopy&) = delete;
    HistoryCopy& operator=(const HistoryCopy&) = delete;

    std::string HistoryFilePath() const { return dir + "/cef_Anthology.pak"; }

    void Record(const std::string& address) {
        if (const auto written =
                RecordResolvedShow(HistoryFilePath(), historyText, prefix, title, address)) {
            historyText = *written;
        }
    }

    // The names in the folder, links and special files included.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string dir;
    std::string prefix = "http://resolver.test/?url=";
    std::string title;
    std::string historyText;
};

const std::vector<std::string> kOnlyTheHistory = {"cef_Anthology.pak"};

// Each row records a run of titles with their resolver addresses, one after the other.
TEST(HistoryFile, RecordingRule) {
    struct Row {
        const char* name;
        std::string initial;
        Lines titles;
        Lines pages;
        std::string expected;
    };
    // The second byte of one character and the first of the next are no title.
    const std::string chinese = Utf8TextToAnsi("中文");
    const std::vector<Row> rows = {
        {"A B A keeps two lines, B first",
         "",
         {"A", "B", "A"},
         {"http://a/1", "http://b/1", "http://a/2"},
         "B----http://b/1\r\nA----http://a/1\r\n"},
        {"AB after ABC is not recorded",
         "",
         {"ABC", "AB"},
         {"http://a/1", "http://a/2"},
         "ABC----http://a/1\r\n"},
        // A show without a title leaves no row, and blocks no later show, titled or not.
        {"empty title on an empty history", "", {""}, {"http://a/1"}, ""},
        {"empty title on a history",
         "X----http://x\r\n",
         {""},
         {"http://a/1"},
         "X----http://x\r\n"},
        {"untitled shows, then a titled one",
         "",
         {"", " \r\n\t", "B", ""},
         {"http://a/1", "http://a/2", "http://b/1", "http://a/3"},
         "B----http://b/1\r\n"},
        {"an old untitled row blocks nothing",
         "----http://old\r\n",
         {"", "B"},
         {"http://a/1", "http://b/1"},
         "B----http://b/1\r\n----http://old\r\n"},
        // A title is one line: its line breaks never start entries of the page's choosing, and
        // the entry's address stays the page's own (the text after the last separator).
        {"title with line breaks forges no entry",
         "X----http://x\r\n",
         {"\r\n  Show\r\nForged----http://elsewhere/x\r\n\n"},
         {"http://a/1"},
         "Show Forged----http://elsewhere/x----http://a/1\r\nX----http://x\r\n"},
        {"tabs and control characters fold to spaces",
         "",
         {"A\tB\x01\x7f C"},
         {"http://a/1"},
         "A B C----http://a/1\r\n"},
        {"folded title found in the history",
         "A B----http://a\r\n",
         {"A\nB"},
         {"http://b"},
         "A B----http://a\r\n"},
        {"page with a line break", "", {"A"}, {"http://a/1\r\nB----http://elsewhere"}, ""},
        {"title found inside an address",
         "X----http://site/show\r\n",
         {"show"},
         {"http://a/1"},
         "X----http://site/show\r\n"},
        {"case matters",
         "abc----http://a\r\n",
         {"ABC"},
         {"http://b"},
         "ABC----http://b\r\nabc----http://a\r\n"},
        {"title containing the separator",
         "",
         {"X----Y"},
         {"http://a/1"},
         "X----Y----http://a/1\r\n"},
        {"Chinese title",
         "",
         {Utf8TextToAnsi("庆余年")},
         {"https://v.qq.com/x/cover/abc.html"},
         Utf8TextToAnsi("庆余年----https://v.qq.com/x/cover/abc.html\r\n")},
        {"no match across character boundaries",
         chinese + "----http://a\r\n",
         {chinese.substr(1, 2)},
         {"http://b"},
         chinese.substr(1, 2) + "----http://b\r\n" + chinese + "----http://a\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HistoryCopy copy;
        copy.historyText = row.initial;
        for (std::size_t i = 0; i < row.titles.size(); ++i) {
            copy.title = row.titles[i];
            copy.Record(copy.prefix + row.pages[i]);
        }
        EXPECT_EQ(copy.historyText, row.expected);
        EXPECT_EQ(ReadHistoryFile(copy.HistoryFilePath()), row.expected);
    }
}

// A page whose title holds line breaks and a line of its own making, from the page to the
// file: one entry, leading to the page that was played.
TEST(HistoryFile, PageTitleForgesNoEntry) {
    const std::string page =
        "<html><head><title>\r\nShow\r\nForged----http://elsewhere/x\r\n</title></head>"
        "<body></body></html>";
    HistoryCopy copy;
    copy.historyText = "X----http://x\r\n";
    copy.title = ShowTitleFromPage(page, "");
    copy.Record(copy.prefix + "http://site/show.html");
    const std::string written = ReadHistoryFile(copy.HistoryFilePath());
    EXPECT_EQ(written, copy.historyText);
    const std::vector<std::string> lines = SplitLines(written);
    ASSERT_EQ(lines.size(), std::size_t{2});
    EXPECT_EQ(TextRightOf(lines[0], "----"), "http://site/show.html");
    EXPECT_EQ(lines[1], "X----http://x");
}

// The file is rewritten on every resolver address, also when nothing was added.
TEST(HistoryFile, FileWrittenEvenWhenNothingAdded) {
    HistoryCopy copy;
    copy.historyText = "A----http://a\r\n";
    copy.title = "A";
    EXPECT_FALSE(Exists(copy.HistoryFilePath()));
    copy.Record(copy.prefix + "http://a");
    EXPECT_EQ(ReadHistoryFile(copy.HistoryFilePath()), "A----http://a\r\n");
}

TEST(HistoryFile, OtherAddressesRecordNothing) {
    struct Row {
        const char* name;
        std::string address;
    } rows[] = {
        {"plain page", "http://a/1"},
        {"prefix in other case", "HTTP://RESOLVER.TEST/?url=http://a"},
        {"empty", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HistoryCopy copy;
        copy.title = "A";
        EXPECT_EQ(RecordResolvedShow(copy.HistoryFilePath(), copy.historyText, copy.prefix,
                                     copy.title, row.address),
                  std::nullopt);
        copy.Record(row.address);
        EXPECT_TRUE(copy.historyText.empty());
        EXPECT_FALSE(Exists(copy.HistoryFilePath()));
    }
    // Without a resolver there are no resolver addresses.
    EXPECT_EQ(ResolverPage("http://a/1", ""), std::nullopt);
}

// The prefix may occur anywhere; the page is what follows its last occurrence.
TEST(HistoryFile, PageFollowsTheLastPrefix) {
    HistoryCopy copy;
    copy.title = "T";
    copy.Record("x" + copy.prefix + copy.prefix + "http://a/1");
    EXPECT_EQ(copy.historyText, "T----http://a/1\r\n");
    EXPECT_EQ(ResolverPage("x" + copy.prefix + copy.prefix + "http://a/1", copy.prefix),
              "http://a/1");
    EXPECT_EQ(ResolverPage(copy.prefix, copy.prefix), "");
}

TEST(HistoryFile, WriteKeepsExactBytes) {
    HistoryCopy copy;
    const std::string bytes = Utf8TextToAnsi("第一----http://a\r\n") + "\xff\x80" + "\r\n";
    WriteBytes(copy.HistoryFilePath(), "old contents that are longer than the new ones");
    EXPECT_TRUE(WriteHistoryFile(copy.HistoryFilePath(), bytes));
    EXPECT_EQ(ReadHistoryFile(copy.HistoryFilePath()), bytes);
    EXPECT_TRUE(WriteHistoryFile(copy.HistoryFilePath(), std::string()));
    EXPECT_TRUE(Exists(copy.HistoryFilePath()));
    EXPECT_EQ(ReadHistoryFile(copy.HistoryFilePath()), std::string());
    EXPECT_EQ(copy.Entries(), kOnlyTheHistory);
}

TEST(HistoryFile, WriteKeepsThePermissions) {
    HistoryCopy copy;
    WriteBytes(copy.HistoryFilePath(), "A----a\r\n");
    ASSERT_EQ(::chmod(copy.HistoryFilePath().c_str(), 0600), 0);
    EXPECT_TRUE(WriteHistoryFile(copy.HistoryFilePath(), "B----b\r\n"));
    struct stat info {};
    ASSERT_EQ(::stat(copy.HistoryFilePath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadHistoryFile(copy.HistoryFilePath()), "B----b\r\n");
}

TEST(HistoryFile, InterruptedWriteKeepsTheOldFile) {
    struct Row {
        const char* name;
        FailingOps::Step step;
        std::size_t bytes;
    } rows[] = {
        {"temporary file not created", FailingOps::FailCreate, 0},
        {"write fails at once", FailingOps::FailWrite, 0},
        {"write fails half-way", FailingOps::FailWrite, 20},
        {"sync fails", FailingOps::FailSync, 0},
        {"close fails", FailingOps::FailClose, 0},
        {"rename fails", FailingOps::FailRename, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HistoryCopy copy;
        const std::string old = "OLD----http://old/1\r\nOLDER----http://old/2\r\n";
        WriteBytes(copy.HistoryFilePath(), old);
        copy.historyText = old;
        copy.title = "NEW";

        FailingOps ops;
        ops.failAt = row.step;
        ops.bytesBeforeFailure = row.bytes;
        {
            ScopedOps scoped(&ops);
            EXPECT_FALSE(WriteHistoryFile(copy.HistoryFilePath(), "NEW----x\r\n" + old));
            copy.Record(copy.prefix + "http://new");
        }
        EXPECT_EQ(ReadHistoryFile(copy.HistoryFilePath()), old);
        // The working copy stays as it was when the write failed.
        EXPECT_EQ(copy.historyText, old);
        EXPECT_EQ(copy.Entries(), kOnlyTheHistory);
        if (row.step == FailingOps::FailWrite && row.bytes > 0) {
            EXPECT_GT(ops.written, 0u);
        }

        // With the disk working again the next address records as usual.
        copy.Record(copy.prefix + "http://new");
        EXPECT_EQ(copy.historyText, "NEW----http://new\r\n" + old);
        EXPECT_EQ(ReadHistoryFile(copy.HistoryFilePath()), copy.historyText);
    }
}

// The window's lines, held as places in one text, split as every other line list is.
TEST(HistoryFile, HistoryLinesSplitLikeLineLists) {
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
        SCOPED_TRACE(text);
        const HistoryLines lines(text);
        const std::vector<std::string> expected = SplitLines(text);
        ASSERT_EQ(lines.size(), expected.size());
        EXPECT_EQ(lines.empty(), expected.empty());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(std::string(lines[i]), expected[i]);
        }
    }
}

// Something at the history's place that cannot be read: the start sees an empty history, and
// no later write may replace what is there with a one-entry file.
TEST(HistoryFile, UnreadableHistoryIsKept) {
    for (const std::string kind : {"mode 000", "loop", "fifo", "dir"}) {
        SCOPED_TRACE(kind);
        HistoryCopy copy;
        const std::string path = copy.HistoryFilePath();
        const std::string old = "OLD----http://old\r\n";
        if (kind == "mode 000") {
            if (::geteuid() == 0) {
                continue;  // root reads a file of any mode
            }
            WriteBytes(path, old);
            ASSERT_EQ(::chmod(path.c_str(), 0), 0);
        } else if (kind == "loop") {
            ASSERT_EQ(::symlink("cef_Anthology.pak", path.c_str()), 0);
        } else if (kind == "fifo") {
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        } else {
            ASSERT_TRUE(std::filesystem::create_directory(path));
        }
        struct stat before {};
        ASSERT_EQ(::lstat(path.c_str(), &before), 0);

        // A FIFO with no writer would hold an ordinary open() for ever.
        const HistoryFileText read = ReadHistory(path);
        EXPECT_EQ(read.status, HistoryReadStatus::Unreadable);
        EXPECT_EQ(read.text, std::string());
        EXPECT_EQ(ProbeHistoryFile(path), HistoryReadStatus::Unreadable);

        copy.title = "NEW";
        copy.Record(copy.prefix + "http://new");
        EXPECT_EQ(copy.historyText, std::string());
        struct stat after {};
        ASSERT_EQ(::lstat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        for (const std::string& name : copy.Entries()) {
            EXPECT_EQ(name.find(".tmp."), std::string::npos) << name;
        }
        if (kind == "mode 000") {
            ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
            EXPECT_EQ(ReadHistoryFile(path), old);
        }
    }
}

// Two running copies, each with the working copy it read at its start: neither loses the
// other's entry, and the rule still holds on what the file holds now.
TEST(HistoryFile, TwoCopiesKeepEachOthersEntries) {
    HistoryCopy first;
    HistoryCopy second;
    const std::string path = first.HistoryFilePath();
    auto record = [&path](HistoryCopy& copy, const std::string& title, const std::string& page) {
        std::string written;
        const bool ok = RecordInHistoryFile(path, copy.historyText, title, page, written);
        if (ok) {
            copy.historyText = written;
        }
        return ok;
    };
    EXPECT_TRUE(record(first, "A", "http://a"));
    EXPECT_TRUE(record(second, "B", "http://b"));  // second's working copy is still empty
    EXPECT_EQ(ReadHistoryFile(path), "B----http://b\r\nA----http://a\r\n");
    EXPECT_TRUE(record(first, "C", "http://c"));
    EXPECT_EQ(ReadHistoryFile(path), "C----http://c\r\nB----http://b\r\nA----http://a\r\n");
    // B is in the file: recorded again by the first copy it adds nothing and does not move.
    EXPECT_TRUE(record(first, "B", "http://b2"));
    EXPECT_EQ(ReadHistoryFile(path), "C----http://c\r\nB----http://b\r\nA----http://a\r\n");
    EXPECT_EQ(first.historyText, ReadHistoryFile(path));
}

// Copies recording at the same moment, as separate processes: every entry arrives once.
TEST(HistoryFile, ConcurrentCopiesLoseNothing) {
    HistoryCopy copy;
    const std::string path = copy.HistoryFilePath();
    constexpr int kCopies = 6;
    constexpr int kEach = 25;
    std::vector<pid_t> children;
    for (int n = 0; n < kCopies; ++n) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int failures = 0;
            for (int i = 0; i < kEach; ++i) {
                const std::string title =
                    "show-" + std::to_string(n) + "-" + std::to_string(i) + "|";
                std::string written;
                failures +=
                    RecordInHistoryFile(path, std::string(), title, "http://p/" + title, written)
                        ? 0
                        : 1;
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::string text = ReadHistoryFile(path);
    for (int n = 0; n < kCopies; ++n) {
        for (int i = 0; i < kEach; ++i) {
            const std::string title = "show-" + std::to_string(n) + "-" + std::to_string(i) + "|";
            const std::string line = title + "----http://p/" + title + "\r\n";
            const std::size_t at = text.find(line);
            EXPECT_NE(at, std::string::npos) << title;
            EXPECT_EQ(text.find(line, at + 1), std::string::npos) << title;
        }
    }
    EXPECT_EQ(SplitLines(text).size(), std::size_t(kCopies * kEach));
    EXPECT_EQ(copy.Entries(), kOnlyTheHistory);
}

// A history that is a symbolic link stays one: the file it names is what is replaced, and
// clearing removes that file, not the link.
TEST(HistoryFile, LinkedHistoryKeepsTheLink) {
    struct Row {
        const char* name;
        Lines links;       // link name -> target, in pairs; "@" stands for the folder
        std::string file;  // where the text lands, relative to the folder
        bool existing;
    };
    const std::vector<Row> rows = {
        {"relative link", {"cef_Anthology.pak", "data/h.pak"}, "data/h.pak", true},
        {"link to a link", {"cef_Anthology.pak", "l2", "l2", "data/h.pak"}, "data/h.pak", true},
        {"link to a file not made yet", {"cef_Anthology.pak", "data/h.pak"}, "data/h.pak", false},
        {"absolute link", {"cef_Anthology.pak", "@/data/h.pak"}, "data/h.pak", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HistoryCopy copy;
        ASSERT_TRUE(std::filesystem::create_directories(copy.dir + "/data"));
        for (std::size_t i = 0; i + 1 < row.links.size(); i += 2) {
            std::string target = row.links[i + 1];
            if (target.front() == '@') {
                target = copy.dir + target.substr(1);
            }
            ASSERT_EQ(::symlink(target.c_str(), (copy.dir + "/" + row.links[i]).c_str()), 0);
        }
        const std::string real = copy.dir + "/" + row.file;
        const std::string old = "OLD----http://old\r\n";
        if (row.existing) {
            WriteBytes(real, old);
            copy.historyText = old;
        }
        copy.title = "NEW";
        copy.Record(copy.prefix + "http://new");
        const std::string expected = "NEW----http://new\r\n" + (row.existing ? old : std::string());
        EXPECT_EQ(copy.historyText, expected);
        EXPECT_EQ(ReadHistoryFile(real), expected);
        EXPECT_EQ(ReadHistoryFile(copy.HistoryFilePath()), expected);
        struct stat info {};
        ASSERT_EQ(::lstat(copy.HistoryFilePath().c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode));

        EXPECT_TRUE(DeleteHistoryFile(copy.HistoryFilePath()));
        ASSERT_EQ(::lstat(copy.HistoryFilePath().c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode));
        EXPECT_FALSE(Exists(real));
    }
}

TEST(HistoryFile, UnreadableGivesEmpty) {
    HistoryCopy copy;
    EXPECT_EQ(ReadHistoryFile(copy.HistoryFilePath()), std::string());
    EXPECT_EQ(ReadHistoryFile(copy.dir), std::string());
    EXPECT_FALSE(WriteHistoryFile(copy.dir + "/missing/cef_Anthology.pak", "A----a\r\n"));
    EXPECT_TRUE(DeleteHistoryFile(copy.HistoryFilePath()));
}

}  // namespace
}  // namespace velmora
