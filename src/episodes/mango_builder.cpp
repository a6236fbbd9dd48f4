// Episode list of Mango TV, read from its web interface.
#include <string>

#include "episodes/builder_common.h"
#include "episodes/episodes.h"
#include "text/encoding.h"
#include "text/gbk_text.h"
#include "text/regex_object.h"

namespace velmora {

using namespace episodes_detail;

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

}  // namespace velmora
