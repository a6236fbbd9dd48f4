// Recognising video pages, dispatching to a builder and reading a show's title.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "episodes/episodes.h"
#include "episodes/episodes_test_support.h"

namespace velmora::test {
namespace {

// Checks the steps from a page address to a site name, from that name to the site's list builder,
// and from a page to its title. The name links them: classification writes it into a string, and
// list building and title reading take it as an argument, the latter to choose the page's
// encoding. Classification only searches the address for fragments made from host settings, so its
// tests need no network. Dispatch runs on a fetcher that logs requests and answers with nothing,
// while most title tests read pages from a local fixture server.
const char kIqiyi[] = "\xb0\xae\xc6\xe6\xd2\xd5";
const char kTencent[] = "\xcc\xda\xd1\xb6";
const char kYouku[] = "\xd3\xc5\xbf\xe1";
const char kMango[] = "\xc3\xa2\xb9\xfb";
const char kLetv[] = "\xc0\xd6\xca\xd3";
const char kSohu[] = "\xcb\xd1\xba\xfc";
const char kFunshion[] = "\xb7\xe7\xd0\xd0\xcd\xf8";
// The literal is cut in two because a hex escape takes in every hex digit that follows: in one
// piece, the last escape would run on into 1905 and no longer fit a char.
const char k1905[] =
    "\xd3\xb0\xca\xd3"
    "1905";
const char kMigu[] = "\xdf\xe4\xb9\xbe";
const char kBilibili[] = "\xdf\xd9\xc1\xa8\xdf\xd9\xc1\xa8";

TEST(VideoPageTable, HoldsSeventeenFragmentsThenTheirSiteNames) {
    const std::string expected = std::string("iqiyi.com/v_\r\n") +
                                 "https://www.iqiyi.com/v_\r\n"
                                 "v.qq.com/x/cover\r\n"
                                 "mgtv.com/b/\r\n"
                                 "le.com/ptv/vplay\r\n"
                                 "youku.com/v_show/id_\r\n"
                                 "v.youku.com/v_nextstage/id_\r\n"
                                 "sohu.com/album\r\n"
                                 "sohu.com/v\r\n"
                                 "pptv.com/show\r\n"
                                 "fun.tv/vplay\r\n"
                                 "1905.com/play\r\n"
                                 "1905.com/vod/play\r\n"
                                 "vip.1905.com/play\r\n"
                                 "bilibili.com/bangumi/play\r\n"
                                 "bilibili.com/video\r\n"
                                 "miguvideo.com/mgs/website/prd/detail\r\n" +
                                 kIqiyi + "\r\n" + kIqiyi + "\r\n" + kTencent + "\r\n" + kMango +
                                 "\r\n" + kLetv + "\r\n" + kYouku + "\r\n" + kYouku + "\r\n" +
                                 kSohu + "\r\n" + kSohu + "\r\n" + "PPTV\r\n" + kFunshion + "\r\n" +
                                 k1905 + "\r\n" + k1905 + "\r\n" + k1905 + "\r\n" + kBilibili +
                                 "\r\n" + kBilibili + "\r\n" + kMigu;
    EXPECT_EQ(VideoPageTable(SiteHosts{}), expected);
}

struct ClassifyCase {
    const char* url;
    const char* site;  // nullptr: not a video page
};

void PrintTo(const ClassifyCase& c, std::ostream* os) {
    *os << c.url;
}

class ClassifyTest : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(ClassifyTest, RecognisesBySiteFragment) {
    const ClassifyCase& c = GetParam();
    // Starting from a value no site has lets the test see that a miss leaves the caller's string
    // as it was, rather than clearing it.
    std::string currentSite = "previous";
    const int result = ClassifyVideoPage(c.url, SiteHosts{}, currentSite);
    if (c.site != nullptr) {
        EXPECT_EQ(result, 1);
        EXPECT_EQ(currentSite, c.site);
    } else {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(currentSite, "previous");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Urls, ClassifyTest,
    ::testing::Values(
        ClassifyCase{"http://www.iqiyi.com/v_19rrok4nt0.html", kIqiyi},
        ClassifyCase{"https://www.iqiyi.com/v_19rrok4nt0.html?vfm=2008_aldbd", kIqiyi},
        ClassifyCase{"https://v.qq.com/x/cover/rjae621myqca41h/v0031xxbz2n.html", kTencent},
        ClassifyCase{"https://www.mgtv.com/b/338497/4268283.html", kMango},
        ClassifyCase{"http://www.le.com/ptv/vplay/1555370.html", kLetv},
        ClassifyCase{"https://v.youku.com/v_show/id_XNDQ3NjQ5MDI0OA==.html", kYouku},
        ClassifyCase{"https://v.youku.com/v_nextstage/id_1d4c2a8e.html", kYouku},
        ClassifyCase{"https://tv.sohu.com/album/s9359425.shtml", kSohu},
        ClassifyCase{"https://tv.sohu.com/v/MjAxOTAzMDEvbjYwMDEyMzQ1Ni5zaHRtbA==.html", kSohu},
        ClassifyCase{"https://v.pptv.com/show/aGNpcNl6Hs.html", "PPTV"},
        ClassifyCase{"https://www.fun.tv/vplay/g-313358.v-1346553/", kFunshion},
        ClassifyCase{"https://www.1905.com/play/1428362.shtml", k1905},
        ClassifyCase{"https://www.1905.com/vod/play/1428999.shtml", k1905},
        ClassifyCase{"https://vip.1905.com/play/1428362.shtml", k1905},
        ClassifyCase{"https://www.bilibili.com/bangumi/play/ep307348", kBilibili},
        ClassifyCase{"https://www.bilibili.com/video/BV1GJ411x7h7", kBilibili},
        ClassifyCase{"https://www.miguvideo.com/mgs/website/prd/detail.html?cid=672497", kMigu},
        // A fragment anywhere counts, the query string included.
        ClassifyCase{"https://home.example/go?to=https://v.qq.com/x/cover/rjae621myqca41h.html",
                     kTencent},
        // Case matters.
        ClassifyCase{"https://V.QQ.COM/X/COVER/rjae621myqca41h.html", nullptr},
        ClassifyCase{"https://www.iqiyi.com/V_19rrok4nt0.html", nullptr},
        ClassifyCase{"https://www.Bilibili.com/video/BV1GJ411x7h7", nullptr},
        // Site names and home pages are not video pages.
        ClassifyCase{"https://home.example/\xd3\xc5\xbf\xe1", nullptr},
        ClassifyCase{"https://home.example/PPTV/\xcc\xda\xd1\xb6", nullptr},
        ClassifyCase{"https://www.youku.com/", nullptr},
        ClassifyCase{"https://www.1905.com/", nullptr}, ClassifyCase{"", nullptr}));

TEST(ClassifyVideoPage, RowsAreTriedInOrder) {
    // With a VIP host outside the registered domain, only row 14 can match; with the usual
    // hosts row 12 already does. Both give the same name.
    SiteHosts hosts;
    hosts.m1905Vip = "vip.m1905.example";
    std::string site;
    EXPECT_EQ(ClassifyVideoPage("https://vip.m1905.example/play/1428362.shtml", hosts, site), 1);
    EXPECT_EQ(site, k1905);

    // Row 2 names iQIYI's www host with its scheme.
    hosts.iqiyiWww = "www.iqiyi.example";
    site.clear();
    EXPECT_EQ(ClassifyVideoPage("https://www.iqiyi.example/v_19rrok4nt0.html", hosts, site), 1);
    EXPECT_EQ(site, kIqiyi);
    site.clear();
    EXPECT_EQ(ClassifyVideoPage("http://www.iqiyi.example/v_19rrok4nt0.html", hosts, site), 0);
    EXPECT_EQ(site, "");
}

TEST(ClassifyVideoPage, HostsWithPortsStandInTheFragments) {
    SiteHosts hosts;
    hosts.tencentVideo = "127.0.0.1:18080";
    std::string site;
    EXPECT_EQ(ClassifyVideoPage("http://127.0.0.1:18080/x/cover/abc.html", hosts, site), 1);
    EXPECT_EQ(site, kTencent);
    site.clear();
    EXPECT_EQ(ClassifyVideoPage("https://v.qq.com/x/cover/abc.html", hosts, site), 0);
}

// Answers every request with nothing and remembers what was asked.
class RecordingFetcher : public Fetcher {
public:
    // The prefix records which routine was used, and InetGet adds its method number, so a builder
    // that switches routine fails the comparison even if the address is the same.
    std::string GetBytes(const std::string& url) override { return Record("get " + url); }
    std::string WebGet(const std::string& url) override { return Record("web " + url); }
    std::string InetGet(const std::string& url, int method) override {
        return Record("inet" + std::to_string(method) + " " + url);
    }
    std::vector<std::string> calls;

private:
    // With an empty answer a builder has no id to work with, which is why the expected addresses
    // have blanks where an id would stand.
    std::string Record(std::string call) {
        calls.push_back(std::move(call));
        return {};
    }
};

struct DispatchCase {
    const char* site;
    const char* firstCall;  // what the site's builder asks first for the page "P"
    const char* lastCall;   // the start of what it asks last
};

void PrintTo(const DispatchCase& c, std::ostream* os) {
    *os << c.firstCall;
}

class DispatchTest : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(DispatchTest, RunsTheBuilderOfTheName) {
    const DispatchCase& c = GetParam();
    RecordingFetcher fetcher;
    EXPECT_EQ(BuildEpisodeList(c.site, "P", SiteHosts{}, fetcher), "");
    // Has to be fatal, because front() and back() on an empty vector are undefined.
    ASSERT_FALSE(fetcher.calls.empty());
    EXPECT_EQ(fetcher.calls.front(), c.firstCall);
    // rfind with start position 0 can match only at the very beginning, which makes this a prefix
    // test.
    EXPECT_EQ(fetcher.calls.back().rfind(c.lastCall, 0), 0u) << fetcher.calls.back();
}

// The empty id shows in the later addresses: iQIYI's album request has two slashes in a row, and
// Tencent's id= is followed directly by &. LeTV uses method 0 for the page and 7 for its cards.
// Migu asks its interface first instead of the page.
INSTANTIATE_TEST_SUITE_P(
    Names, DispatchTest,
    ::testing::Values(
        DispatchCase{kIqiyi, "get P", "get http://cache.video.iqiyi.com/jp/avlist//1/?"},
        DispatchCase{kTencent, "get P", "get http://s.video.qq.com/get_playsource?id=&plat=2"},
        DispatchCase{kYouku, "get P", "get https://v.youku.com/page/playlist?&l=debug"},
        DispatchCase{kMango, "get P",
                     "get http://pcweb.api.mgtv.com/episode/list?video_id=&page=8"},
        DispatchCase{kLetv, "inet0 P", "inet7 http://d.api.m.le.com/card/dynamic?&cid=2&vid=&"},
        DispatchCase{kSohu, "get P", "get http://pl.hd.sohu.com/videolist?playlistid="},
        DispatchCase{"PPTV", "get P", "get P"}, DispatchCase{kFunshion, "get P", "get P"},
        DispatchCase{k1905, "get P", "get P"},
        DispatchCase{kMigu, "get http://webapi.miguvideo.com/gateway/program/v2/cont/content-info/",
                     "get http://webapi.miguvideo.com/gateway/"},
        DispatchCase{kBilibili, "get P", "get P"}));

TEST(BuildEpisodeList, UnknownNamesBuildNothingAndAskNothing) {
    // Names are compared whole and by case: pptv differs from PPTV, and Youku's name with a space
    // added is unknown too. The address is a Youku show page throughout, which shows that the name
    // alone picks the builder.
    for (const char* name : {"360kan", "", "pptv", "\xd3\xc5\xbf\xe1 ", "YOUKU"}) {
        SCOPED_TRACE(name);
        RecordingFetcher fetcher;
        EXPECT_EQ(
            BuildEpisodeList(name, "https://v.youku.com/v_show/id_X.html", SiteHosts{}, fetcher),
            "");
        EXPECT_TRUE(fetcher.calls.empty());
    }
}

class TitleTest : public SiteTest {};

TEST_F(TitleTest, TakesTheFirstTitleElementConvertedFromUtf8) {
    server.ServeFixture("/v_19rrok4nt0.html", "iqiyi/v_count30.html");
    // The page is read as UTF-8 for this site name and its title comes back converted. The
    // expected text is cut where a digit or letter would otherwise be read as part of the escape
    // before it.
    EXPECT_EQ(FetchShowTitle(http + "/v_19rrok4nt0.html", kIqiyi, fetcher),
              "\xc0\xc5\xe7\xf0\xb0\xf1\xb5\xda"
              "1\xbc\xaf-\xb5\xe7\xca\xd3\xbe\xe7-\xb8\xdf\xc7\xe5"
              "\xd5\xfd\xb0\xe6\xca\xd3\xc6\xb5\xd4\xda\xcf\xdf\xb9\xdb\xbf\xb4\xa8"
              "C\xb0\xae\xc6"
              "\xe6\xd2\xd5");
    EXPECT_EQ(server.Requests(), std::vector<std::string>{"GET http /v_19rrok4nt0.html"});
}

TEST_F(TitleTest, FragmentOfTheAddressIsNotSent) {
    server.ServeFixture("/v_19rrok4nt0.html", "iqiyi/v_count30.html");
    // The server's log must show the path without the # part. The title is only checked to be
    // non-empty, since the test above compares its text.
    EXPECT_NE(FetchShowTitle(http + "/v_19rrok4nt0.html#comment-box", kIqiyi, fetcher), "");
    EXPECT_EQ(server.Requests(), std::vector<std::string>{"GET http /v_19rrok4nt0.html"});
}

TEST_F(TitleTest, SohuPagesAreReadAsGbk) {
    server.ServeFixture("/20190301/n600123456.shtml", "sohu/n600123456.shtml");
    const std::string gbkTitle =
        "\xb6\xbc\xcd\xa6\xba\xc3\xb5\xda"
        "1\xbc\xaf - \xb5\xe7\xca\xd3\xbe\xe7 - "
        "\xcb\xd1\xba\xfc\xca\xd3\xc6\xb5";
    EXPECT_EQ(FetchShowTitle(http + "/20190301/n600123456.shtml", kSohu, fetcher), gbkTitle);
    // Taken for UTF-8, the same bytes do not survive.
    EXPECT_NE(FetchShowTitle(http + "/20190301/n600123456.shtml", kTencent, fetcher), gbkTitle);
}

// A title becomes a caption and a line of the history file: it comes out as one line, whatever
// the page puts between the tags.
TEST_F(TitleTest, TitleIsOneLineOfText) {
    struct Case {
        const char* name;
        std::string element;  // what stands between <title> and </title>
        std::string site;
        std::string title;
    };
    const std::string show = "\xc7\xec\xd3\xe0\xc4\xea";  // 庆余年
    // A run of control characters, together with the spaces that follow it, becomes one space, and
    // both ends are trimmed: the line break and four spaces before "- site" shrink to a single
    // blank. A run of plain spaces inside the text is kept, so the two blanks between a and b stay
    // two.
    const std::vector<Case> cases = {
        {"forged entry", "Show\r\nForged----http://elsewhere/x\r\n", kIqiyi,
         "Show Forged----http://elsewhere/x"},
        {"indented", "\n    \xe5\xba\x86\xe4\xbd\x99\xe5\xb9\xb4\n    - site\n", kTencent,
         show + " - site"},
        {"GBK page", "\r\n" + show + "\t-\x0b" + show + "\r\n", kSohu, show + " - " + show},
        {"lone CR and LF", "a\rb\nc", kIqiyi, "a b c"},
        {"other controls", std::string("a\x01\x1f\x7f") + "b", kIqiyi, "a b"},
        {"inner spaces kept", "  a  b  ", kIqiyi, "a  b"},
        {"nothing but breaks", "\r\n \t\r\n", kIqiyi, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.Serve("/t.html", "<html><head><title>" + c.element + "</title></head></html>");
        EXPECT_EQ(FetchShowTitle(http + "/t.html", c.site, fetcher), c.title);
        EXPECT_EQ(ShowTitleFromPage("<title>" + c.element + "</title>", c.site), c.title);
    }
}

TEST_F(TitleTest, PageWithoutTitleOrUnreachableGivesEmptyText) {
    server.Serve("/untitled.html", "<html><head></head><body>no title</body></html>");
    EXPECT_EQ(FetchShowTitle(http + "/untitled.html", kTencent, fetcher), "");
    // Nothing listens on this port, so the connection fails. The caller gets the same empty text
    // as for a page without a title.
    const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedPort());
    EXPECT_EQ(FetchShowTitle(closed + "/v_1.html", kIqiyi, fetcher), "");
}

TEST(NetworkFetcherTest, RefusesAddressesOtherThanHttpAndHttps) {
    Fetcher& fetcher = NetworkFetcher();
    for (const std::string url : {"file:///etc/hostname", "ftp://127.0.0.1/x", "/etc/hostname"}) {
        SCOPED_TRACE(url);
        // Refusal is an empty answer, not an exception, and each of the three routines has to give
        // it, since builders differ in the one they use. The last address has no scheme at all.
        EXPECT_EQ(fetcher.GetBytes(url), "");
        EXPECT_EQ(fetcher.WebGet(url), "");
        EXPECT_EQ(fetcher.InetGet(url, 0), "");
    }
}

}  // namespace
}  // namespace velmora::test
