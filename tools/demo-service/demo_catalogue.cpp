// The demo's sample shows and the pages built from them. The site answers copy the shapes the
// builders cut apart (markers, key order, tag order), so the demo exercises the real builders.
#include "demo_catalogue.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace velmora::demo {

namespace {

// Zero-pads to at least `width` digits and does not cut longer numbers: Pad(7, 2) is "07", Pad(12,
// 2) is "12" and Pad(123, 2) stays "123". The buffer has room for 15 characters; the callers here
// ask for widths 2 and 4.
std::string Pad(int value, int width) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
    return buffer;
}

std::string Episode(int n) {
    return "第" + std::to_string(n) + "集";
}

// Escapes "/" the way JSON encoders of the sites do, so builders that strip backslashes have
// something to strip.
std::string JsonSlashes(const std::string& text) {
    // Slashes get a backslash and everything else passes unchanged, so a quote or backslash in the
    // text would have to be escaped elsewhere. "//h/a" becomes "\/\/h\/a".
    std::string out;
    for (char c : text) {
        if (c == '/') {
            out += '\\';
        }
        out += c;
    }
    return out;
}

// One sample show: where its pages live and how its episodes are addressed and titled. The
// episode addresses are the prefix, the two-digit episode number and the suffix.
struct ShowRow {
    const char* site;
    const char* name;
    // The small line under the name on the home page card.
    const char* blurb;
    // The DemoPorts getter for this site's port, kept as a member pointer so that one constructor
    // loop can serve rows of different sites.
    int (DemoPorts::*port)() const;
    const char* pageScheme;
    const char* pagePath;
    const char* titleTail;  // page titles end in "_" and this
    // The two ends of the poster's gradient. They go into a style attribute unescaped, so they
    // have to be plain CSS colours.
    const char* colourA;
    const char* colourB;
    // Episodes run from 1 to this number. It has to be at least 1, since PlayerPage takes the
    // first episode's label when it is given the show page.
    int episodes;
    // Kept apart from pageScheme because the two can differ: the 芒果TV row has an https show page
    // and http episodes, while 咪咕视频 has them the other way round.
    const char* episodeScheme;
    const char* episodePrefix;
    const char* episodeSuffix;
    const char* episodeWord;  // what an episode is called in its title: 集 or 话
};

// The site answers find their show by its place here.
const ShowRow kShowRows[] = {
    {"腾讯视频", "山海长歌", "古装 · 12集全", &DemoPorts::TencentVideo, "http://",
     "/x/cover/mzc002007demo1.html", "腾讯视频", "#1f6feb", "#0b2a5b", 12, "http://",
     "/x/cover/mzc002007demo1/v00", "demo.html", "集"},
    // The builder finds the video id only in an https address of this form.
    {"芒果TV", "星河日记", "都市 · 10集全", &DemoPorts::Mango, "https://", "/b/336727/1866001.html",
     "芒果TV", "#ff7a1a", "#5b2000", 10, "http://", "/b/336727/18660", ".html", "集"},
    {"哔哩哔哩", "纸鸢物语", "番剧 · 6话", &DemoPorts::Bilibili, "https://",
     "/bangumi/play/ss28341", "番剧_哔哩哔哩", "#fb7299", "#4a1026", 6, "https://",
     "/bangumi/play/ep3400", "", "话"},
    {"PP视频", "北城旧事", "年代 · 8集全", &DemoPorts::Pptv, "http://", "/show/aBc3dEfDemo.html",
     "PP视频", "#19b955", "#08361b", 8, "http://", "/show/pptvep", ".html", "集"},
    {"咪咕视频", "云上书院", "纪录 · 5集全", &DemoPorts::Migu, "http://",
     "/mgs/website/prd/detail.html?cid=700100001", "咪咕视频", "#8a5cf6", "#25124f", 5, "https://",
     "/mgs/website/prd/detail.html?cid=7001001", "", "集"},
};

}  // namespace

std::string HtmlEscape(const std::string& text) {
    // One pass over the input, so the "&" of an entity just written is not escaped again. Both
    // kinds of quote are covered, which lets the result stand inside an attribute as well as in
    // text. The bytes of multi-byte UTF-8 characters fall to the default case and stay whole.
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Turns the rows into full shows, in table order. The site methods below pick their show by that
// position (m_shows[0] for Tencent up to m_shows[4] for Migu), and SourceFor derives the kind of
// video from it, so reordering or inserting rows changes both.
DemoCatalogue::DemoCatalogue(DemoPorts ports) : m_ports(ports) {
    for (const ShowRow& row : kShowRows) {
        // Calls the getter the row names on this catalogue's own ports; the resulting host is
        // shared by the show page and its episodes.
        const std::string host = m_ports.Host((m_ports.*row.port)());
        const std::string tail = std::string("_") + row.titleTail;
        DemoShow show;
        show.site = row.site;
        show.name = row.name;
        show.blurb = row.blurb;
        show.pageUrl = row.pageScheme + host + row.pagePath;
        show.pageTitle = show.name + tail;
        show.colourA = row.colourA;
        show.colourB = row.colourB;
        // Two digits are appended to the prefix: episode 3 of the second row becomes
        // "/b/336727/18660" + "03" + ".html". The methods that answer with episode ids repeat or
        // cut up these forms, so they have to change together with the table.
        for (int n = 1; n <= row.episodes; ++n) {
            show.episodes.push_back(
                {Episode(n),
                 row.episodeScheme + host + row.episodePrefix + Pad(n, 2) + row.episodeSuffix,
                 show.name + " 第" + std::to_string(n) + row.episodeWord + tail});
        }
        m_shows.push_back(std::move(show));
    }
}

// Compares whole addresses, scheme included, and returns a pointer into m_shows. `episode` may be
// null; otherwise it receives the matching episode, or null when the show's own page matched. When
// nothing matches it is left untouched, so callers set it to null first.
const DemoShow* DemoCatalogue::FindShow(const std::string& pageUrl,
                                        const DemoEpisode** episode) const {
    for (const DemoShow& show : m_shows) {
        // Episodes are tried before the show page. The second row's page and its first episode
        // share host and path and differ in scheme alone: the http address gives episode 1, the
        // https address gives the show with a null episode.
        for (const DemoEpisode& e : show.episodes) {
            if (e.pageUrl == pageUrl) {
                if (episode) {
                    *episode = &e;
                }
                return &show;
            }
        }
        if (show.pageUrl == pageUrl) {
            if (episode) {
                *episode = nullptr;
            }
            return &show;
        }
    }
    return nullptr;
}

// Builds the page as text with its values in square brackets. An empty homePage falls back to the
// root of the config port.
std::string DemoCatalogue::ConfigPage(const std::optional<std::string>& stopMessage,
                                      const std::string& homePage) const {
    // No charset meta tag: the program reads this page as UTF-8 itself, and a declared charset
    // would make its request routine convert the text a second time.
    std::string page =
        "<html><head><title>Velmora service</title></head><body>\n<p>主页地址[" +
        (homePage.empty() ? "http://" + m_ports.Host(m_ports.Config()) + "/" : homePage) +
        "]</p>\n";
    // Being set is what counts: an empty but present message still gives the value 1. Without a
    // message the value is 2 and a stock text fills the message's place, so both fields are on the
    // page either way.
    if (stopMessage) {
        page += "<p>版本停止[1]</p>\n<p>停止信息[" + *stopMessage + "]</p>\n";
    } else {
        page += "<p>版本停止[2]</p>\n<p>停止信息[当前版本已停止使用，请前往官网下载新版本]</p>\n";
    }
    return page + "</body></html>\n";
}

std::string DemoCatalogue::HomePage() const {
    std::string page = R"(<!doctype html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>Velmora 影院</title>
<style>
html, body { margin: 0; height: 100%; background: #101014; color: #e8e8ee;
  font-family: "Noto Sans CJK SC", "WenQuanYi Micro Hei", sans-serif; overflow: hidden; }
#top { position: absolute; left: 0; top: 0; right: 0; height: 64px; background: #17171d;
  border-bottom: 1px solid #262630; }
#brand { position: absolute; left: 40px; top: 16px; font-size: 24px; font-weight: bold;
  color: #ffb020; letter-spacing: 2px; }
#nav { position: absolute; left: 220px; top: 22px; font-size: 16px; color: #9a9aa8; }
#nav span { margin-right: 28px; }
#about { position: absolute; right: 40px; top: 22px; font-size: 15px; color: #9a9aa8; }
h2 { position: absolute; left: 40px; top: 76px; margin: 0; font-size: 20px; font-weight: normal; }
a { color: inherit; text-decoration: none; }
.card { position: absolute; top: 120px; width: 220px; height: 300px; border-radius: 8px;
  background: #1b1b22; overflow: hidden; }
.card:hover { outline: 2px solid #ffb020; }
.poster { height: 220px; display: flex; align-items: center; justify-content: center;
  font-size: 34px; font-weight: bold; color: #fff; text-shadow: 0 2px 8px rgba(0,0,0,.5); }
.name { margin: 12px 14px 4px; font-size: 18px; }
.meta { margin: 0 14px; font-size: 13px; color: #8d8d9b; }
.site { position: absolute; right: 8px; top: 8px; padding: 2px 8px; border-radius: 4px;
  background: rgba(0,0,0,.45); font-size: 12px; }
#foot { position: absolute; left: 40px; top: 450px; font-size: 13px; color: #6d6d7b; }
</style></head><body>
<div id="top"><div id="brand">VELMORA</div>
<div id="nav"><span>首页</span><span>电视剧</span><span>动漫</span><span>纪录片</span></div>
<a id="about" href="/about" target="_blank">关于本演示</a></div>
<h2>热播推荐</h2>
)";
    // The cards are positioned absolutely, so their left edges are worked out here. A card is
    // 220px wide and the step is 250px, which leaves a 30px gap: the five shows stand at 40, 290,
    // 540, 790 and 1040, the last ending at 1260. The page hides its overflow, so cards past the
    // window's edge could not be scrolled to.
    int left = 40;
    for (const DemoShow& show : m_shows) {
        // Links to the show page, not to an episode, and asks for a new window through its target.
        page += "<a class=\"card\" style=\"left:" + std::to_string(left) + "px\" href=\"" +
                HtmlEscape(show.pageUrl) + "\" target=\"_blank\">";
        page += "<div class=\"poster\" style=\"background:linear-gradient(135deg," + show.colourA +
                "," + show.colourB + ")\">" + HtmlEscape(show.name) + "</div>";
        page += "<span class=\"site\">" + HtmlEscape(show.site) + "</span>";
        page += "<div class=\"name\">" + HtmlEscape(show.name) + "</div>";
        page += "<div class=\"meta\">" + HtmlEscape(show.blurb) + "</div></a>\n";
        left += 250;
    }
    page += "<div id=\"foot\">本页与全部节目均为本机演示数据，不连接任何外部网站。</div>\n";
    page += "</body></html>\n";
    return page;
}

std::string DemoCatalogue::OfficialPage() const {
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>Velmora 官网</title></head>"
           "<body><h1>Velmora</h1><p>请下载最新版本。</p></body></html>\n";
}

namespace {

// The player pages' frame: a 960x540 video at 40,64 on a dark page, with a line above and the
// controls below. `video` is the <video> element's attributes; `body` follows the player.
std::string VideoPage(const std::string& title, const std::string& heading,
                      const std::string& video, const std::string& body) {
    // Puts its four arguments in as they come, so callers escape what needs it; `heading` and
    // `body` may carry markup. The script tag stands last, after the video, the notice and
    // whatever `body` adds, so those elements exist by the time player.js runs.
    return R"(<!doctype html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>)" +
           title + R"(</title>
<style>
html, body { margin: 0; height: 100%; background: #07070a; color: #d8d8e0;
  font-family: "Noto Sans CJK SC", "WenQuanYi Micro Hei", sans-serif; overflow: hidden; }
#now { position: absolute; left: 40px; top: 18px; font-size: 22px; }
#kind { margin-left: 18px; font-size: 14px; color: #8d8d9b; }
#stage { position: absolute; left: 40px; top: 64px; width: 960px; height: 540px;
  background: #000; }
#stage video { display: block; width: 960px; height: 540px; background: #000; }
#notice { position: absolute; left: 0; right: 0; top: 240px; text-align: center;
  font-size: 28px; color: #fff; text-shadow: 0 2px 8px #000; pointer-events: none; }
#bar { position: absolute; left: 1020px; top: 64px; }
#bar button { display: block; width: 120px; margin-bottom: 12px; padding: 8px 0;
  border: 1px solid #3a3f48; border-radius: 4px; background: #1b1b22; color: #e8e8ee;
  font: inherit; font-size: 15px; cursor: pointer; }
#bar button:hover { border-color: #ffb020; }
#source { position: absolute; left: 40px; top: 620px; font-size: 14px; color: #8d8d9b; }
#source code { color: #c8c8ff; }
</style></head><body>
<div id="now">)" +
           heading +
           R"(</div>
<div id="stage"><video id="video" width="960" height="540" playsinline )" +
           video + R"(></video><div id="notice"></div></div>
)" + body + R"(<script src="/media/player.js"></script>
</body></html>
)";
}

}  // namespace

// The codecs list has double quotes of its own, so the value must go through HtmlEscape before it
// is set in an attribute, as PlayerPage does.
const char* const DemoCatalogue::kStreamType = "video/mp4; codecs=\"avc1.64001f, mp4a.40.2\"";

// An episode address gives the same answer as its show's page, because FindShow returns the show
// for both.
DemoCatalogue::VideoSource DemoCatalogue::SourceFor(const std::string& pageUrl) const {
    const DemoShow* show = FindShow(pageUrl, nullptr);
    // Every other show of the home page streams, so the demo has both kinds one click away.
    const auto index = show ? show - m_shows.data() : 0;
    // Places 0, 2 and 4 give File, places 1 and 3 give Stream. An address that belongs to no show
    // counts as place 0 and so gets the file.
    return index % 2 == 0 ? VideoSource::File : VideoSource::Stream;
}

// Accepts an address of no known show as well: the page then has the fallback heading and plays
// the file. The long lists' addresses, from LongIqiyiUrl and LongYoukuUrl, end up there, since
// they are not in m_shows.
std::string DemoCatalogue::PlayerPage(const std::string& pageUrl) const {
    const DemoEpisode* episode = nullptr;
    const DemoShow* show = FindShow(pageUrl, &episode);
    std::string heading = "未知节目";
    if (show) {
        // A show page has no episode of its own, so it is headed as the first one, for example
        // "山海长歌 第1集".
        heading = show->name + " " + (episode ? episode->label : show->episodes.front().label);
    }
    // Asked once and used for both the video attributes and the source label, so the two agree.
    const bool stream = SourceFor(pageUrl) == VideoSource::Stream;
    // Plays once and stops at its end, as an episode does; muted only if the engine refuses
    // to start it with sound (the player offers the sound then).
    const std::string video =
        std::string("controls data-page=\"player\" data-source=\"") +
        (stream ? "stream\" data-src=\"/media/stream/stream.m3u8\" data-type=\"" +
                      HtmlEscape(kStreamType) + "\""
                : "file\" data-src=\"/media/demo.mp4\"");
    const std::string body =
        R"(<div id="bar"><button id="fullscreen">全屏</button><button id="unmute" hidden>开启声音</button></div>
<div id="source">页面地址：<code id="page">)" +
        HtmlEscape(pageUrl) + "</code></div>\n";
    // The heading is escaped before the <b> goes round it, because VideoPage inserts it as markup.
    return VideoPage("Velmora 解析播放",
                     "正在播放：<b>" + HtmlEscape(heading) + "</b><span id=\"kind\">" +
                         (stream ? "片源：分段流 (MSE)" : "片源：MP4 文件") + "</span>",
                     video, body);
}

// The natural size is set by a style block passed as `body`. It comes later in the page than
// VideoPage's own style and its selectors weigh the same, so its position and size win: 1280x720
// in place of 960x540.
std::string DemoCatalogue::VideoBenchPage(bool naturalSize) const {
    // Muted, so it starts by itself in every browser; looped, so any stretch of time plays. At
    // its natural size the picture is drawn without scaling, at the page's top left corner.
    return VideoPage("Velmora 播放测试", "播放测试：<b>720p H.264/AAC</b>",
                     "muted loop data-page=\"bench\" data-source=\"file\" "
                     "data-src=\"/media/demo.mp4\"",
                     naturalSize ? "<style>#stage { left: 0; top: 0; } #stage, #stage video "
                                   "{ width: 1280px; height: 720px; }</style>\n"
                                 : "");
}

// `script` goes in raw, because browsers do not decode entities inside a script element and
// escaping would corrupt its quotes. `title` is also written as given.
std::string DemoCatalogue::SitePage(const DemoShow& show, const std::string& title,
                                    const std::string& script) const {
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n<title>" + title +
           "</title>\n</head><body>\n<h1>" + HtmlEscape(show.name) + "</h1>\n<script>\n" + script +
           "\n</script>\n</body></html>\n";
}

// `path` starts with a slash and has to match in full. An empty result means the path is neither
// the show page nor one of its episodes.
std::optional<std::string> DemoCatalogue::TencentPage(const std::string& path) const {
    const DemoShow& show = m_shows[0];
    const std::string address = "http://" + m_ports.Host(m_ports.TencentVideo()) + path;
    const DemoEpisode* episode = nullptr;
    // FindShow searches the whole catalogue, so the result is compared with this show rather than
    // merely tested for null. The same call fills `episode`, which decides the title below.
    if (FindShow(address, &episode) != &show) {
        return std::nullopt;
    }
    // This id is the one TencentPlaysource accepts, and it is also part of the addresses in the
    // table's first row.
    const std::string script =
        "var COVER_INFO = {\"id\":\"mzc002007demo1\",\"title\":\"" + show.name + "\"};";
    return SitePage(show, episode ? episode->pageTitle : show.pageTitle, script);
}

// An unknown cover id still gets a well-formed answer with error 0, just without entries. For the
// known one, the show's episodes are followed by a trailer numbered 13, one past the row's 12
// episodes; that number is written out and does not follow the table.
std::string DemoCatalogue::TencentPlaysource(const std::string& coverId) const {
    std::string answer = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root><error>0</error>\n";
    if (coverId != "mzc002007demo1") {
        return answer + "<PlaylistItem></PlaylistItem></root>\n";
    }
    const DemoShow& show = m_shows[0];
    answer += "<PlaylistItem><videoPlayList>\n";
    int n = 0;
    for (const DemoEpisode& e : show.episodes) {
        ++n;
        answer += "<item><markLabelList></markLabelList><payType>0</payType><pic>/pic/" +
                  std::to_string(n) + ".jpg</pic><playUrl>" + e.pageUrl +
                  "</playUrl><episode_number>" + std::to_string(n) + "</episode_number><title>" +
                  e.pageTitle + "</title></item>\n";
    }
    // A trailer, which the builder leaves out of the list.
    answer +=
        "<item><markLabelList><primeText>预告</primeText><type>1</type></markLabelList>"
        "<payType>0</payType><pic>/pic/t.jpg</pic><playUrl>http://" +
        m_ports.Host(m_ports.TencentVideo()) +
        "/x/cover/mzc002007demo1/trailer.html</playUrl><episode_number>13</episode_number>"
        "</item>\n";
    return answer + "</videoPlayList></PlaylistItem></root>\n";
}

// Serves the show page and the episodes under either scheme; `https` decides which one wins where
// both exist.
std::optional<std::string> DemoCatalogue::MangoPage(const std::string& path, bool https) const {
    const DemoShow& show = m_shows[1];
    const DemoEpisode* episode = nullptr;
    // The show page is linked over https and its episodes over http (the same address may be
    // both); the scheme asked for is tried first.
    const std::string host = m_ports.Host(m_ports.Mango());
    const std::string first = https ? "https://" : "http://";
    const std::string second = https ? "http://" : "https://";
    // For "/b/336727/1866001.html" the order matters: https finds the show page and takes the
    // show's title, http finds episode 1 and takes the episode's. For 1866002 over https the first
    // lookup misses, leaving `episode` null, and the second finds the http episode.
    if (FindShow(first + host + path, &episode) != &show &&
        FindShow(second + host + path, &episode) != &show) {
        return std::nullopt;
    }
    return SitePage(show, episode ? episode->pageTitle : show.pageTitle,
                    "window.__VIDEO_INFO__ = {\"clip_id\":\"336727\"};");
}

std::string DemoCatalogue::MangoEpisodeList(const std::string& videoId, int page) const {
    const DemoShow& show = m_shows[1];
    // rfind with position 0 is a prefix test. Seven characters beginning with "18660" pass, such
    // as 1866001; the last two are not checked against the episodes.
    const bool known = videoId.size() == 7 && videoId.rfind("18660", 0) == 0;
    std::string answer = "{\"code\":200,\"msg\":\"\",\"data\":{\"total\":";
    // Counts the episodes without the preview clip. It depends on the id alone, so a page other
    // than 1 reports the full total beside an empty list.
    answer += known ? std::to_string(show.episodes.size()) : "0";
    answer += ",\"list\":[";
    if (known && page == 1) {
        for (size_t i = 0; i < show.episodes.size(); ++i) {
            // `i` starts at 0 and ids at 1: i = 0 gives "1866001" with next_id "1866002", and i =
            // 9, the last of ten, gives "1866010" with an empty next_id. The url built from the id
            // has to equal the path the table gives that episode, or MangoPage will not find it.
            const std::string id = "18660" + Pad(static_cast<int>(i) + 1, 2);
            const std::string next =
                i + 1 < show.episodes.size() ? "18660" + Pad(static_cast<int>(i) + 2, 2) : "";
            answer += "{\"isnew\":\"0\",\"next_id\":\"" + next +
                      "\",\"src_clip_id\":\"336727\",\"t1\":\"" + std::to_string(i + 1) +
                      "\",\"t3\":\"" + show.name + " " + show.episodes[i].label + "\",\"t4\":\"" +
                      show.episodes[i].label + "\",\"url\":\"/b/336727/" + id +
                      ".html\",\"video_id\":\"" + id + "\"},";
        }
        // A preview clip, which the builder skips by its isnew value.
        answer +=
            "{\"isnew\":\"2\",\"next_id\":\"\",\"src_clip_id\":\"336727\",\"t1\":\"预告\","
            "\"t3\":\"预告片\",\"t4\":\"预告片\",\"url\":\"/b/336727/1866099.html\","
            "\"video_id\":\"1866099\"}";
    }
    if (answer.back() == ',') {
        answer.pop_back();
    }
    return answer + "]}}";
}

// Looks up http alone, the scheme of both the show page and the episodes in this row.
std::optional<std::string> DemoCatalogue::PptvPage(const std::string& path) const {
    const DemoShow& show = m_shows[3];
    const DemoEpisode* episode = nullptr;
    if (FindShow("http://" + m_ports.Host(m_ports.Pptv()) + path, &episode) != &show) {
        return std::nullopt;
    }
    std::string script = "var webcfg = {\"id\":9050001,\"playList\":{\"data\":{\"list\":[";
    int n = 0;
    for (const DemoEpisode& e : show.episodes) {
        ++n;
        // The episode addresses are scheme-relative, with escaped slashes as the site writes them.
        script += std::string(n > 1 ? "," : "") + "{\"id\":\"90501" + Pad(n, 2) + "\",\"url\":\"" +
                  JsonSlashes(e.pageUrl.substr(5)) + "\",\"title\":\"" + Pad(n, 2) +
                  "\",\"contentType\":0,\"vip\":0}";
    }
    // Closes the list, then data, playList and the object itself, in step with the brackets opened
    // above.
    script += "]}}};";
    return SitePage(show, episode ? episode->pageTitle : show.pageTitle, script);
}

// Takes the cid, not a path, and rebuilds the address from it; `tail` therefore has to match the
// table's text exactly.
std::optional<std::string> DemoCatalogue::MiguPage(const std::string& cid, bool https) const {
    const DemoShow& show = m_shows[4];
    const DemoEpisode* episode = nullptr;
    const std::string tail = "/mgs/website/prd/detail.html?cid=" + cid;
    const std::string host = m_ports.Host(m_ports.Migu());
    const std::string first = https ? "https://" : "http://";
    const std::string second = https ? "http://" : "https://";
    // The show page is http and the episodes are https, with no cid in common, so the second
    // lookup lets either scheme reach them. Over http, 700100103 misses first and is then found as
    // episode 3.
    if (FindShow(first + host + tail, &episode) != &show &&
        FindShow(second + host + tail, &episode) != &show) {
        return std::nullopt;
    }
    return SitePage(show, episode ? episode->pageTitle : show.pageTitle,
                    "window.__CID__ = \"" + cid + "\";");
}

// Answers for the show's cid; an episode's cid gets the 404 body like an unknown one.
std::string DemoCatalogue::MiguContentInfo(const std::string& cid) const {
    const DemoShow& show = m_shows[4];
    if (cid != "700100001") {
        return "{\"code\":404,\"message\":\"content not found\",\"body\":{}}";
    }
    std::string answer =
        "{\"code\":200,\"body\":{\"data\":{\"programId\":\"700100001\",\"title\":\"" + show.name +
        "\",\"datas\":[";
    int n = 0;
    // pID is what follows the last "=" of the episode's address: "...detail.html?cid=700100101"
    // gives "700100101", which MiguPage accepts as a cid in turn.
    for (const DemoEpisode& e : show.episodes) {
        ++n;
        answer += std::string(n > 1 ? "," : "") + "{\"index\":\"" + std::to_string(n) +
                  "\",\"name\":\"" + e.label + "\",\"duration\":\"45:00\",\"pID\":\"" +
                  e.pageUrl.substr(e.pageUrl.rfind('=') + 1) + "\",\"cpType\":\"1\"}";
    }
    return answer + "]}}}";
}

// Looks up https alone, as both the show page and the episodes of this row use it.
std::optional<std::string> DemoCatalogue::BilibiliPage(const std::string& path) const {
    const DemoShow& show = m_shows[2];
    const DemoEpisode* episode = nullptr;
    if (FindShow("https://" + m_ports.Host(m_ports.Bilibili()) + path, &episode) != &show) {
        return std::nullopt;
    }
    std::string script = "window.__INITIAL_STATE__={\"mediaInfo\":{\"season_id\":28341,";
    script += "\"season_title\":\"" + show.name + "\",\"mainSecTitle\":\"正片\",\"episodes\":[";
    int n = 0;
    // The id is cut from the address after its last "ep", so "/bangumi/play/ep340001" gives
    // 340001, written as a bare number. It must stay digits without a leading zero for the script
    // to remain valid JSON.
    for (const DemoEpisode& e : show.episodes) {
        ++n;
        script += std::string(n > 1 ? "," : "") + "{\"title\":\"" + std::to_string(n) +
                  "\",\"badge\":\"\",\"id\":" + e.pageUrl.substr(e.pageUrl.rfind("ep") + 2) +
                  ",\"cid\":5600" + Pad(n, 2) + "}";
    }
    script += "],\"rating\":9.6,\"desc\":\"一只纸鸢牵起的六个小故事。\"}};";
    return SitePage(show, episode ? episode->pageTitle : show.pageTitle, script);
}

// This show is outside the table: its page and list come from IqiyiPage and IqiyiAlbumList, and
// the path here has to match the one IqiyiPage compares with.
std::string DemoCatalogue::LongIqiyiUrl() const {
    return "http://" + m_ports.Host(m_ports.Iqiyi()) + "/v_demo50.html";
}

std::string DemoCatalogue::LongYoukuUrl() const {
    return "https://" + m_ports.Host(m_ports.Youku()) + "/v_show/id_demo50.html";
}

std::optional<std::string> DemoCatalogue::IqiyiPage(const std::string& path) const {
    if (path != "/v_demo50.html") {
        return std::nullopt;
    }
    // The count comes from the same constant that ends IqiyiAlbumList's last page, and the albumId
    // is the one that method accepts, so the page and the list agree.
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n<title>长河纪事_爱奇艺</title>\n"
           "</head><body>\n<script>\nvar albumInfo = {\"videoCount\":" +
           std::to_string(kLongIqiyiEpisodes) +
           ",\"albumId\":502001,\"name\":\"长河纪事\"};\n</script>\n</body></html>\n";
}

std::string DemoCatalogue::IqiyiAlbumList(const std::string& albumId, int page) const {
    std::string answer = "{\"code\":\"A00000\",\"data\":{\"vlist\":[";
    if (albumId == "502001" && page >= 1) {
        // Pages hold 75 entries: page 1 runs from 1 to 75, page 2 from 76 to 150, cut off at the
        // episode total. Past the end `first` is greater than `last`, the loop does not run and
        // the list is empty, as it is for an unknown album or a page below 1.
        const int first = (page - 1) * 75 + 1;
        const int last = std::min(page * 75, kLongIqiyiEpisodes);
        for (int n = first; n <= last; ++n) {
            // The comma test compares with `first`, not 1, because a later page opens with a
            // higher number: 76 on page 2 must not get a leading comma.
            answer += std::string(n > first ? "," : "") + "{\"type\":\"1\",\"vurl\":\"http://" +
                      m_ports.Host(m_ports.Iqiyi()) + "/v_demo50e" + Pad(n, 4) +
                      ".html\",\"pd\":" + std::to_string(n) + ",\"vn\":\"长河纪事" + Episode(n) +
                      "\"}";
        }
    }
    return answer + "]}}";
}

// The showid here is the one YoukuPlaylist accepts, and episodeLast shares its total with that
// list.
std::optional<std::string> DemoCatalogue::YoukuPage(const std::string& path) const {
    if (path != "/v_show/id_demo50.html") {
        return std::nullopt;
    }
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n<title>远山谣_优酷</title>\n"
           "</head><body>\n<script>\nwindow.PageConfig = {\n  catName: '动漫',\n"
           "  episodeLast: '" +
           std::to_string(kLongYoukuEpisodes) +
           "',\n  videoOwner: 'UMzAwMDAx',\n  showid: '330001',\n"
           "  videoCategoryId: '100',\n};\n"
           "window.__INITIAL_DATA__ = {\"encodevid\":\"XNTAwMDAx\",\"componentId\":10013};\n"
           "</script>\n</body></html>\n";
}

std::string DemoCatalogue::YoukuPlaylist(const std::string& showId, int page) const {
    // The site sends its list as escaped HTML inside JSON; the builder strips the backslashes.
    std::string html;
    if (showId == "330001" && page >= 1) {
        // Fifty entries a page, so page 3 runs from 101 to 150. A page past the last episode, or
        // an unknown show, leaves `html` empty while the answer keeps its code 0.
        const int first = (page - 1) * 50 + 1;
        const int last = std::min(page * 50, kLongYoukuEpisodes);
        for (int n = first; n <= last; ++n) {
            // Each quote is written with a backslash before it, which keeps the surrounding JSON
            // string intact. Links are scheme-relative; episode 51 points to
            // "/v_show/id_demo50e0051.html" on the Youku host.
            html += "<div class=\\\"item\\\" tseq=\\\"" + std::to_string(n) +
                    "\\\"><a href=\\\"//" + m_ports.Host(m_ports.Youku()) + "/v_show/id_demo50e" +
                    Pad(n, 4) + ".html\\\">" + Episode(n) + "</a></div>";
        }
    }
    return "{\"code\":0,\"html\":\"" + html + "\"}";
}

}  // namespace velmora::demo
