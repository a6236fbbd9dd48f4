// Builders against sites that stall or put hostile values where an id belongs: a build ends in
// its time with the episodes it has, and a value cut out of a page never shapes a request.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "episodes/builder_common.h"
#include "episodes/episodes.h"
#include "episodes/episodes_test_support.h"
#include "http/raw_server.h"
#include "text/gbk_text.h"

namespace velmora::test {
namespace {

using velmora::testing::Ok;
using velmora::testing::RawReply;
using velmora::testing::RawRequest;
using velmora::testing::RawServer;

std::string HostOf(const RawServer& server) {
    return "127.0.0.1:" + std::to_string(server.Port());
}

SiteHosts AllAt(const RawServer& server) {
    SiteHosts hosts;
    for (const std::string& name : SiteHostNames()) {
        SetSiteHost(hosts, name, HostOf(server));
    }
    return hosts;
}

// "视频ID" in UTF-8: the LeTV page's comment after the video id.
const std::string kLetvVidEnd = ",//\xe8\xa7\x86\xe9\xa2\x91ID";

TEST(HostileSiteTest, StallingInterfaceEndsTheBuildInItsTimeWithTheEpisodesSoFar) {
    // 10,000 episodes claimed, 100 card pages: the first answers, the second never does.
    RawServer server([](const RawRequest& request) {
        const std::string line = request.RequestLine();
        if (line.rfind("GET /ptv/vplay/", 0) == 0) {
            return Ok("totalcount:'10000',\n            vid:1555370" + kLetvVidEnd + "\n");
        }
        if (line.find("&page=1&") != std::string::npos) {
            return Ok(
                "{\"episode\":\"01\",\"url\":\"http:\\/\\/www.le.com\\/ptv\\/vplay\\/1.html\","
                "\"videoType\":180001,\"isvip\":0}");
        }
        RawReply silent;
        silent.stallAfter = true;  // until the server stops
        return silent;
    });
    const SiteHosts hosts = AllAt(server);
    const auto start = std::chrono::steady_clock::now();
    const std::string list =
        BuildEpisodeList(episodes_detail::kSiteLetv, server.Url("/ptv/vplay/1555370.html"), hosts,
                         NetworkFetcher(), std::chrono::milliseconds(1500));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    EXPECT_EQ(list, Ep("01", "http://www.le.com/ptv/vplay/1.html"));
    EXPECT_GE(ms, 1500 - 20);
    EXPECT_LE(ms, 1500 + 300);
    // The page, card page 1 and the stalled card page 2; the other 98 are never sent.
    EXPECT_EQ(server.Requests().size(), 3u);
}

TEST(HostileSiteTest, ShowDetailsShareTheBuildBound) {
    // A page that never comes: the build and the title's fetch together end in the bound.
    RawServer server([](const RawRequest&) {
        RawReply reply;
        reply.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
        reply.trickle = std::chrono::milliseconds(100);
        return reply;
    });
    const SiteHosts hosts = AllAt(server);
    for (const std::string_view site : {episodes_detail::kSiteIqiyi, episodes_detail::kSiteMigu}) {
        SCOPED_TRACE(std::string(site));
        const auto start = std::chrono::steady_clock::now();
        const ShowDetails details = BuildShowDetails(site, server.Url("/v_1.html"), hosts,
                                                     NetworkFetcher(), std::chrono::seconds(1));
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
        EXPECT_EQ(details.episodeList, "");
        EXPECT_EQ(details.title, "");
        EXPECT_LE(ms, 1000 + 300);
    }
}

struct IdCase {
    std::string name;
    std::string_view site;
    std::string pagePath;
    std::string page;          // "@ID@" stands for the hostile value
    std::string cleanRequest;  // the interface request, as made with no id at all
};

TEST(HostileSiteTest, ValuesThatAreNoIdNeverShapeARequest) {
    const std::vector<IdCase> cases = {
        {"LeTV video id", episodes_detail::kSiteLetv, "/ptv/vplay/1.html",
         "totalcount:'1',\n            vid:@ID@" + kLetvVidEnd + "\n",
         "CONNECT /card/dynamic?&cid=2&vid=&platform=pc&"},
        {"Sohu playlist id", episodes_detail::kSiteSohu, "/album/1.shtml",
         "var playlistId=\"@ID@\";", "GET /videolist?playlistid= HTTP/1.0"},
        {"Tencent cover id", episodes_detail::kSiteTencent, "/x/cover/1.html",
         "var COVER_INFO = {\"id\":\"@ID@\",", "GET /get_playsource?id=&plat=2&"},
        {"iQIYI album id", episodes_detail::kSiteIqiyi, "/v_1.html",
         "{\"videoCount\":1,\"albumId\":@ID@,", "GET /jp/avlist//1/?"},
    };
    const std::vector<std::string> hostile = {
        "1\r\nX-Injected: 1",                        // an extra header line
        "1\n\nGET /second HTTP/1.1\nX-Injected: 1",  // a second request
        "1&X-Injected=1",                            // an extra query field
        "1 HTTP/1.1\r\nX-Injected: 1",
    };
    for (const IdCase& c : cases) {
        for (const std::string& value : hostile) {
            SCOPED_TRACE(c.name + " holding " + value);
            std::string page = c.page;
            page.replace(page.find("@ID@"), 4, value);
            RawServer server([&](const RawRequest& request) {
                return request.RequestLine().find(c.pagePath) != std::string::npos ? Ok(page)
                                                                                   : Ok("");
            });
            EXPECT_EQ(
                BuildEpisodeList(c.site, server.Url(c.pagePath), AllAt(server), NetworkFetcher()),
                "");
            const std::vector<RawRequest> requests = server.Requests();
            ASSERT_EQ(requests.size(), 2u);
            EXPECT_EQ(requests[1].RequestLine().rfind(c.cleanRequest, 0), 0u)
                << requests[1].RequestLine();
            for (const RawRequest& request : requests) {
                EXPECT_EQ(request.head.find("Injected"), std::string::npos) << request.head;
            }
        }
    }
}

// Answers whose labels and addresses hold line breaks: every entry stays one line of the list, so
// the playlist's line k is still the site's entry k and no answer adds lines of its own. A label
// goes in as one line; an address with a line break leads nowhere and adds no entry.
TEST(HostileSiteTest, LineBreaksInAnAnswerNeverMakeLinesOfTheList) {
    struct Case {
        std::string name;
        std::string_view site;
        std::string pagePath;
        std::string page;
        std::string answer;  // the interface's, to every other request
        std::string expected;
    };
    const std::string forged = "Forged----http://elsewhere/x";
    const std::vector<Case> cases = {
        {"Tencent", episodes_detail::kSiteTencent, "/x/cover/1.html",
         "var COVER_INFO = {\"id\":\"c1\",",
         "<episode_number>1\r\n" + forged +
             "\r\n</episode_number><playUrl>http://v/1.html"
             "</playUrl><episode_number>2</episode_number><playUrl>http://v/2\r\n" +
             forged +
             "</playUrl><episode_number>3</episode_number><playUrl>http://v/3.html</playUrl>",
         Ep("1 " + forged, "http://v/1.html") + Ep("3", "http://v/3.html")},
        {"Sohu", episodes_detail::kSiteSohu, "/album/1.shtml", "var playlistId=\"9\";",
         "{\"videos\":[{\"pageUrl\":\"http://v/1\\r\\n" + forged +
             "\"},{\"pageUrl\":\"http://v/2.html\"},{\"pageUrl\":\"http://v/3\\n.html\"}]}",
         Ep("2", "http://v/2.html")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawServer server([&](const RawRequest& request) {
            return Ok(request.RequestLine().find(c.pagePath) != std::string::npos ? c.page
                                                                                  : c.answer);
        });
        const std::string list =
            BuildEpisodeList(c.site, server.Url(c.pagePath), AllAt(server), NetworkFetcher());
        EXPECT_EQ(list, c.expected);
        // What the playlist plays for each line: the text after its last separator.
        for (const std::string& line : SplitLines(list)) {
            EXPECT_EQ(TextRightOf(line, "----").rfind("http://v/", 0), 0u) << line;
        }
    }
}

}  // namespace
}  // namespace velmora::test
