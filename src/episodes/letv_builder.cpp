// Episode list of LeTV, read from its card interface.
#include <string>

#include "episodes/builder_common.h"
#include "episodes/episodes.h"
#include "text/encoding.h"
#include "text/gbk_text.h"
#include "text/regex_object.h"

namespace velmora {

using namespace episodes_detail;

// Takes the episode total and the video id from the show page, then requests the card interface
// page by page and appends one list line per match. The show page is converted to GBK before the
// search because the marker that ends the id holds GBK bytes, while the interface answers are only
// cut at their first zero byte. An id holding a character IdText does not accept becomes empty,
// and the requests still go out with an empty vid.
std::string BuildLetvList(std::string_view url, const SiteHosts& hosts, Fetcher& fetcher) {
    RegexObject regex;
    std::string result;
    const std::string page = Utf8BytesToAnsi(fetcher.InetGet(std::string(url), 0));
    const long long total = LeadingNumber(TextBetween(page, "totalcount:'", "',"));
    // Twelve spaces, then "vid:"; the line ends in the comment ",//视频ID".
    const std::string vid = IdText(TextBetween(page, "            vid:",
                                               ",//\xca\xd3\xc6\xb5"
                                               "ID"));
    // At 100 episodes a page, a total of 0 still asks for one page, and 200 asks for three.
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

}  // namespace velmora
