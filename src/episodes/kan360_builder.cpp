// Episode list of a Youku TV series, read through 360kan.
#include <string>

#include "episodes/builder_common.h"
#include "episodes/episodes.h"
#include "http/inet_request.h"
#include "text/encoding.h"
#include "text/gbk_text.h"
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

}  // namespace velmora
