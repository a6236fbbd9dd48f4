// Episode list of Funshion, read from the show page alone.
#include <string>

#include "episodes/builder_common.h"
#include "episodes/episodes.h"
#include "text/gbk_text.h"
#include "text/regex_object.h"

namespace velmora {

using namespace episodes_detail;

std::string BuildFunshionList(std::string_view url, const SiteHosts& hosts, Fetcher& fetcher) {
    RegexObject regex;
    std::string result;
    const std::string page = FetchText(fetcher, std::string(url));
    const std::string section = TextBetween(page, "window.vplayInfo = ", "    window.shareInfo =");
    // The paths are written with escaped slashes; group 2 ends at the escaped closing quote.
    regex.Execute("num\":\"(.*?)\",\"[\\s|\\S]*?\"url\":\"(.*?)\\\"[\\s|\\S]*?", section);
    for (int i = 1; i <= regex.MatchCount(); ++i) {
        AppendEpisode(result, regex.SubMatchText(i, 1),
                      "http://" + hosts.funshionWww + regex.SubMatchText(i, 2));
    }
    regex.Destroy();
    return RemoveBackslashes(result);
}

}  // namespace velmora
