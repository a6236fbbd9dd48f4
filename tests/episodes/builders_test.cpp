// Each site builder against the fixture server: the list it returns, byte for byte, and the
// exact requests it sends.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "episodes/episodes.h"
#include "episodes/episodes_test_support.h"

namespace velmora::test {
namespace {

using Log = std::vector<std::string>;

// iQIYI appends a random number to each album-list request; checks its range and replaces it
// with "R" so the log can be compared as a whole.
Log WithoutRandomNumbers(const Log& log) {
    // Lines that don't start with this prefix are copied unchanged, so the helper can run over a
    // whole request log, the video page's line included.
    const std::string prefix = "GET http /jp/avlist/";
    Log out;
    for (const std::string& line : log) {
        // The last "/?" is where the number begins: "GET http /jp/avlist/202861101/1/?4821" has
        // 4821 after the mark and comes out as "GET http /jp/avlist/202861101/1/?R".
        const size_t mark = line.rfind("/?");
        // rfind with position 0 is a starts-with test, as it can match nowhere but at the start of
        // the line.
        if (line.rfind(prefix, 0) != 0 || mark == std::string::npos) {
            out.push_back(line);
            continue;
        }
        const std::string number = line.substr(mark + 2);
        // These conditions also protect the std::stoi calls below, which throw on an empty string,
        // on text without digits and on a number too large for int. Five digits are enough for the
        // upper bound, 10000.
        const bool digits = !number.empty() && number.size() <= 5 &&
                            number.find_first_not_of("0123456789") == std::string::npos;
        // EXPECT rather than ASSERT: the ASSERT macros return without a value on failure, which
        // does not compile in a function that returns a Log.
        EXPECT_TRUE(digits) << line;
        if (digits) {
            EXPECT_GE(std::stoi(number), 1) << line;
            EXPECT_LE(std::stoi(number), 10000) << line;
        }
        // The number is replaced even when it failed the checks, so a bad one is reported above
        // and does not also spoil the comparison of the whole log.
        out.push_back(line.substr(0, mark + 2) + "R");
    }
    return out;
}

// Letters and digits are encoded too, unlike in usual URL encoding, and the hex digits are upper
// case: the character 长, E9 95 BF in UTF-8, becomes "%E9%95%BF".
std::string PercentEncodeEveryByte(std::string_view utf8) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : utf8) {
        // Where char is signed, a byte above 0x7F is negative and the shift below would give a
        // negative index into kHex.
        const auto b = static_cast<unsigned char>(c);
        out += '%';
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

// ---- iQIYI ----

struct IqiyiCase {
    // Also becomes the last part of the test's name, so it must be unique in the table and hold
    // just characters that GoogleTest accepts there.
    const char* name;
    const char* fixture;
    // The test builds the expected album-list paths from this id. The video page's address does
    // not contain it, so the builder has to take it from the fixture, and the two must agree.
    const char* albumId;
    // How many album pages the builder should ask for. The test distinguishes 2 from everything
    // else and serves no third page, so a case with more pages needs changes there as well.
    int pages;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// IqiyiCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const IqiyiCase& c, std::ostream* os) {
    *os << c.name;
}

// SiteTest is already a GoogleTest fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base class.
class IqiyiTest : public SiteTest, public ::testing::WithParamInterface<IqiyiCase> {};

TEST_P(IqiyiTest, ListsTypeOneEntriesOfEveryAlbumPage) {
    const IqiyiCase& c = GetParam();
    server.ServeFixture("/v_19rrok4nt0.html", std::string("iqiyi/") + c.fixture);
    // The routes are registered without a query, as the random number after "?" can't be known
    // beforehand. The server must therefore match them by path alone.
    const std::string avlist = std::string("/jp/avlist/") + c.albumId;
    server.ServeFixture(avlist + "/1/", "iqiyi/avlist_page1.js");
    // Page 2 is served in the one-page cases too. A builder that asks for it needlessly then gets
    // a usable answer, and the surplus shows in both the list and the request log.
    server.ServeFixture(avlist + "/2/", "iqiyi/avlist_page2.js");

    const std::string list = BuildIqiyiList(http + "/v_19rrok4nt0.html", hosts, fetcher);

    // The type-0 entry (a preview) is never listed.
    std::string expected = Ep("1", "http://www.iqiyi.com/v_19rrok4nt0.html") +
                           Ep("2", "http://www.iqiyi.com/v_19rrok4qys.html") +
                           Ep("3", "http://www.iqiyi.com/v_19rrok4r5c.html");
    Log requests = {"GET http /v_19rrok4nt0.html", "GET http " + avlist + "/1/?R"};
    // The page count is the whole part of count / 75, plus one: a count of 30 gives 0 + 1 = 1 page
    // and 75 gives 1 + 1 = 2.
    if (c.pages == 2) {
        expected += Ep("76", "http://www.iqiyi.com/v_19rrok9x1k.html");
        requests.push_back("GET http " + avlist + "/2/?R");
    }
    EXPECT_EQ(list, expected);
    // Comparing the complete log checks the order of the requests as well, and that nothing
    // further was sent.
    EXPECT_EQ(WithoutRandomNumbers(server.Requests()), requests);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, IqiyiTest,
    ::testing::Values(IqiyiCase{"Count30OnePage", "v_count30.html", "202861101", 1},
                      // An exact multiple of 75 asks for one page more.
                      IqiyiCase{"Count75TwoPages", "v_count75.html", "202861102", 2},
                      IqiyiCase{"MissingCountOnePage", "v_nocount.html", "202861103", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Tencent ----

TEST_F(SiteTest, TencentPairsEpisodeNumbersWithPlayUrls) {
    server.ServeFixture("/x/cover/rjae621myqca41h.html", "tencent/cover.html");
    // Registered with its full query, so this answer belongs to exactly these parameters. One
    // request with range=1-10000 covers the show; there is no paging as in the iQIYI builder.
    server.ServeFixture(
        "/get_playsource?id=rjae621myqca41h&plat=2&type=4&data_type=2&video_type=2&range=1-10000",
        "tencent/playsource.xml");

    const std::string list =
        BuildTencentList(http + "/x/cover/rjae621myqca41h.html", hosts, fetcher);

    // The expected links name the real site although the page came from the fixture server. What
    // they share with the requested address is the cover id, rjae621myqca41h.
    const std::string base = "https://v.qq.com/x/cover/rjae621myqca41h/";
    EXPECT_EQ(list, Ep("1", base + "v0031xxbz2n.html") + Ep("2", base + "i00316cogxi.html") +
                        Ep("3", base + "c0031e1w2gs.html") + Ep("4", base + "z0031t5ayfs.html"));
    // The parentheses around Log{...} are needed: the preprocessor does not treat braces as
    // grouping, so the commas inside would split the macro's arguments.
    EXPECT_EQ(server.Requests(),
              (Log{"GET http /x/cover/rjae621myqca41h.html",
                   "GET http /get_playsource?id=rjae621myqca41h&plat=2&type=4&data_type=2&video_"
                   "type=2&range=1-10000"}));
}

TEST_F(SiteTest, TencentDropsTrailersWithoutLeavingEmptyOrRepeatedLines) {
    server.ServeFixture("/x/cover/rjae621myqca41t.html", "tencent/cover_trailers.html");
    // No query here, so the route answers whatever parameters are sent; the test above pins those,
    // and this one is about the list.
    server.ServeFixture("/get_playsource", "tencent/playsource_trailers.xml");

    const std::string list =
        BuildTencentList(http + "/x/cover/rjae621myqca41t.html", hosts, fetcher);

    const std::string base = "https://v.qq.com/x/cover/rjae621myqca41t/";
    EXPECT_EQ(list, Ep("1", base + "v0031xxbz2n.html") + Ep("2", base + "i00316cogxi.html") +
                        Ep("3", base + "c0031e1w2gs.html"));
    EXPECT_EQ(server.Requests().size(), 2u);
}

// ---- Youku ----

const char kYoukuAnimeBase[] =
    "/page/playlist?&l=debug&pm=3&vid=UMzk5NjQ4NDM2&fid=0&showid=334589&sid=0&componentid=10013"
    "&videoCategoryId=100&isSimple=false&videoEncodeId=XNDQ3NjQ5MDI0OA==&page=";

TEST_F(SiteTest, YoukuEpisodeLast120ReadsThreePlaylistPages) {
    server.ServeFixture("/v_show/id_XNDQ3NjQ5MDI0OA==.html", "youku/show_anime.html");
    const std::string base = kYoukuAnimeBase;
    // With 50 episodes to a page, 120 / 50 is 2 in whole numbers, and one more makes 3 pages.
    for (int n = 1; n <= 3; ++n) {
        server.ServeFixture(base + std::to_string(n),
                            "youku/playlist_page" + std::to_string(n) + ".json");
    }

    const std::string list =
        BuildYoukuList(http + "/v_show/id_XNDQ3NjQ5MDI0OA==.html", hosts, fetcher);

    // The answers escape quotes and slashes; the backslashes are gone before matching.
    EXPECT_EQ(list, Ep("1", "https://v.youku.com/v_show/id_XMTMxNTU4MDQ4.html") +
                        Ep("2", "https://v.youku.com/v_show/id_XMTMxNTU4MTIw.html") +
                        Ep("51", "https://v.youku.com/v_show/id_XMTMxNjAxNzc2.html") +
                        Ep("101", "https://v.youku.com/v_show/id_XMTMxNjQzOTA0.html") +
                        Ep("102", "https://v.youku.com/v_show/id_XMTMxNjQzOTk2.html"));
    // The page is read over http, as its address says, but the playlist requests go out over https
    // regardless, so the fixture server has to answer on both.
    EXPECT_EQ(server.Requests(),
              (Log{"GET http /v_show/id_XNDQ3NjQ5MDI0OA==.html", "GET https " + base + "1",
                   "GET https " + base + "2", "GET https " + base + "3"}));
}

TEST_F(SiteTest, YoukuVarietyShowReadsOnePageWhateverEpisodeLastSays) {
    server.ServeFixture("/v_show/id_XNDI0MjY5NzM0OA==.html", "youku/show_variety.html");
    // Registered without a query, this route would answer a second or third page just as well, so
    // a builder that pages by mistake is caught by the request count below.
    server.ServeFixture("/page/playlist", "youku/playlist_variety.json");

    const std::string list =
        BuildYoukuList(http + "/v_show/id_XNDI0MjY5NzM0OA==.html", hosts, fetcher);

    EXPECT_EQ(list, Ep("20190706", "https://v.youku.com/v_show/id_XNDI0MjY5NzM0OA.html") +
                        Ep("20190713", "https://v.youku.com/v_show/id_XNDI1OTQ3NjQ0OA.html"));
    const Log requests = server.Requests();
    // ASSERT, since the next check indexes the second request and must not run on a shorter log.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1],
              "GET https /page/playlist?&l=debug&pm=3&vid=UMzk5NjQ4NDM2&fid=0&showid=327401&sid=0"
              "&componentid=10013&videoCategoryId=85&isSimple=false&videoEncodeId="
              "XNDI0MjY5NzM0OA==&page=1");
}

// ---- 360kan (Youku TV series) ----

class Kan360Test : public SiteTest {
protected:
    // Prepares the whole chain that the series builder walks: Youku page, 360kan search, 360kan
    // cover page, then the episode list for category 2. The category 4 answer is registered in
    // every test, so the request log, not a missing route, shows whether the builder fell back to
    // it.
    void ServeSeries(const std::string& switchsite2, const std::string& switchsite4) {
        server.ServeFixture(kPage, "youku/show_series.html");
        server.ServeFixture("/index.php", "kan360/search.html");
        server.ServeFixture("/tv/PLFpbH7lRGDtMH.html", "kan360/cover.html");
        // kSwitch decays to a pointer, and two pointers can't be added, so one side has to be a
        // std::string.
        server.ServeFixture(kSwitch + std::string("2"), switchsite2);
        server.ServeFixture(kSwitch + std::string("4"), switchsite4);
    }
    // The requests of a run in which the category 2 answer is accepted. Tests of other paths add
    // their own request at the front or the end, so the order here must stay the order of sending.
    Log SeriesRequests() const {
        return {"GET http " + std::string(kPage),
                "GET https /index.php?kw=" + PercentEncodeEveryByte("长安十二时辰"),
                "GET http /tv/PLFpbH7lRGDtMH.html", "GET http " + std::string(kSwitch) + "2"};
    }

    static constexpr char kPage[] = "/v_show/id_XNDIzMTc5NzkyOA==.html";
    // The id is the name of the cover page that ServeSeries registers under /tv/, so the two have
    // to change together.
    static constexpr char kSwitch[] = "/cover/switchsite?site=youku&id=PLFpbH7lRGDtMH&category=";
};

TEST_F(Kan360Test, ReadsTheVisiblePaneAndCutsLinksAfterHtmlQuestionMark) {
    ServeSeries("kan360/switchsite.json", "kan360/switchsite_category4.json");

    const std::string list = BuildYoukuSeriesList(http + kPage, hosts, fetcher);

    // Only the pane after the last "display:block;" counts; the repeated link is listed once.
    EXPECT_EQ(list, Ep("1", "http://v.youku.com/v_show/id_XNDIzMTc5NzkyOA.html?") +
                        Ep("2", "http://v.youku.com/v_show/id_XNDIzMTc5ODAwOA.html?") +
                        Ep("3", "http://v.youku.com/v_show/id_XNDIzMTgwMjU1Mg.html?"));
    EXPECT_EQ(server.Requests(), SeriesRequests());
    // The request log shows the same "GET http" for different client routines, so the routine
    // behind each request is checked on its own: the list is read with HttpGetBytes, the three
    // pages before it with WebRequest.
    EXPECT_EQ(server.Routines(), (Log{"WebRequest", "WebRequest", "WebRequest", "HttpGetBytes"}));
}

TEST_F(Kan360Test, YoukuTvSeriesIsHandedOverTo360kan) {
    ServeSeries("kan360/switchsite.json", "kan360/switchsite_category4.json");
    // The series builder's own result serves as the expected value, so this test checks the
    // hand-over and leaves the content of the list to the test above.
    const std::string direct = BuildYoukuSeriesList(http + kPage, hosts, fetcher);
    // Drops the requests and routines of the direct run, which would otherwise stand in front of
    // those compared below. The routes are then registered again.
    server.Reset();
    ServeSeries("kan360/switchsite.json", "kan360/switchsite_category4.json");

    const std::string list = BuildYoukuList(http + kPage, hosts, fetcher);

    // Without this, two empty lists would count as a successful hand-over.
    EXPECT_FALSE(direct.empty());
    EXPECT_EQ(list, direct);
    Log expected = SeriesRequests();
    // The Youku page is read twice: first by BuildYoukuList, which finds out that it is a TV
    // series, then again by the series builder it hands over to. The routines below show the same,
    // HttpGetBytes first and WebRequest second.
    expected.insert(expected.begin(), "GET http " + std::string(kPage));
    EXPECT_EQ(server.Requests(), expected);
    EXPECT_EQ(server.Routines(),
              (Log{"HttpGetBytes", "WebRequest", "WebRequest", "WebRequest", "HttpGetBytes"}));
}

TEST_F(Kan360Test, InvalidIdAnswerIsRetriedWithCategoryFour) {
    ServeSeries("kan360/switchsite_invalid_id.json", "kan360/switchsite_category4.json");

    const std::string list = BuildYoukuSeriesList(http + kPage, hosts, fetcher);

    // These links differ from those in switchsite.json, so they prove that the list came from the
    // category 4 answer.
    EXPECT_EQ(list, Ep("1", "http://v.youku.com/v_show/id_XMTI0NjQwNzY4.html?") +
                        Ep("2", "http://v.youku.com/v_show/id_XMTI0NjQwODQ0.html?"));
    Log expected = SeriesRequests();
    expected.push_back("GET http " + std::string(kSwitch) + "4");
    EXPECT_EQ(server.Requests(), expected);
    EXPECT_EQ(server.Routines().back(), "HttpGetBytes");
}

TEST_F(Kan360Test, InvalidIdWithOtherSpacingIsTakenAsTheList) {
    // The error is recognised by its exact text. With other spacing the answer passes for an
    // episode list, no entry is found in it, and the category 4 request is not sent.
    ServeSeries("kan360/switchsite_invalid_id_spaced.json", "kan360/switchsite_category4.json");

    EXPECT_EQ(BuildYoukuSeriesList(http + kPage, hosts, fetcher), "");
    EXPECT_EQ(server.Requests(), SeriesRequests());
}

TEST_F(Kan360Test, LinkWithoutHtmlQuestionMarkBecomesTheBareSuffix) {
    ServeSeries("kan360/switchsite.json", "kan360/switchsite_category4.json");
    // Takes the place of the fixture that ServeSeries registered for the same target. In the raw
    // string the backslashes reach the builder as they stand, as JSON escapes, and this link ends
    // in ".html" without a question mark.
    server.Serve(kSwitch + std::string("2"),
                 R"({"data":"<a data-num=\"7\" data-x=\"y\" href=\"http:\/\/v.youku.com\/)"
                 R"(v_show\/id_XNDI.html\">7<\/a>","error":0})");

    // The builder keeps what precedes ".html?" and appends that ending again. When the ending is
    // not found, nothing is kept, and the ending alone is left as the link.
    EXPECT_EQ(BuildYoukuSeriesList(http + kPage, hosts, fetcher), Ep("7", ".html?"));
}

// ---- Mango ----

TEST_F(SiteTest, MangoListsEachFreshEntryOnceFromEightPages) {
    server.ServeFixture("/b/338497/4268283.html", "mango/b_338497_4268283.html");
    // Answers pages 3 to 8, for which no route of their own exists; the longer targets below take
    // precedence for pages 1 and 2.
    server.ServeFixture("/episode/list", "mango/episode_list_empty.json");
    const std::string api = "/episode/list?video_id=4268283&page=";
    server.ServeFixture(api + "1&size=50", "mango/episode_list_page1.json");
    server.ServeFixture(api + "2&size=50", "mango/episode_list_page2.json");

    const std::string list = BuildMangoList(https + "/b/338497/4268283.html", hosts, fetcher);

    // Labels are the site's own; isnew "2" and "10" entries are left out.
    const std::string www = "http://" + server.TlsHost();
    // The labels are written as bytes because the list is not UTF-8. The literals are split before
    // each digit since a hex escape takes in all hex digits that follow: "\xda1" would be one
    // escape, not a byte and a "1". The links keep the page's TLS host but start with http.
    EXPECT_EQ(list,
              "\xb5\xda"
              "1\xc6\xda\xc9\xcf----" +
                  www + "/b/338497/4268283.html\r\n" +
                  "\xb5\xda"
                  "1\xc6\xda\xcf\xc2----" +
                  www + "/b/338497/4268284.html\r\n" +
                  "\xb5\xda"
                  "2\xc6\xda\xc9\xcf----" +
                  www + "/b/338497/4279000.html\r\n");
    Log expected = {"GET https /b/338497/4268283.html"};
    // The number of pages is fixed at eight. The empty answers from page 3 on do not end the loop
    // early.
    for (int n = 1; n <= 8; ++n) {
        expected.push_back("GET http " + api + std::to_string(n) + "&size=50");
    }
    EXPECT_EQ(server.Requests(), expected);
}

TEST_F(SiteTest, MangoAddressWithoutVideoSegmentAsksWithEmptyId) {
    // The page address itself has no route here. The builder still goes on to the list requests,
    // so the log holds 1 + 8 = 9 entries.
    server.ServeFixture("/episode/list", "mango/episode_list_empty.json");

    EXPECT_EQ(BuildMangoList(https + "/b/338497.html", hosts, fetcher), "");

    const Log requests = server.Requests();
    ASSERT_EQ(requests.size(), 9u);
    EXPECT_EQ(requests[1], "GET http /episode/list?video_id=&page=1&size=50");
    EXPECT_EQ(requests[8], "GET http /episode/list?video_id=&page=8&size=50");
}

// ---- LeTV ----

std::string LetvCard(const std::string& vid, int page) {
    // Everything but the video id and the page number is constant, the callback name and the
    // trailing number included, so a request can be compared as a whole string.
    return "/card/dynamic?&cid=2&vid=" + vid +
           "&platform=pc&type=episode%2Cotherlist%2Crelalbum%2Crelvideo&isvip=0&page=" +
           std::to_string(page) +
           "&callback=jQuery171014308053631384254_1498853780562&_=1498853783660";
}

TEST_F(SiteTest, LetvTotalCount250AsksThreeCardPagesWithConnect) {
    server.ServeFixture("/ptv/vplay/1555370.html", "letv/vplay_1555370.html");
    // A card page covers 100 episodes: 250 / 100 is 2 in whole numbers, plus one gives 3 pages.
    for (int n = 1; n <= 3; ++n) {
        server.ServeFixture(LetvCard("1555370", n), "letv/card_page" + std::to_string(n) + ".js");
    }

    const std::string list = BuildLetvList(http + "/ptv/vplay/1555370.html", hosts, fetcher);

    // The trailer (videoType 180002) is left out; escaped slashes come out plain.
    EXPECT_EQ(list, Ep("01", "http://www.le.com/ptv/vplay/1555370.html") +
                        Ep("02", "http://www.le.com/ptv/vplay/1555380.html") +
                        Ep("101", "http://www.le.com/ptv/vplay/1555470.html") +
                        Ep("201", "http://www.le.com/ptv/vplay/1555570.html"));
    // CONNECT is sent here as a plain method word in front of an ordinary path, not to open a
    // tunnel. The page itself is still read with GET.
    EXPECT_EQ(
        server.Requests(),
        (Log{"GET http /ptv/vplay/1555370.html", "CONNECT http " + LetvCard("1555370", 1),
             "CONNECT http " + LetvCard("1555370", 2), "CONNECT http " + LetvCard("1555370", 3)}));
    // The constructor with a count: four copies of the name, one for the page and three for the
    // cards.
    EXPECT_EQ(server.Routines(), Log(4, "InetRequest"));
}

TEST_F(SiteTest, LetvWithoutTotalCountAsksPageOneOnly) {
    server.ServeFixture("/ptv/vplay/1555371.html", "letv/vplay_nocount.html");
    server.ServeFixture(LetvCard("1555371", 1), "letv/card_page1.js");

    const std::string list = BuildLetvList(http + "/ptv/vplay/1555371.html", hosts, fetcher);

    // The links come from the card answer, not from the page address: the page is 1555371, yet the
    // list starts with 1555370.
    EXPECT_EQ(list, Ep("01", "http://www.le.com/ptv/vplay/1555370.html") +
                        Ep("02", "http://www.le.com/ptv/vplay/1555380.html"));
    EXPECT_EQ(server.Requests(),
              (Log{"GET http /ptv/vplay/1555371.html", "CONNECT http " + LetvCard("1555371", 1)}));
}

// ---- Sohu ----

TEST_F(SiteTest, SohuLabelsEpisodesByPositionFromTheGbkPlaylist) {
    server.ServeFixture("/20190301/n600123456.shtml", "sohu/n600123456.shtml");
    // The playlist id does not occur in the page's address, so the request matches this route only
    // if the builder has read the id from the page.
    server.ServeFixture("/videolist?playlistid=9359425", "sohu/videolist_9359425.json");

    const std::string list = BuildSohuList(http + "/20190301/n600123456.shtml", hosts, fetcher);

    // The site numbers them 11, 12 and 14; the list counts from 1.
    EXPECT_EQ(list, Ep("1", "http://tv.sohu.com/v/MjAxOTAzMDEvbjYwMDEyMzQ1Ni5zaHRtbA==.html") +
                        Ep("2", "http://tv.sohu.com/v/MjAxOTAzMDIvbjYwMDEyMzQ1Ny5zaHRtbA==.html") +
                        Ep("3", "http://tv.sohu.com/v/MjAxOTAzMDQvbjYwMDEyMzQ1OS5zaHRtbA==.html"));
    EXPECT_EQ(server.Requests(), (Log{"GET http /20190301/n600123456.shtml",
                                      "GET http /videolist?playlistid=9359425"}));
}

// ---- The single-request builders ----

using Builder = std::string (*)(std::string_view, const SiteHosts&, Fetcher&);

// One row for each site whose builder gets by with a single request. The shared function signature
// is what lets one test body run them all.
struct SingleCase {
    const char* name;
    Builder build;
    const char* path;     // the page address's path (also what is requested, unless `request`)
    const char* fixture;  // served at `request`
    const char* request;  // the one request target when it is not the page itself
    // A function instead of a fixed string, because the table is built before a test's fixture
    // exists and the server's address is not known then. The lambdas must not capture, or they
    // would not convert to this pointer type.
    std::string (*expected)(const std::string& host);
};

void PrintTo(const SingleCase& c, std::ostream* os) {
    *os << c.name;
}

class SinglePageTest : public SiteTest, public ::testing::WithParamInterface<SingleCase> {};

TEST_P(SinglePageTest, OneRequestOneList) {
    const SingleCase& c = GetParam();
    // Where `request` is set, as for Migu, the page itself is not fetched: the cid 672497 from its
    // address goes into the path of the interface call.
    const std::string target = c.request ? c.request : c.path;
    server.ServeFixture(target, c.fixture);

    const std::string list = c.build(http + c.path, hosts, fetcher);

    EXPECT_EQ(list, c.expected(server.Host()));
    EXPECT_EQ(server.Requests(), Log{"GET http " + target});
    EXPECT_EQ(server.Routines(), Log{"HttpGetBytes"});
}

INSTANTIATE_TEST_SUITE_P(
    Sites, SinglePageTest,
    ::testing::Values(
        // Labels by position; the repeated episode stays; contentType 1 is left out.
        SingleCase{"Pptv", &BuildPptvList, "/show/aGNpcNl6Hs.html", "pptv/show_aGNpcNl6Hs.html",
                   nullptr,
                   [](const std::string&) {
                       // kQibH2rL4wI stands under both 2 and 3: repeats are kept here and take up
                       // a number, while the 360kan list drops them.
                       return Ep("1", "http://v.pptv.com/show/aGNpcNl6Hs.html") +
                              Ep("2", "http://v.pptv.com/show/kQibH2rL4wI.html") +
                              Ep("3", "http://v.pptv.com/show/kQibH2rL4wI.html") +
                              Ep("4", "http://v.pptv.com/show/aM3B5ob3Tq8.html");
                   }},
        SingleCase{"PptvOnlyOtherContentTypes", &BuildPptvList, "/show/pR3v1ew01.html",
                   "pptv/show_trailers_only.html", nullptr,
                   [](const std::string&) { return std::string(); }},
        // Escaped slashes come out plain and every line splits at "----".
        SingleCase{"Funshion", &BuildFunshionList, "/vplay/g-313358.v-1346553/",
                   "funshion/vplay_g-313358.html", nullptr,
                   [](const std::string& host) {
                       // These links carry the fixture server's own address, which is why this row
                       // uses the host it is given.
                       return Ep("1", "http://" + host + "/vplay/g-313358.v-1346553/") +
                              Ep("2", "http://" + host + "/vplay/g-313358.v-1346554/") +
                              Ep("3", "http://" + host + "/vplay/g-313358.v-1346555/");
                   }},
        SingleCase{"M1905", &Build1905List, "/play/1428362.shtml", "m1905/play_1428362.html",
                   nullptr,
                   [](const std::string&) {
                       return Ep("1", "https://vip.1905.com/play/1428362.shtml") +
                              Ep("2", "https://vip.1905.com/play/1428363.shtml") +
                              Ep("3", "https://vip.1905.com/play/1428370.shtml");
                   }},
        SingleCase{"Migu", &BuildMiguList, "/mgs/website/prd/detail.html?cid=672497",
                   "migu/content_info_672497.json", "/gateway/program/v2/cont/content-info/672497",
                   [](const std::string& host) {
                       // The links are https although the request went out over http, and each has
                       // an episode's own cid in place of the show's 672497.
                       const std::string detail =
                           "https://" + host + "/mgs/website/prd/detail.html?cid=";
                       return Ep("1", detail + "710035612") + Ep("2", detail + "710035613") +
                              Ep("3", detail + "710040233");
                   }},
        SingleCase{"Bilibili", &BuildBilibiliList, "/bangumi/play/ep307348",
                   "bilibili/ep307348.html", nullptr,
                   [](const std::string& host) {
                       // As with Migu, the links are https whatever scheme the page was read with.
                       const std::string ep = "https://" + host + "/bangumi/play/ep";
                       return Ep("1", ep + "307348") + Ep("2", ep + "307349") +
                              Ep("3", ep + "307350");
                   }},
        SingleCase{"BilibiliWithoutMainSecTitle", &BuildBilibiliList, "/bangumi/play/ep307348",
                   "bilibili/ep307348_no_section_title.html", nullptr,
                   [](const std::string&) { return std::string(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- A page that claims a billion episodes ----

TEST_F(SiteTest, IqiyiBillionEpisodeClaimStopsAtTenThousand) {
    server.ServeFixture("/v_19rrok4nt9.html", "iqiyi/v_count1e9.html");
    // Gives an empty body for every target without a route, so the album pages need none of their
    // own. The empty answers do not stop the paging either; the cap does.
    server.ServeByDefault("");

    EXPECT_EQ(BuildIqiyiList(http + "/v_19rrok4nt9.html", hosts, fetcher), "");

    // 10,000 / 75 = 133.3, so 134 album pages after the video page.
    const Log requests = WithoutRandomNumbers(server.Requests());
    // 1 video page and 134 album pages. ASSERT keeps back() from being called on an empty log.
    ASSERT_EQ(requests.size(), 135u);
    EXPECT_EQ(requests.back(), "GET http /jp/avlist/202861104/134/?R");
}

// Youku's playlist pages are https; two hundred TLS exchanges would only measure the handshake,
// so this one is answered from memory.
class MemoryFetcher final : public Fetcher {
public:
    // `page` is the answer to the first request, whatever its address; later requests get an empty
    // string.
    explicit MemoryFetcher(std::string page) : m_page(std::move(page)) {}
    std::string GetBytes(const std::string& url) override {
        requests.push_back(url);
        // The request is recorded before the size is tested, so size 1 means the first call. With
        // the two steps swapped, the page would go to the second request instead.
        return requests.size() == 1 ? m_page : std::string();
    }
    // Both other routines go through GetBytes, so requests are numbered in one sequence whichever
    // routine the builder uses.
    std::string WebGet(const std::string& url) override { return GetBytes(url); }
    std::string InetGet(const std::string& url, int) override { return GetBytes(url); }

    // Holds bare addresses, without the method and scheme words that start a line of the fixture
    // server's log.
    Log requests;

private:
    std::string m_page;
};

TEST(YoukuClaims, BillionEpisodeClaimStopsAtTenThousand) {
    MemoryFetcher memory(ReadFixture("youku/show_1e9.html"));
    SiteHosts hosts;
    // The .invalid domain is reserved and does not resolve, so a request that got past the memory
    // fetcher could not reach a real host.
    hosts.youkuPlaylistApi = "playlist.invalid";

    EXPECT_EQ(BuildYoukuList("https://v.youku.com/v_show/id_XNDQ3NjQ5MDI0OA==.html", hosts, memory),
              "");

    // 10,000 / 50 is exactly 200, which asks for one page more.
    ASSERT_EQ(memory.requests.size(), 202u);
    // Index 0 is the show page, so the playlist pages 1 to 201 are at the indexes of the same
    // number, which makes 202 requests.
    EXPECT_EQ(memory.requests[1], "https://playlist.invalid" + std::string(kYoukuAnimeBase) + "1");
    EXPECT_EQ(memory.requests.back(),
              "https://playlist.invalid" + std::string(kYoukuAnimeBase) + "201");
}

TEST_F(SiteTest, LetvBillionEpisodeClaimStopsAtTenThousand) {
    server.ServeFixture("/ptv/vplay/1555372.html", "letv/vplay_1e9.html");
    server.ServeByDefault("");

    EXPECT_EQ(BuildLetvList(http + "/ptv/vplay/1555372.html", hosts, fetcher), "");

    const Log requests = server.Requests();
    // 10,000 / 100 is exactly 100, and one page more makes 101 card pages; the video page brings
    // the total to 102.
    ASSERT_EQ(requests.size(), 102u);
    EXPECT_EQ(requests.back(), "CONNECT http " + LetvCard("1555372", 101));
}

}  // namespace
}  // namespace velmora::test
