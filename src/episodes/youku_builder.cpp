// Episode list of Youku: read from its playlist interface, and for TV series through 360kan.
#include <string>

#include "episodes/builder_common.h"
#include "episodes/episodes.h"
#include "http/inet_request.h"
#include "text/encoding.h"
#include "text/gbk_text.h"
#include "text/regex_object.h"

namespace velmora {

using namespace episodes_detail;

// A TV series, read through 360kan, where the show is looked up by the album name its Youku page
// gives.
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

std::string BuildYoukuList(std::string_view url, const SiteHosts& hosts, Fetcher& fetcher) {
    std::string result;
    const std::string page = Utf8BytesToAnsi(fetcher.GetBytes(std::string(url)));
    const std::string category = TextBetween(page, "catName: '", "',");
    if (category == "\xb5\xe7\xca\xd3\xbe\xe7") {  // 电视剧: TV series come from 360kan
        return BuildYoukuSeriesList(url, hosts, fetcher);
    }
    RegexObject regex;
    int pages = 1;
    if (category != "\xd7\xdb\xd2\xd5") {  // 综艺: variety shows read one page only
        pages = PagesForCount(LeadingNumber(TextBetween(page, "episodeLast: '", "',")), 50);
    }
    fetcher.ExpectMoreRequests(pages);
    const std::string owner = IdText(TextBetween(page, "videoOwner: '", "',"));
    const std::string showId = IdText(TextBetween(page, "showid: '", "',"));
    const std::string categoryId = IdText(TextBetween(page, "videoCategoryId: '", "',"));
    const std::string componentId = IdText(TextBetween(page, "componentId\":", "}"));
    const std::string encodedVideoId = IdText(TextBetween(page, "encodevid\":\"", "\","));
    const std::string base = "https://" + hosts.youkuPlaylistApi +
                             "/page/playlist?&l=debug&pm=3&vid=" + owner +
                             "&fid=0&showid=" + showId + "&sid=0&componentid=" + componentId +
                             "&videoCategoryId=" + categoryId +
                             "&isSimple=false&videoEncodeId=" + encodedVideoId + "&page=";
    for (int n = 1; n <= pages; ++n) {
        // The answer escapes its quotes; without the backslashes the pattern reads it plainly.
        const std::string answer =
            RemoveBackslashes(Utf8BytesToAnsi(fetcher.GetBytes(base + std::to_string(n))));
        regex.Execute("tseq=\"(.*?)\"[\\s|\\S]*?href=\"//(.*?)\"[\\s|\\S]*?", answer);
        for (int i = 1; i <= regex.MatchCount(); ++i) {
            AppendEpisode(result, regex.SubMatchText(i, 1), "https://" + regex.SubMatchText(i, 2));
        }
    }
    regex.Destroy();
    return result;
}

}  // namespace velmora
