// A show's list and title together: the same list and title as the two separate calls, with the
// show's own page asked for once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "episodes/builder_common.h"
#include "episodes/episodes.h"
#include "episodes/episodes_test_support.h"
#include "http/silent_resolver.h"

namespace velmora::test {
namespace {

struct ShowCase {
    const char* name;
    std::string_view site;
    const char* path;  // the show page's path
    bool builderReadsPage;
    // target -> fixture
    std::vector<std::pair<std::string, std::string>> serve;
};

void PrintTo(const ShowCase& c, std::ostream* os) {
    *os << c.name;
}

std::string LetvCardTarget(int page) {
    return "/card/dynamic?&cid=2&vid=1555370&platform=pc&type=episode%2Cotherlist%2Crelalbum%"
           "2Crelvideo&isvip=0&page=" +
           std::to_string(page) +
           "&callback=jQuery171014308053631384254_1498853780562&_=1498853783660";
}

// iQIYI's album requests end in a random number; the rest of each request must match.
std::vector<std::string> WithoutCacheBusters(std::vector<std::string> log) {
    for (std::string& line : log) {
        if (line.find("/jp/avlist/") != std::string::npos) {
            line = line.substr(0, line.rfind("/?"));
        }
    }
    return log;
}

// The real network, counting what is asked, safe to call from the two threads of a Migu show.
// With `meet` set, the first request waits (up to 5 s) for a second one to start beside it.
class CountingFetcher final : public Fetcher {
public:
    explicit CountingFetcher(bool meet = false) : m_meet(meet) {}
    std::string GetBytes(const std::string& url) override {
        Note(url);
        return NetworkFetcher().GetBytes(url);
    }
    std::string WebGet(const std::string& url) override {
        Note(url);
        return NetworkFetcher().WebGet(url);
    }
    std::string InetGet(const std::string& url, int method) override {
        Note(url);
        return NetworkFetcher().InetGet(url, method);
    }
    std::vector<std::string> Asked() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_asked;
    }
    bool Met() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_met;
    }

private:
    void Note(const std::string& url) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_asked.push_back(url);
        if (!m_meet) {
            return;
        }
        if (m_asked.size() == 1) {
            m_met = m_arrived.wait_for(lock, std::chrono::seconds(5),
                                       [this] { return m_asked.size() > 1; });
        } else {
            m_arrived.notify_all();
        }
    }
    bool m_meet;
    bool m_met = false;
    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<std::string> m_asked;
};

class ShowDetailsTest : public SiteTest, public ::testing::WithParamInterface<ShowCase> {
protected:
    void ServeCase(const ShowCase& c) {
        server.Reset();
        for (const auto& [target, fixture] : c.serve) {
            server.ServeFixture(target, fixture);
        }
    }
    long long PageRequests(const std::string& path) const {
        const std::vector<std::string> log = server.Requests();
        return std::count_if(log.begin(), log.end(), [&](const std::string& line) {
            return line.size() >= path.size() &&
                   line.compare(line.size() - path.size(), path.size(), path) == 0;
        });
    }
};

TEST_P(ShowDetailsTest, SameResultsWithThePageFetchedOnce) {
    const ShowCase& c = GetParam();
    const std::string url = http + c.path;

    ServeCase(c);
    const std::string list = BuildEpisodeList(c.site, url, hosts, fetcher);
    const std::string title = FetchShowTitle(url, c.site, fetcher);
    const std::vector<std::string> separate = WithoutCacheBusters(server.Requests());

    ServeCase(c);
    CountingFetcher counting;
    const ShowDetails details = BuildShowDetails(c.site, url, hosts, counting);
    const std::vector<std::string> together = WithoutCacheBusters(server.Requests());

    EXPECT_EQ(details.episodeList, list);
    EXPECT_EQ(details.title, title);
    EXPECT_FALSE(details.title.empty());
    EXPECT_EQ(PageRequests(c.path), 1);
    // Exactly the separate calls' requests, less the title's second trip to the page.
    std::vector<std::string> expected = separate;
    std::vector<std::string> asked = together;
    if (c.builderReadsPage) {
        ASSERT_FALSE(expected.empty());
        expected.pop_back();
    } else {
        // The title's trip runs on a thread beside the build's, so the two arrive in either order.
        std::sort(expected.begin(), expected.end());
        std::sort(asked.begin(), asked.end());
    }
    EXPECT_EQ(asked, expected);
    EXPECT_EQ(counting.Asked().size(), together.size());
}

INSTANTIATE_TEST_SUITE_P(
    Sites, ShowDetailsTest,
    ::testing::Values(
        // The builder reads the page by the plain fetch.
        ShowCase{"Iqiyi",
                 episodes_detail::kSiteIqiyi,
                 "/v_19rrok4nt0.html",
                 true,
                 {{"/v_19rrok4nt0.html", "iqiyi/v_count30.html"},
                  {"/jp/avlist/202861101/1/", "iqiyi/avlist_page1.js"}}},
        // The builder reads it by InetRequest's GET; the title comes from that answer.
        ShowCase{"Letv",
                 episodes_detail::kSiteLetv,
                 "/ptv/vplay/1555370.html",
                 true,
                 {{"/ptv/vplay/1555370.html", "letv/vplay_1555370.html"},
                  {LetvCardTarget(1), "letv/card_page1.js"},
                  {LetvCardTarget(2), "letv/card_page2.js"},
                  {LetvCardTarget(3), "letv/card_page3.js"}}},
        // GBK page: the title is read from the raw bytes, the list from their conversion.
        ShowCase{"Sohu",
                 episodes_detail::kSiteSohu,
                 "/20190301/n600123456.shtml",
                 true,
                 {{"/20190301/n600123456.shtml", "sohu/n600123456.shtml"},
                  {"/videolist?playlistid=9359425", "sohu/videolist_9359425.json"}}},
        // The builder never reads the page: the title still asks for it once.
        ShowCase{
            "Migu",
            episodes_detail::kSiteMigu,
            "/mgs/website/prd/detail.html?cid=672497",
            false,
            {{"/mgs/website/prd/detail.html?cid=672497", "iqiyi/v_count30.html"},
             {"/gateway/program/v2/cont/content-info/672497", "migu/content_info_672497.json"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A site that is down costs one failed trip for both, not two; where the builder never reads the
// page, the title's trip runs beside the build's, so the wait is one time-out either way.
TEST_F(SiteTest, DeadSiteCostsOneTimeOut) {
    const std::string dead = "http://127.0.0.1:" + std::to_string(ClosedPort());
    SiteHosts deadHosts = hosts;
    deadHosts.miguDomain = dead.substr(7);
    deadHosts.miguWebApi = dead.substr(7);

    CountingFetcher counting;
    const std::string page = dead + "/play/1428362.shtml";
    ShowDetails details = BuildShowDetails(episodes_detail::kSite1905, page, deadHosts, counting);
    EXPECT_EQ(details.episodeList, "");
    EXPECT_EQ(details.title, "");
    EXPECT_EQ(counting.Asked(), std::vector<std::string>{page});

    CountingFetcher beside(true);
    const std::string miguPage = dead + "/mgs/website/prd/detail.html?cid=1";
    details = BuildShowDetails(episodes_detail::kSiteMigu, miguPage, deadHosts, beside);
    EXPECT_EQ(details.episodeList, "");
    EXPECT_EQ(details.title, "");
    EXPECT_EQ(beside.Asked().size(), 2u);
    EXPECT_TRUE(beside.Met());
}

// A site whose name never resolves: the whole build, title included, ends within its time budget,
// whichever routine its requests go through, not when the system's resolver gives up on a name.
TEST(SilentResolverBuildTest, WholeBuildEndsWithinItsBudget) {
    if (!testing::InSilentResolver()) {
        testing::RerunInSilentResolver();
        return;
    }
    const int nameServer = testing::OpenSilentNameServer();
    ASSERT_GE(nameServer, 0);
    SiteHosts silent;
    for (const std::string& name : SiteHostNames()) {
        ASSERT_TRUE(SetSiteHost(silent, name, testing::kSilentHost));
    }
    const std::string page = std::string("http://") + testing::kSilentHost + "/v_1.html";
    constexpr auto kBudget = std::chrono::milliseconds(1500);
    // The plain fetch, WebRequest (Youku's series through 360kan), InetRequest (LeTV), and a title
    // fetched beside the build (Migu).
    for (const std::string_view site : {episodes_detail::kSiteIqiyi, episodes_detail::kSiteYouku,
                                        episodes_detail::kSiteLetv, episodes_detail::kSiteMigu}) {
        SCOPED_TRACE(std::string(site));
        const auto start = std::chrono::steady_clock::now();
        const ShowDetails details = BuildShowDetails(site, page, silent, NetworkFetcher(), kBudget);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
        EXPECT_EQ(details.episodeList, "");
        EXPECT_EQ(details.title, "");
        EXPECT_LE(ms, kBudget.count() + 1000);
    }
    ::close(nameServer);
}

}  // namespace
}  // namespace velmora::test
