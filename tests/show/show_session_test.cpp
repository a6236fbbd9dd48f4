// The show owner: what a click, a replay and a pick put on screen and in the history, and which
// answers it drops when the user has moved on or a newer piece of work has started.
#include "show/show_session.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "history/failing_history_ops.h"
#include "history/history_file.h"

namespace velmora {
namespace {

using Lines = std::vector<std::string>;

const char kPrefix[] = "http://resolver.test/?url=";
const char kShow[] = "https://www.1905.com/play/9.shtml";
const char kShowPage[] =
    "<html><title>Show Nine</title><p class=\"dramaSeries\">"
    "<a class=\"on\"><a href=\"//www.1905.com/play/1.shtml\"><span>1</span></a>"
    "<a class=\"n\"><a href=\"//www.1905.com/play/2.shtml\"><span>2</span></a>"
    "</p><div class=\"adCons\"></div></html>";

class TableFetcher : public Fetcher {
public:
    std::map<std::string, std::string> pages;
    Lines requested;
    std::string GetBytes(const std::string& url) override {
        requested.push_back(url);
        const auto it = pages.find(url);
        return it == pages.end() ? std::string() : it->second;
    }
    std::string WebGet(const std::string& url) override { return GetBytes(url); }
    std::string InetGet(const std::string& url, int) override { return GetBytes(url); }
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Records what the session asks of the windows; work waits until the test runs it.
class RecordingView : public ShowView {
public:
    struct Work {
        std::uint64_t id;
        WorkKind kind;
        ShowWork work;
    };
    ShowSession* session = nullptr;
    TableFetcher fetcher;
    Lines loaded;
    Lines captions;
    Lines captionsAtLoad;  // the caption as each address was loaded
    Lines episodes;
    int collapses = 0;
    int historyCloses = 0;
    int notices = 0;
    WatchedEpisodes marks;
    std::optional<std::size_t> highlighted;
    std::string history;
    std::vector<Work> works;
    std::vector<std::uint64_t> ended;

    void LoadInMainFrame(const std::string& address) override {
        loaded.push_back(address);
        captionsAtLoad.push_back(captions.empty() ? std::string() : captions.back());
    }
    void ShowCaption(const std::string& title) override { captions.push_back(title); }
    void ShowEpisodes(const Lines& lines) override { episodes = lines; }
    void CollapsePlaylist() override { ++collapses; }
    void CloseHistory() override { ++historyCloses; }
    void NoticeEmptyList() override { ++notices; }
    void MarkEpisodes(const WatchedEpisodes& m) override { marks = m; }
    void HighlightEpisode(std::optional<std::size_t> place) override { highlighted = place; }
    std::string HistoryText() const override { return history; }
    void SetHistoryText(const std::string& text) override { history = text; }
    std::string AsReported(const std::string& address) const override {
        // The browser hands spaces back encoded.
        std::string out;
        for (char c : address) {
            out += c == ' ' ? std::string("%20") : std::string(1, c);
        }
        return out;
    }
    void StartWork(std::uint64_t id, WorkKind kind, ShowWork work) override {
        works.push_back({id, kind, std::move(work)});
    }
    void EndWork(std::uint64_t id) override { ended.push_back(id); }

    // Runs the i-th piece of work started (0-based) and hands its answer back; true when applied.
    bool Answer(std::size_t i) {
        const std::function<void()> step = works.at(i).work(fetcher);
        return session->Finish(works.at(i).id, step);
    }
    std::string Caption() const { return captions.empty() ? std::string() : captions.back(); }
};

class ShowSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/velmora-show-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        view = RecordingView();
        ShowSettings settings;
        settings.resolverPrefix = kPrefix;
        settings.sites.m1905Domain = "1905.com";
        settings.historyPath = m_dir + "/cef_Anthology.pak";
        view.fetcher.pages[kShow] = kShowPage;
        session = std::make_unique<ShowSession>(view, settings);
        view.session = session.get();
    }
    void TearDown() override {
        unlink(HistoryPath().c_str());
        rmdir(m_dir.c_str());
    }
    std::string HistoryPath() const { return m_dir + "/cef_Anthology.pak"; }
    std::string Resolver(const std::string& page) const { return kPrefix + page; }

    RecordingView view;
    std::unique_ptr<ShowSession> session;

private:
    std::string m_dir;
};

TEST_F(ShowSessionTest, OpenedShowLoadsWithItsTitleAndListAndIsRecorded) {
    ASSERT_TRUE(session->Open(kShow));
    ASSERT_EQ(view.works.size(), 1u);
    EXPECT_EQ(view.works[0].kind, WorkKind::ShowBuild);
    EXPECT_TRUE(view.loaded.empty());  // the page plays once list and title are there

    ASSERT_TRUE(view.Answer(0));
    EXPECT_EQ(view.loaded, Lines{Resolver(kShow)});
    EXPECT_EQ(view.captionsAtLoad, Lines{"Show Nine"});
    EXPECT_EQ(session->EpisodeLines(),
              (Lines{"\xB5\xDA"
                     "1\xBC\xAF----https://www.1905.com/play/1.shtml",  // "第1集"
                     "\xB5\xDA"
                     "2\xBC\xAF----https://www.1905.com/play/2.shtml"}));
    EXPECT_EQ(view.episodes, session->EpisodeLines());
    EXPECT_EQ(view.notices, 0);
    // The page is asked for once for both.
    EXPECT_EQ(view.fetcher.requested, Lines{kShow});

    EXPECT_TRUE(session->MainFrameAt(Resolver(kShow)));
    const std::string entry = std::string("Show Nine----") + kShow + "\r\n";
    EXPECT_EQ(view.history, entry);
    EXPECT_EQ(ReadFile(HistoryPath()), entry);
}

TEST_F(ShowSessionTest, PageOfNoKnownSiteIsNoShow) {
    EXPECT_FALSE(session->Open("http://elsewhere.test/page"));
    EXPECT_TRUE(view.works.empty());
    EXPECT_FALSE(session->WorkPending());
}

TEST_F(ShowSessionTest, ShowWithoutAListStillPlaysAndSaysSo) {
    view.fetcher.pages[kShow] = "<html><title>Bare</title></html>";
    ASSERT_TRUE(session->Open(kShow));
    ASSERT_TRUE(view.Answer(0));
    EXPECT_EQ(view.loaded, Lines{Resolver(kShow)});
    EXPECT_EQ(view.Caption(), "Bare");
    EXPECT_TRUE(view.episodes.empty());
    EXPECT_EQ(view.notices, 1);
}

// Answers that come late, out of order, or after the user has moved on never reach the screen.
TEST_F(ShowSessionTest, OnlyTheLatestWorkLands) {
    const std::string other = "https://www.1905.com/play/7.shtml";
    struct Case {
        const char* name;
        std::function<void(ShowSession&)> between;  // after the first open
        bool secondShow;
    };
    const Case cases[] = {
        {"newer show", [&](ShowSession& s) { s.Open(other); }, true},
        {"user goes home", [](ShowSession& s) { s.MainFrameAt("http://home.test/"); }, false},
        {"user goes back", [](ShowSession& s) { s.Drop(); }, false},
        {"user refreshes", [](ShowSession& s) { s.Refresh(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        view.fetcher.pages[other] = "<html><title>Show Seven</title></html>";
        ASSERT_TRUE(session->Open(kShow));
        c.between(*session);
        EXPECT_FALSE(session->WorkPending() && !c.secondShow);
        // The first answer arrives last or alone: dropped.
        if (c.secondShow) {
            ASSERT_TRUE(view.Answer(1));
        }
        EXPECT_FALSE(view.Answer(0));
        EXPECT_EQ(view.loaded, c.secondShow ? Lines{Resolver(other)} : Lines{});
        EXPECT_EQ(view.Caption(), c.secondShow ? "Show Seven" : "");
        // Every piece of work started is ended once: its busy state goes and its fetcher stops.
        EXPECT_EQ(view.ended.size(), view.works.size());
    }
}

TEST_F(ShowSessionTest, PickPlaysAtOnceAndRecordsTheEpisodesOwnTitle) {
    const std::string one = "https://www.1905.com/play/1.shtml";
    const std::string two = "https://www.1905.com/play/2.shtml";
    view.fetcher.pages[two] = "<html><title>Episode Two</title></html>";
    session->SetTitle("Show Nine");
    session->SetEpisodeLines({"1----" + one, "2----" + two});

    session->Pick(2);
    // Plays before its title is read, under no show's name, and the playlist gets out of the way.
    EXPECT_EQ(view.loaded, Lines{Resolver(two)});
    EXPECT_EQ(view.captionsAtLoad, Lines{""});
    EXPECT_EQ(view.collapses, 1);
    ASSERT_EQ(view.works.size(), 1u);
    EXPECT_EQ(view.works[0].kind, WorkKind::Title);

    // The page arrives before its title: still pending, nothing recorded yet.
    EXPECT_TRUE(session->MainFrameAt(Resolver(two)));
    EXPECT_TRUE(session->WorkPending());
    EXPECT_EQ(view.history, "");

    ASSERT_TRUE(view.Answer(0));
    EXPECT_EQ(view.Caption(), "Episode Two");
    const std::string entry = "Episode Two----" + two + "\r\n";
    EXPECT_EQ(view.history, entry);
    EXPECT_EQ(ReadFile(HistoryPath()), entry);
    // The list stays the show's.
    EXPECT_EQ(session->EpisodeLines().size(), 2u);
}

TEST_F(ShowSessionTest, PickWhoseTitleNeverComesStillPlaysAndLeavesNoRow) {
    const std::string one = "https://www.1905.com/play/1.shtml";
    view.history = "Old----http://old\r\n";
    session->SetTitle("Show Nine");
    session->SetEpisodeLines({"1----" + one});

    session->Pick(1);
    ASSERT_TRUE(view.Answer(0));  // no page: the empty title
    EXPECT_TRUE(session->MainFrameAt(Resolver(one)));
    EXPECT_EQ(view.loaded, Lines{Resolver(one)});
    EXPECT_EQ(view.Caption(), "");
    EXPECT_EQ(view.history, "Old----http://old\r\n");
}

TEST_F(ShowSessionTest, PickLeftBeforeItsTitleCameRecordsNothing) {
    const std::string one = "https://www.1905.com/play/1.shtml";
    view.fetcher.pages[one] = "<html><title>Episode One</title></html>";
    session->SetEpisodeLines({"1----" + one});
    session->Pick(1);
    EXPECT_FALSE(session->MainFrameAt("http://home.test/"));
    EXPECT_FALSE(view.Answer(0));
    EXPECT_EQ(view.history, "");
    EXPECT_EQ(view.Caption(), "");
}

TEST_F(ShowSessionTest, PickOutOfRangeDoesNothing) {
    session->SetEpisodeLines({"a----http://p/1", "b----http://p/2"});
    for (int n : {0, -1, 3, 1000}) {
        session->Pick(n);
    }
    EXPECT_TRUE(view.loaded.empty());
    EXPECT_TRUE(view.works.empty());
    EXPECT_EQ(view.collapses, 0);
}

TEST_F(ShowSessionTest, PickTakesTheAddressOfItsOwnLine) {
    // Two episodes with the same label: each plays its own address.
    session->SetEpisodeLines({"x----http://p/1", "x----http://p/2"});
    session->Pick(2);
    EXPECT_EQ(view.loaded, Lines{Resolver("http://p/2")});
}

TEST_F(ShowSessionTest, ReplayPlaysUnderItsStoredTitleAndRebuildsTheList) {
    session->SetEpisodeLines({"old----http://old"});
    session->Replay(std::string("Stored----") + kShow);
    EXPECT_EQ(view.loaded, Lines{Resolver(kShow)});
    EXPECT_EQ(view.captionsAtLoad, Lines{"Stored"});
    ASSERT_EQ(view.works.size(), 1u);
    EXPECT_EQ(view.works[0].kind, WorkKind::Replay);
    // Its own page arriving keeps the list coming.
    EXPECT_TRUE(session->MainFrameAt(Resolver(kShow)));
    ASSERT_TRUE(view.Answer(0));
    EXPECT_EQ(session->EpisodeLines().size(), 2u);
    EXPECT_EQ(view.historyCloses, 1);
    // No title is fetched for a replay.
    EXPECT_EQ(view.fetcher.requested, Lines{kShow});
    EXPECT_EQ(view.Caption(), "Stored");
}

TEST_F(ShowSessionTest, ReplayOfAnUnknownPageKeepsThePlaylist) {
    session->SetEpisodeLines({"old----http://old"});
    session->Replay("T----http://elsewhere.test/x");
    EXPECT_EQ(view.loaded, Lines{Resolver("http://elsewhere.test/x")});
    EXPECT_TRUE(view.works.empty());
    EXPECT_EQ(session->EpisodeLines(), Lines{"old----http://old"});
    EXPECT_EQ(view.historyCloses, 0);
}

TEST_F(ShowSessionTest, RefreshRebuildsAListThatFailed) {
    const std::string bare = "<html><title>Show Nine</title></html>";
    view.fetcher.pages[kShow] = bare;
    ASSERT_TRUE(session->Open(kShow));
    ASSERT_TRUE(view.Answer(0));
    session->MainFrameAt(Resolver(kShow));
    ASSERT_EQ(view.notices, 1);

    // The site answers again: a refresh of the page brings the list, and the reload's own
    // arrival does not drop it.
    view.fetcher.pages[kShow] = kShowPage;
    session->Refresh();
    ASSERT_EQ(view.works.size(), 2u);
    session->MainFrameAt(Resolver(kShow));
    ASSERT_TRUE(view.Answer(1));
    EXPECT_EQ(session->EpisodeLines().size(), 2u);
    EXPECT_EQ(view.historyCloses, 0);
    // A list that is there is not built again.
    session->Refresh();
    EXPECT_EQ(view.works.size(), 2u);
}

TEST_F(ShowSessionTest, RefreshElsewhereBuildsNothing) {
    view.fetcher.pages[kShow] = "<html><title>Show Nine</title></html>";
    ASSERT_TRUE(session->Open(kShow));
    ASSERT_TRUE(view.Answer(0));
    session->MainFrameAt("http://home.test/");
    session->Refresh();
    EXPECT_EQ(view.works.size(), 1u);
}

TEST_F(ShowSessionTest, ResolverAddressComeBackToNamesItsShowAgain) {
    ASSERT_TRUE(session->Open(kShow));
    ASSERT_TRUE(view.Answer(0));
    session->SetTitle("Something else");
    // Reported in the browser's encoded form.
    EXPECT_TRUE(session->MainFrameAt(view.AsReported(Resolver(kShow))));
    EXPECT_EQ(view.Caption(), "Show Nine");
}

// What the session holds goes to the file; the history text is what the file holds, and is left
// alone when the address is no resolver address or the write failed.
TEST_F(ShowSessionTest, RecordsWhatItHolds) {
    struct Case {
        const char* name;
        std::string initial;
        std::string address;
        bool failWrite;
        std::string expected;
        bool fileWritten;
    };
    const Case cases[] = {
        {"new title", "B----http://b\r\n", Resolver("http://a"), false,
         "T----http://a\r\nB----http://b\r\n", true},
        {"known title, file still written", "T----http://t\r\n", Resolver("http://a"), false,
         "T----http://t\r\n", true},
        {"not a resolver address", "B----http://b\r\n", "http://a", false, "B----http://b\r\n",
         false},
        {"write fails", "B----http://b\r\n", Resolver("http://a"), true, "B----http://b\r\n",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(HistoryPath().c_str());
        view.history = c.initial;
        session->SetTitle("T");
        testing::FailingOps ops;
        ops.failAt =
            c.failWrite ? testing::FailingOps::FailRename : testing::FailingOps::FailNothing;
        {
            testing::ScopedOps scoped(&ops);
            session->MainFrameAt(c.address);
        }
        EXPECT_EQ(view.history, c.expected);
        EXPECT_EQ(access(HistoryPath().c_str(), F_OK) == 0, c.fileWritten);
        if (c.fileWritten) {
            EXPECT_EQ(ReadFile(HistoryPath()), c.expected);
        }
    }
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

const char kOne[] = "https://www.1905.com/play/1.shtml";
const char kTwo[] = "https://www.1905.com/play/2.shtml";

// The history file, not the working copy, says what was watched; every record marks again.
TEST_F(ShowSessionTest, WatchedEpisodesAreMarkedFromTheHistoryFileAndAfterEachRecord) {
    WriteFile(HistoryPath(), std::string("Episode One----") + kOne + "\r\n");
    view.fetcher.pages[kTwo] = "<html><title>Episode Two</title></html>";
    session->SetEpisodeLines({std::string("1----") + kOne, std::string("2----") + kTwo});
    EXPECT_EQ(view.marks.watched, (std::vector<bool>{true, false}));
    EXPECT_EQ(view.marks.lastWatched, std::optional<std::size_t>(0));

    session->Pick(2);
    EXPECT_EQ(view.marks.watched, (std::vector<bool>{true, false}));  // not before its title
    ASSERT_TRUE(view.Answer(0));
    EXPECT_EQ(view.marks.watched, (std::vector<bool>{true, true}));
    EXPECT_EQ(view.marks.lastWatched, std::optional<std::size_t>(1));
}

TEST_F(ShowSessionTest, UnreadableHistoryMarksNothing) {
    // A folder where the file should be: it cannot be read.
    ASSERT_EQ(mkdir(HistoryPath().c_str(), 0700), 0);
    view.history = std::string("Episode One----") + kOne + "\r\n";
    session->SetEpisodeLines({std::string("1----") + kOne, std::string("2----") + kTwo});
    EXPECT_EQ(view.marks.watched, (std::vector<bool>{false, false}));
    EXPECT_FALSE(view.marks.lastWatched);
    rmdir(HistoryPath().c_str());
}

// A replay of an episode page highlights it once the list is there; "next" plays the following
// episode the way a pick does: at once, then its title, then the history.
TEST_F(ShowSessionTest, ReplayedEpisodeIsHighlightedAndNextPlaysTheFollowingOneAsAPick) {
    view.fetcher.pages[kOne] = kShowPage;
    view.fetcher.pages[kTwo] = "<html><title>Episode Two</title></html>";
    session->Replay(std::string("Episode One----") + kOne);
    EXPECT_TRUE(session->MainFrameAt(Resolver(kOne)));
    ASSERT_TRUE(view.Answer(0));
    ASSERT_EQ(session->EpisodeLines().size(), 2u);
    EXPECT_EQ(view.highlighted, std::optional<std::size_t>(0));
    EXPECT_EQ(session->NextEpisodePlace(), std::optional<std::size_t>(1));
    EXPECT_EQ(view.marks.watched, (std::vector<bool>{true, false}));

    ASSERT_TRUE(session->PlayNext());
    EXPECT_EQ(view.loaded.back(), Resolver(kTwo));
    EXPECT_EQ(view.captionsAtLoad.back(), "");
    EXPECT_EQ(view.highlighted, std::optional<std::size_t>(1));
    EXPECT_EQ(view.collapses, 1);
    ASSERT_EQ(view.works.size(), 2u);
    EXPECT_EQ(view.works[1].kind, WorkKind::Title);
    EXPECT_TRUE(session->MainFrameAt(Resolver(kTwo)));
    ASSERT_TRUE(view.Answer(1));
    EXPECT_EQ(view.Caption(), "Episode Two");
    EXPECT_EQ(ReadFile(HistoryPath()),
              std::string("Episode Two----") + kTwo + "\r\nEpisode One----" + kOne + "\r\n");
    EXPECT_EQ(view.marks.watched, (std::vector<bool>{true, true}));

    // After the last episode there is nothing to go on to.
    const std::size_t loads = view.loaded.size();
    EXPECT_FALSE(session->NextEpisodePlace());
    EXPECT_FALSE(session->PlayNext());
    EXPECT_EQ(view.loaded.size(), loads);
    EXPECT_EQ(view.works.size(), 2u);
}

TEST_F(ShowSessionTest, NextOnlyFromAnEpisodeOfTheListOnScreen) {
    const Lines lines = {std::string("1----") + kOne, std::string("2----") + kTwo};
    struct Case {
        const char* name;
        std::function<void(ShowSession&)> steps;
        std::optional<std::size_t> highlighted;
    };
    const Case cases[] = {
        // The show's own page is none of its episodes.
        {"show page",
         [&](ShowSession& s) {
             s.Open(kShow);
             view.Answer(0);
         },
         std::nullopt},
        {"user went home",
         [&](ShowSession& s) {
             s.SetEpisodeLines(lines);
             s.Pick(1);
             s.MainFrameAt("http://home.test/");
         },
         std::nullopt},
        {"page of no list",
         [&](ShowSession& s) {
             s.SetEpisodeLines(lines);
             s.MainFrameAt(Resolver("http://elsewhere.test/9"));
         },
         std::nullopt},
        // The resolver page went to an episode by itself.
        {"episode reached in the page",
         [&](ShowSession& s) {
             s.SetEpisodeLines(lines);
             s.MainFrameAt(Resolver(kOne));
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.steps(*session);
        EXPECT_EQ(view.highlighted, c.highlighted);
        EXPECT_EQ(session->NextEpisodePlace().has_value(), c.highlighted.has_value());
        const std::size_t loads = view.loaded.size();
        EXPECT_EQ(session->PlayNext(), c.highlighted.has_value());
        EXPECT_EQ(view.loaded.size(), loads + (c.highlighted ? 1 : 0));
    }
}

}  // namespace
}  // namespace velmora
