// Which episodes count as watched from the history file's lines, and the episode after one.
#include "history/watched_episodes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "history/history_file.h"
#include "history/history_lines.h"

namespace velmora {
namespace {

using Lines = std::vector<std::string>;
using Marks = std::vector<bool>;

std::string Ep(const std::string& label, const std::string& page) {
    return label + "----" + page;
}

// GBK: 第1集, 第2集, 第3集 and the show title 山海 (as the sites' pages give them).
const std::string kEp1 =
    "\xb5\xda"
    "1\xbc\xaf";
const std::string kEp2 =
    "\xb5\xda"
    "2\xbc\xaf";
const std::string kEp3 =
    "\xb5\xda"
    "3\xbc\xaf";
const std::string kShow = "\xc9\xbd\xba\xa3";

const Lines kShowList = {Ep(kEp1, "http://v.example/ep01.html"),
                         Ep(kEp2, "http://v.example/ep02.html"),
                         Ep(kEp3, "http://v.example/ep03.html")};

struct MarkCase {
    const char* name;
    std::string history;
    Lines episodes;
    Marks watched;
    std::optional<std::size_t> lastWatched;
};

TEST(WatchedEpisodes, MarksTheEpisodesWhosePageAHistoryLineNames) {
    const std::string gbkPage =
        "http://v.example/\xc9\xbd\xba\xa3/\xb5\xda"
        "2.html";
    const std::vector<MarkCase> cases = {
        {"the newest watched is the one to show",
         kShow + kEp3 +
             "----http://v.example/ep03.html\r\n"
             "Other show----http://other.example/x.html\r\n" +
             kShow + kEp1 + "----http://v.example/ep01.html\r\n",
         kShowList,
         {true, false, true},
         2},
        {"GBK title and GBK address",
         kShow + "----" + gbkPage + "\r\n",
         {Ep(kEp1, "http://v.example/ep01.html"), Ep(kEp2, gbkPage)},
         {false, true},
         1},
        // The history reads a line's page after its last "----": a title holding "----" still
        // names the page, and a line with the episode's address inside its title does not.
        {"a title holding ----",
         "A----B----http://v.example/ep02.html\r\n",
         kShowList,
         {false, true, false},
         1},
        {"the address inside a title only",
         "http://v.example/ep01.html----http://x/y\r\n",
         kShowList,
         {false, false, false},
         std::nullopt},
        // Byte for byte: the history compares case and every character.
        {"case, slash, query and fragment differ",
         "T----HTTP://v.example/ep01.html\r\nT----http://v.example/ep01.html/\r\n"
         "T----http://v.example/ep02.html?t=1\r\nT----http://v.example/ep03.html#a\r\n"
         "T----v.example/ep03.html\r\n",
         kShowList,
         {false, false, false},
         std::nullopt},
        {"a page recorded twice",
         "A----http://v.example/ep02.html\r\nB----http://v.example/ep02.html\r\n",
         kShowList,
         {false, true, false},
         1},
        // The same page twice in the list: both marked, the later one shown.
        {"a page listed twice",
         "T----http://v.example/ep01.html\r\n",
         {Ep(kEp1, "http://v.example/ep01.html"), Ep(kEp2, "http://v.example/ep02.html"),
          Ep(kEp1, "http://v.example/ep01.html")},
         {true, false, true},
         2},
        {"no final CR LF",
         "T----http://v.example/ep02.html\r\nT----http://v.example/ep03.html",
         kShowList,
         {false, true, true},
         1},
        // Blank lines and lines without "----" name no page, and an episode without one is
        // never watched.
        {"blank and broken lines",
         "\r\n----\r\nno separator\r\nT----\r\n",
         {"no separator", Ep(kEp1, ""), kShowList[0]},
         {false, false, false},
         std::nullopt},
        {"empty history", "", kShowList, {false, false, false}, std::nullopt},
        {"empty list", "T----http://v.example/ep01.html\r\n", {}, {}, std::nullopt},
    };
    for (const MarkCase& c : cases) {
        SCOPED_TRACE(c.name);
        const WatchedEpisodes marks = MarkWatched(HistoryLines(c.history), c.episodes);
        EXPECT_EQ(marks.watched, c.watched);
        EXPECT_EQ(marks.lastWatched, c.lastWatched);
    }
}

// What the recording rule stores is what the marks find: the page after the resolver prefix's
// last occurrence, whatever stood before it in the address.
TEST(WatchedEpisodes, MarksWhatTheRecordingRuleStores) {
    const std::string prefix = "http://resolver.example/?url=";
    std::string history;
    history = WithHistoryEntry(history, kShow + kEp1,
                               *ResolverPage(prefix + "http://v.example/ep01.html", prefix));
    history =
        WithHistoryEntry(history, kShow + kEp2,
                         *ResolverPage(prefix + prefix + "http://v.example/ep02.html", prefix));
    const WatchedEpisodes marks = MarkWatched(HistoryLines(history), kShowList);
    EXPECT_EQ(marks.watched, (Marks{true, true, false}));
    EXPECT_EQ(marks.lastWatched, 1u);
}

// The pick's reading of a line, which the marks and the next episode share.
TEST(WatchedEpisodes, EpisodePageIsWhatAPickPlays) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {Ep(kEp1, "http://v.example/ep01.html"), "http://v.example/ep01.html"},
        {"L----http://v.example/a----b.html", "http://v.example/a----b.html"},
        {"x----x----y", "y"},  // after the label's last "x----", as the playlist plays it
        {"no separator", ""},
        {"L----", ""},
        {"", ""},
    };
    for (const auto& [line, page] : cases) {
        EXPECT_EQ(EpisodePage(line), page) << line;
    }
}

class HistoryFolder : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/velmora-watched-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        path = dir + "/cef_Anthology.pak";
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    std::string dir;
    std::string path;
};

TEST_F(HistoryFolder, ReadsTheFileAndMarksNothingWhenItCannotBeRead) {
    EXPECT_EQ(MarkWatchedInFile(path, kShowList).watched, (Marks{false, false, false}));

    std::ofstream(path, std::ios::binary) << "T----http://v.example/ep02.html\r\n";
    const WatchedEpisodes read = MarkWatchedInFile(path, kShowList);
    EXPECT_EQ(read.watched, (Marks{false, true, false}));
    EXPECT_EQ(read.lastWatched, 1u);

    // A folder, and a FIFO no one writes to: nothing marked, no wait, and nothing changed there.
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    EXPECT_EQ(MarkWatchedInFile(path, kShowList).watched, (Marks{false, false, false}));
    std::filesystem::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const WatchedEpisodes fifo = MarkWatchedInFile(path, kShowList);
    EXPECT_EQ(fifo.watched, (Marks{false, false, false}));
    EXPECT_EQ(fifo.lastWatched, std::nullopt);
    EXPECT_TRUE(std::filesystem::is_fifo(path));
}

TEST(NextEpisode, FollowsTheListOrder) {
    const Lines twice = {
        Ep(kEp1, "http://v.example/ep01.html"), Ep(kEp2, "http://v.example/ep02.html"),
        Ep(kEp1, "http://v.example/ep01.html"), Ep(kEp3, "http://v.example/ep03.html")};
    struct Case {
        const char* name;
        Lines episodes;
        std::string page;
        std::optional<std::size_t> next;
    };
    const std::vector<Case> cases = {
        {"first", kShowList, "http://v.example/ep01.html", 1},
        {"middle", kShowList, "http://v.example/ep02.html", 2},
        {"last has none", kShowList, "http://v.example/ep03.html", std::nullopt},
        {"not listed", kShowList, "http://v.example/ep04.html", std::nullopt},
        {"differs in case", kShowList, "http://v.example/EP01.html", std::nullopt},
        {"empty page", {Ep(kEp1, ""), kShowList[0]}, "", std::nullopt},
        {"empty list", {}, "http://v.example/ep01.html", std::nullopt},
        // After its last place, so playing on never returns to episode 2.
        {"listed twice", twice, "http://v.example/ep01.html", 3},
        {"GBK address",
         {Ep(kEp1, "http://v.example/\xc9\xbd"), Ep(kEp2, "http://v.example/\xba\xa3")},
         "http://v.example/\xc9\xbd",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NextEpisode(c.episodes, c.page), c.next);
    }
}

}  // namespace
}  // namespace velmora
