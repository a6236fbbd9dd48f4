// Each builder's CPU time on its site's answers scaled up to a 1000-episode show (Mango: 400, as
// its builder reads eight pages of 50 whatever the show's length). The answers come from memory,
// so what is measured is decoding, cutting and matching, not the network. Each benchmark's name
// carries the number of episodes its show has, and every run checks the builder listed exactly
// that many.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>

#include "episodes/episodes.h"

namespace {

using namespace velmora;

// Runs the episode list builders on made-up site answers and reports the time each takes. A maker
// function per site returns a Show: the start address, a table of answers keyed by address, and
// the builder to run on them. In several shows an id given in one answer or in the start address
// reappears in the key of another, so the two have to change together. main registers one
// benchmark for each row of kShows; RunBuilder then makes the show outside the timed loop, runs
// its builder inside it and checks the last list's line count against the row's.
constexpr int kEpisodes = 1000;
// Mango's builder reads pages 1 to 8 of 50 and no more.
constexpr int kMangoEpisodes = 8 * 50;
const std::string kHost = "bench.invalid";
// Built from kHost during static initialisation, so it has to stay below it.
const std::string kBase = "http://" + kHost;

// Answers from a table: the exact address, else the longest key (without '?') it begins with.
class MapFetcher final : public Fetcher {
public:
    // A second body under the same key replaces the first.
    void Add(std::string key, std::string body) { m_answers[std::move(key)] = std::move(body); }
    // All three kinds of request read the same table, so it does not matter here which one a
    // builder uses; InetGet's number is ignored.
    std::string GetBytes(const std::string& url) override { return Find(url); }
    std::string WebGet(const std::string& url) override { return Find(url); }
    std::string InetGet(const std::string& url, int) override { return Find(url); }

private:
    // An address that nothing matches gives an empty string, not an error, so a mistyped key shows
    // up only through the list that is built.
    std::string Find(const std::string& url) const {
        const auto exact = m_answers.find(url);
        if (exact != m_answers.end()) {
            return exact->second;
        }
        const std::string* best = nullptr;
        size_t bestLength = 0;
        for (const auto& [key, body] : m_answers) {
            // A key with a '?' has to match exactly: otherwise a key ending in "page=1" would also
            // answer a request for page=10. A key without one serves its address with any query
            // behind it.
            if (key.find('?') == std::string::npos && url.compare(0, key.size(), key) == 0 &&
                key.size() > bestLength) {
                // Points into the map, which the loop does not change; the body is copied once, on
                // return.
                best = &body;
                bestLength = key.size();
            }
        }
        return best ? *best : std::string();
    }
    std::map<std::string, std::string> m_answers;
};

// Gives every site name the same host, so the keys below tell the sites' answers apart by scheme
// and path alone.
SiteHosts BenchHosts() {
    SiteHosts hosts;
    for (const std::string& name : SiteHostNames()) {
        SetSiteHost(hosts, name, kHost);
    }
    return hosts;
}

std::string N(int i) {
    return std::to_string(i);
}

// Owns all that a run needs. The builder receives url as a view and the fetcher by reference, so
// the Show has to outlive the call.
struct Show {
    std::string url;
    MapFetcher fetcher;
    std::string (*build)(std::string_view, const SiteHosts&, Fetcher&);
};

Show Iqiyi() {
    Show s{kBase + "/v_19rrok4nt0.html", {}, &BuildIqiyiList};
    s.fetcher.Add(s.url, "<script>window.Q.PageInfo.playPageInfo = {\"videoCount\":" +
                             N(kEpisodes) + ",\"albumId\":202861101,\"tvId\":380283400};</script>");
    // Pages of 75: the 14th starts after 975 episodes and holds the last 25; a 15th would start
    // after 1050, so the loop stops.
    for (int page = 1; page * 75 - 75 < kEpisodes; ++page) {
        std::string answer = "var tvInfoJs={\"code\":\"A00000\",\"data\":{\"vlist\":[";
        for (int i = (page - 1) * 75 + 1; i <= page * 75 && i <= kEpisodes; ++i) {
            answer += "{\"id\":" + N(380000000 + i) +
                      ",\"vn\":\"\xe7\x90\x85\xe7\x90\x8a\xe6\xa6\x9c" + N(i) +
                      "\",\"type\":\"1\",\"vurl\":\"http://www.iqiyi.com/v_19rr" + N(i) +
                      ".html\",\"pd\":" + N(i) + ",\"timeLength\":2690},\n";
        }
        // The album id is the one in the page above. The closing slash keeps page 1's key from
        // being a prefix of page 11's.
        s.fetcher.Add(kBase + "/jp/avlist/202861101/" + N(page) + "/", answer + "]}};");
    }
    return s;
}

Show Tencent() {
    Show s{kBase + "/x/cover/rjae621myqca41h.html", {}, &BuildTencentList};
    s.fetcher.Add(s.url,
                  "<script>var COVER_INFO = {\"id\":\"rjae621myqca41h\",\"type\":2};</script>");
    std::string answer = "<?xml version=\"1.0\"?><root><PlaylistItem>";
    for (int i = 1; i <= kEpisodes; ++i) {
        answer +=
            "<videoPlayList><markLabelList><primeText>VIP</primeText><type>1</type>"
            "</markLabelList><payType>6</payType><pic>http://puui.qpic.cn/" +
            N(i) + ".png</pic><playUrl>https://v.qq.com/x/cover/rjae621myqca41h/v" + N(i) +
            ".html</playUrl><episode_number>" + N(i) + "</episode_number></videoPlayList>";
    }
    // The key has no '?', so a request for this address gets all the episodes at once, whatever
    // its query.
    s.fetcher.Add(kBase + "/get_playsource", answer + "</PlaylistItem></root>");
    return s;
}

Show Youku() {
    Show s{kBase + "/v_show/id_XNDQ3NjQ5MDI0OA==.html", {}, &BuildYoukuList};
    s.fetcher.Add(s.url, "window.PageConfig = {\n catName: 'anime',\n episodeLast: '" +
                             N(kEpisodes) +
                             "',\n videoOwner: 'UMzk5NjQ4NDM2',\n showid: '334589',\n"
                             " videoCategoryId: '100',\n};\n{\"componentId\":10013}"
                             " {\"encodevid\":\"XNDQ3NjQ5MDI0OA==\",\"vid\":1}");
    // Repeats what the page above states: videoOwner as vid, then showid, componentId,
    // videoCategoryId and encodevid. The key has a '?', so a change to any of these, or to the
    // order of the parameters, leaves the request without an answer.
    const std::string base = "https://" + kHost +
                             "/page/playlist?&l=debug&pm=3&vid=UMzk5NjQ4NDM2&fid=0&showid=334589"
                             "&sid=0&componentid=10013&videoCategoryId=100&isSimple=false"
                             "&videoEncodeId=XNDQ3NjQ5MDI0OA==&page=";
    // 1000 episodes in pages of 50 make 20 full pages; a 21st would start after 1000 and is not
    // made.
    for (int page = 1; page * 50 - 50 < kEpisodes; ++page) {
        std::string answer = "{\"html\":\"";
        for (int i = (page - 1) * 50 + 1; i <= page * 50 && i <= kEpisodes; ++i) {
            // The HTML sits inside a JSON string, so its quotes and slashes carry a backslash in
            // the answer itself, which takes a doubled one in the source.
            answer += "<div class=\\\"item\\\" tseq=\\\"" + N(i) +
                      "\\\"><a href=\\\"\\/\\/v.youku.com\\/v_show\\/id_X" + N(i) +
                      ".html\\\" target=\\\"_blank\\\">" + N(i) + "<\\/a><\\/div>";
        }
        s.fetcher.Add(base + N(page), answer + "\",\"error\":0}");
    }
    return s;
}

Show YoukuSeries() {
    Show s{kBase + "/v_show/id_XNDIzMTc5NzkyOA==.html", {}, &BuildYoukuSeriesList};
    s.fetcher.Add(s.url, "<meta name=\"irAlbumName\" content=\"series\" />");
    // The link in this answer is the key of the next one, so both addresses have to stay the same.
    s.fetcher.Add("https://" + kHost + "/index.php", "<div class=\"m-mainpic\"><a href=\"http://" +
                                                         kHost + "/tv/PLFpbH7lRGDtMH.html\">");
    s.fetcher.Add(kBase + "/tv/PLFpbH7lRGDtMH.html",
                  "<p class='js-current s-playsite-current'><span class='ea-site ea-site-youku'>");
    std::string answer = "{\"data\":\"<div style=\\\"display:block;\\\">\\r\\n";
    for (int i = 1; i <= kEpisodes; ++i) {
        answer +=
            "<a data-num=\\\"" + N(i) +
            "\\\" data-daochu=\\\"to=youku\\\" href=\\\"http:\\/\\/v.youku.com\\/v_show\\/id_X" +
            N(i) + ".html?from=360kan\\\">" + N(i) + "<\\/a>\\r\\n";
    }
    // One answer holds the whole series; having no '?', its key matches whatever the query asks
    // for.
    s.fetcher.Add(kBase + "/cover/switchsite", answer + "<\\/div>\",\"error\":0}");
    return s;
}

Show Mango() {
    Show s{"https://" + kHost + "/b/338497/4268283.html", {}, &BuildMangoList};
    // The show's own page carries no data, so the episodes can come only from the list pages
    // below.
    s.fetcher.Add(s.url, "<html></html>");
    // Makes full pages only, which fits because kMangoEpisodes is a multiple of 50: 400 gives 8
    // pages.
    for (int page = 1; page * 50 <= kMangoEpisodes; ++page) {
        std::string answer = "{\"code\":200,\"data\":{\"list\":[";
        for (int i = (page - 1) * 50 + 1; i <= page * 50; ++i) {
            answer += "{\"isnew\":\"0\",\"next_id\":\"" + N(i + 1) +
                      "\",\"t2\":\"x\",\"t3\":\"s\",\"t4\":\"" + N(i) + "\",\"url\":\"/b/338497/" +
                      N(4268000 + i) + ".html\",\"video_id\":\"" + N(i) + "\"},";
        }
        // Matched exactly, parameter order included; video_id is the number at the end of the
        // show's address.
        s.fetcher.Add(kBase + "/episode/list?video_id=4268283&page=" + N(page) + "&size=50",
                      answer + "]}}");
    }
    return s;
}

Show Letv() {
    Show s{kBase + "/ptv/vplay/1555370.html", {}, &BuildLetvList};
    // A script object rather than JSON: bare names, single quotes and a trailing // comment. The
    // last hex escape ends at the 'I' only because that is no hex digit; a letter from A to F
    // there would be read into it.
    s.fetcher.Add(s.url, "var __INFO__={\n            totalcount:'" + N(kEpisodes) +
                             "',\n            vid:1555370,//\xe8\xa7\x86\xe9\xa2\x91ID\n};");
    // Pages of 100, so 1000 episodes fill exactly 10.
    for (int page = 1; page * 100 - 100 < kEpisodes; ++page) {
        std::string answer =
            "jQuery171014308053631384254_1498853780562({\"data\":{\"episode\":{\"videolist\":[";
        for (int i = (page - 1) * 100 + 1; i <= page * 100 && i <= kEpisodes; ++i) {
            answer += "{\"vid\":" + N(i) + ",\"episode\":\"" + N(i) +
                      "\",\"url\":\"http:\\/\\/www.le.com\\/ptv\\/vplay\\/" + N(i) +
                      ".html\",\"videoType\":180001,\"isvip\":0},";
        }
        // The callback named in this key is the function name that wraps the answer, and vid is
        // the one from the page.
        s.fetcher.Add(kBase +
                          "/card/dynamic?&cid=2&vid=1555370&platform=pc&type=episode%2Cotherlist"
                          "%2Crelalbum%2Crelvideo&isvip=0&page=" +
                          N(page) +
                          "&callback=jQuery171014308053631384254_1498853780562&_=1498853783660",
                      answer + "]}}})");
    }
    return s;
}

Show Sohu() {
    Show s{kBase + "/20190301/n600123456.shtml", {}, &BuildSohuList};
    s.fetcher.Add(s.url, "<script>var playlistId=\"9359425\";</script>");
    std::string answer = "{\"albumName\":\"x\",\"videos\":[";
    for (int i = 1; i <= kEpisodes; ++i) {
        // The comma goes before every record but the first, so this array has none after its last;
        // the other JSON-style lists here do. The name's bytes are not valid UTF-8, so this answer
        // also brings in text of another encoding.
        answer += std::string(i > 1 ? "," : "") + "{\"vid\":" + N(i) + ",\"order\":" + N(i) +
                  ",\"name\":\"\xb6\xbc\xcd\xa6\xba\xc3" + N(i) +
                  "\",\"pageUrl\":\"http://tv.sohu.com/v/" + N(i) + ".html\"}";
    }
    // The query is part of the key, so only a request with exactly this playlistid, taken from the
    // page, is answered.
    s.fetcher.Add(kBase + "/videolist?playlistid=9359425", answer + "]}");
    return s;
}

Show Pptv() {
    Show s{kBase + "/show/aGNpcNl6Hs.html", {}, &BuildPptvList};
    // The whole list is embedded in the show's page, so this one answer is the entire table.
    std::string page = "var webcfg = {\"playList\":{\"data\":{\"list\":[";
    for (int i = 1; i <= kEpisodes; ++i) {
        page += "{\"id\":" + N(i) + ",\"title\":\"" + N(i) +
                "\",\"url\":\"\\/\\/v.pptv.com\\/show\\/" + N(i) +
                ".html\",\"contentType\":0,\"duration\":2700},\n";
    }
    s.fetcher.Add(s.url, page + "]}}};");
    return s;
}

Show Funshion() {
    Show s{kBase + "/vplay/g-313358.v-1346553/", {}, &BuildFunshionList};
    std::string page = "    window.vplayInfo = {\"dvideos\":[";
    for (int i = 1; i <= kEpisodes; ++i) {
        page += "{\"num\":\"" + N(i) + "\",\"name\":\"x\",\"url\":\"\\/vplay\\/g-313358.v-" + N(i) +
                "\\/\\\",\"dur\":\"2716\"},";
    }
    // Script text goes on after the list's object, so the object does not end where the page does.
    s.fetcher.Add(s.url, page + "]};\n    window.shareInfo = {};");
    return s;
}

Show M1905() {
    Show s{kBase + "/play/1428362.shtml", {}, &Build1905List};
    // Plain HTML instead of script data: one li per episode, its number both in the link and in
    // the span.
    std::string page = "<p class=\"dramaSeries\"><ul>\n";
    for (int i = 1; i <= kEpisodes; ++i) {
        page += "<li class=\"\"><a href=\"//vip.1905.com/play/" + N(i) + ".shtml\"><span>" + N(i) +
                "</span></a></li>\n";
    }
    s.fetcher.Add(s.url, page + "</ul><div class=\"adCons\"></div>");
    return s;
}

Show Migu() {
    Show s{kBase + "/mgs/website/prd/detail.html?cid=672497", {}, &BuildMiguList};
    std::string answer = "{\"code\":200,\"body\":{\"data\":{\"datas\":[";
    for (int i = 1; i <= kEpisodes; ++i) {
        // The records hold no address, only a pID: 710000001 for the first episode, 710001000 for
        // the last.
        answer += "{\"index\":\"" + N(i) + "\",\"name\":\"ep" + N(i) +
                  "\",\"duration\":\"2750\",\"pID\":\"" + N(710000000 + i) + "\",\"pics\":{}},";
    }
    // Ends in the cid of the show's address. That address has no entry of its own, so fetching it
    // gives an empty string.
    s.fetcher.Add(kBase + "/gateway/program/v2/cont/content-info/672497", answer + "]}}}");
    return s;
}

Show Bilibili() {
    Show s{kBase + "/bangumi/play/ep307348", {}, &BuildBilibiliList};
    std::string page =
        "window.__INITIAL_STATE__={\"mediaInfo\":{\"mainSecTitle\":\"x\",\"episodes\":[";
    for (int i = 1; i <= kEpisodes; ++i) {
        // The link is the same in every record; the ids run from 300001 to 301000, so the show's
        // own ep307348 is not among them.
        page += "{\"aid\":" + N(i) + ",\"badge\":\"\",\"title\":\"" + N(i) +
                "\",\"long_title\":\"t\",\"cid2\":0,\"id\":" + N(300000 + i) + ",\"link\":\"l\"},";
    }
    s.fetcher.Add(s.url, page + "],\"desc\":\"d\"}}");
    return s;
}

// Lines of a built list (each ends in CRLF).
int CountLines(const std::string& list) {
    int lines = 0;
    // Steps over both characters of each match: "a\r\nb\r\n" is found at 1 and at 4, giving 2.
    // Text after the last CRLF is not counted.
    for (size_t p = list.find("\r\n"); p != std::string::npos; p = list.find("\r\n", p + 2)) {
        ++lines;
    }
    return lines;
}

void RunBuilder(benchmark::State& state, Show (*make)(), int expected) {
    // Made before the loop, so putting the answers together is not timed. The library may call
    // this function several times while it settles on an iteration count, and each call makes the
    // show again.
    Show show = make();
    const SiteHosts hosts = BenchHosts();
    std::string list;
    bool sameEveryTime = true;
    for (auto _ : state) {
        std::string built = show.build(show.url, hosts, show.fetcher);
        // The builders are deterministic: a list of another length than the last one's would be
        // another list.
        sameEveryTime = sameEveryTime && (list.empty() || built.size() == list.size());
        // Keeps the list for the next iteration's comparison and for the count after the loop,
        // which sees only the last one.
        list = std::move(built);
        benchmark::DoNotOptimize(list.data());
    }
    const int lines = CountLines(list);
    state.counters["episodes"] = static_cast<double>(lines);
    // Checked first, because the line count of the last list says nothing about iterations that
    // gave a different length.
    if (!sameEveryTime) {
        state.SkipWithError("the builder listed something else on some iterations");
    } else if (lines != expected) {
        const std::string message = "built " + N(lines) + " episodes, the name says " +
                                    N(expected) + ": the bench data no longer fits the builder";
        state.SkipWithError(message.c_str());
    }
}

struct Entry {
    const char* name;
    Show (*make)();
    int episodes;
};

// A maker runs only when its benchmark does, so filtered-out shows cost nothing. The number has to
// be the constant that maker loops to, since RunBuilder compares the built list with it.
const Entry kShows[] = {
    {"Iqiyi", &Iqiyi, kEpisodes},       {"Tencent", &Tencent, kEpisodes},
    {"Youku", &Youku, kEpisodes},       {"YoukuSeries360kan", &YoukuSeries, kEpisodes},
    {"Mango", &Mango, kMangoEpisodes},  {"Letv", &Letv, kEpisodes},
    {"Sohu", &Sohu, kEpisodes},         {"Pptv", &Pptv, kEpisodes},
    {"Funshion", &Funshion, kEpisodes}, {"M1905", &M1905, kEpisodes},
    {"Migu", &Migu, kEpisodes},         {"Bilibili", &Bilibili, kEpisodes},
};

}  // namespace

int main(int argc, char** argv) {
    for (const Entry& entry : kShows) {
        // The name states the show's length; the run fails when the list has another.
        const std::string name =
            std::string("RunBuilder/") + entry.name + "/episodes:" + N(entry.episodes);
        // The two trailing arguments are handed to RunBuilder after the state, as make and
        // expected.
        benchmark::RegisterBenchmark(name.c_str(), RunBuilder, entry.make, entry.episodes)
            ->Unit(benchmark::kMillisecond);
    }
    // Takes the library's own flags out of argv, so whatever the next check still finds there is
    // unknown and ends the program before anything is run.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
