// Episode lists read through 360kan (Youku TV series), and those of Mango, LeTV and Sohu.
#include <string>

#include "episodes/builder_common.h"
#include "episodes/episodes.h"
#include "http/inet_request.h"
#include "text/encoding.h"
#include "text/gbk_text.h"
#include "text/json_object.h"
#include "text/regex_object.h"

namespace velmora {

using namespace episodes_detail;

std::string BuildYoukuSeriesList(std::string_view url, const SiteHosts& hosts, Fetcher& fetcher) {
    RegexObject regex;
    std::string result;
    fetcher.ExpectMoreRequests(4);
    const std::string youkuPage = fetcher.WebGet(std::string(url));
    const std::string name =
        TextBetween(youkuPage, "<meta name=\"irAlbumName\" content=\"", "\" />");
    const std::string searchPage = fetcher.WebGet("https://" + hosts.kan360Search +
                                                  "/index.php?kw=" + UrlEncode(name, false, true));
    const std::string coverUrl =
        TextBetween(searchPage, "<div class=\"m-mainpic\"><a href=\"", "\"");
    const std::string id =
        IdText(TextRightOf(TextBetween(coverUrl, "http://" + hosts.kan360Www + "/", ".html"), "/"));
    const std::string coverPage = fetcher.WebGet(coverUrl);
    const std::string site = IdText(TextBetween(
        coverPage, "<p class='js-current s-playsite-current'><span class='ea-site ea-site-", "'>"));
    const std::string listUrl =
        "http://" + hosts.kan360Www + "/cover/switchsite?site=" + site + "&id=" + id;
    std::string list = Utf8BytesToAnsi(fetcher.GetBytes(listUrl + "&category=2"));
    // Some shows are filed under category 4; the site says so only with this exact answer.
    if (list == "{\"data\":\"\",\"error\":1,\"msg\":\"ERROR_INVALID_ID\"}") {
        fetcher.ExpectMoreRequests(1);
        list = Utf8BytesToAnsi(fetcher.GetBytes(listUrl + "&category=4"));
    }
    list = RemoveBackslashes(RemoveText(list, "\\r"));
    // The list of the site shown first follows the last visible block.
    if (SearchForward(list, "display:block;") != -1) {
        list = TextRightOf(list, "display:block;");
    }
    regex.Execute("<a data-num=\"(.*?)\"[\\s|\\S]*?\" href=\"(.*?)\">[\\s|\\S]*?", list);
    for (int i = 1; i <= regex.MatchCount(); ++i) {
        // The query string of an episode link is dropped; the question mark stays.
        AppendEpisode(result, regex.SubMatchText(i, 1),
                      TextLeftOf(regex.SubMatchText(i, 2), ".html?") + ".html?");
    }
    regex.Destroy();
    RemoveDuplicateLines(result);
    return result;
}

std::string BuildMangoList(std::string_view url, const SiteHosts& hosts, Fetcher& fetcher) {
    RegexObject regex;
    std::string result;
    // The page is requested but not read: the video id comes from the address itself.
    Utf8BytesToAnsi(fetcher.GetBytes(std::string(url)));
    fetcher.ExpectMoreRequests(8);
    const std::string videoId =
        IdText(TextRightOf(TextBetween(url, "https://" + hosts.mangoWww + "/b/", ".html"), "/"));
    for (int n = 1; n <= 8; ++n) {
        std::string answer = Utf8BytesToAnsi(
            fetcher.GetBytes("http://" + hosts.mangoWebApi + "/episode/list?video_id=" + videoId +
                             "&page=" + std::to_string(n) + "&size=50"));
        // Joined to itself so the last entry of the page can match too; repeats go below.
        answer = answer + answer + "\r\n";
        regex.Execute(
            "isnew\":\"0(.*?),\"[\\s|\\S]*?next_id\":\"(.*?)\",[\\s|\\S]*?\",\"t3\":\"(.*?)\","
            "[\\s|\\S]*?\"t4\":\"(.*?)\",[\\s|\\S]*?url\":\"(.*?)\",\"",
            answer);
        for (int i = 1; i <= regex.MatchCount(); ++i) {
            result += regex.SubMatchText(i, 4);
            result += "----http://" + hosts.mangoWww + regex.SubMatchText(i, 5) + "\r\n";
        }
    }
    regex.Destroy();
    RemoveDuplicateLines(result);
    return result;
}

std::string BuildLetvList(std::string_view url, const SiteHosts& hosts, Fetcher& fetcher) {
    RegexObject regex;
    std::string result;
    const std::string page = Utf8BytesToAnsi(fetcher.InetGet(std::string(url), 0));
    const long long total = LeadingNumber(TextBetween(page, "totalcount:'", "',"));
    // Twelve spaces, then "vid:"; the line ends in the comment ",//视频ID".
    const std::string vid = IdText(TextBetween(page, "            vid:",
                                               ",//\xca\xd3\xc6\xb5"
                                               "ID"));
    const int pages = PagesForCount(total, 100);
    fetcher.ExpectMoreRequests(pages);
    for (int n = 1; n <= pages; ++n) {
        // The card interface is asked with the CONNECT verb (method code 7).
        const std::string answer = AsText(fetcher.InetGet(
            "http://" + hosts.letvCardApi + "/card/dynamic?&cid=2&vid=" + vid +
                "&platform=pc&type=episode%2Cotherlist%2Crelalbum%2Crelvideo&isvip=0&page=" +
                std::to_string(n) +
                "&callback=jQuery171014308053631384254_1498853780562&_=1498853783660",
            7));
        regex.Execute(
            "episode\":\"(.*?)\",[\\s|\\S]*?\"url\":\"(.*?)\",[\\s|\\S]*?videoType\":180001(.*?),"
            "[\\s|\\S]*?",
            answer);
        for (int i = 1; i <= regex.MatchCount(); ++i) {
            AppendEpisode(result, regex.SubMatchText(i, 1),
                          RemoveBackslashes(regex.SubMatchText(i, 2)));
        }
    }
    regex.Destroy();
    return result;
}

std::string BuildSohuList(std::string_view url, const SiteHosts& hosts, Fetcher& fetcher) {
    JsonObject json;
    std::string result;
    const std::string page = Utf8BytesToAnsi(fetcher.GetBytes(std::string(url)));
    fetcher.ExpectMoreRequests(1);
    const std::string playlistId = IdText(TextBetween(page, "var playlistId=\"", "\";"));
    // The playlist interface answers in GBK.
    const std::string answer = AsText(fetcher.GetBytes("http://" + hosts.sohuPlaylistApi +
                                                       "/videolist?playlistid=" + playlistId));
    json.Parse(answer);
    const int count = json.Count("videos");
    // Labels are positions: the site's own numbering is not used.
    for (int i = 1; i <= count; ++i) {
        AppendEpisode(result, std::to_string(i),
                      json.GetText("videos[" + std::to_string(i - 1) + "].pageUrl"));
    }
    json.Destroy();
    return result;
}

}  // namespace velmora
