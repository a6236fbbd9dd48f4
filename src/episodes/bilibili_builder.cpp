// Episode list of Bilibili, read from the bangumi page alone.
#include <string>

#include "episodes/builder_common.h"
#include "episodes/episodes.h"
#include "text/gbk_text.h"
#include "text/regex_object.h"

namespace velmora {

using namespace episodes_detail;

std::string BuildBilibiliList(std::string_view url, const SiteHosts& hosts, Fetcher& fetcher) {
    RegexObject regex;
    std::string result;
    const std::string page = FetchText(fetcher, std::string(url));
    // The episode list of a bangumi page sits between its section title and its description.
    const std::string section = TextBetween(page, "mainSecTitle", "desc");
    regex.Execute("title\":\"(.*?)\",\"[\\s|\\S]*?,\"id\":(.*?),\"[\\s|\\S]*?", section);
    for (int i = 1; i <= regex.MatchCount(); ++i) {
        AppendEpisode(
            result, regex.SubMatchText(i, 1),
            "https://" + hosts.bilibiliWww + "/bangumi/play/ep" + regex.SubMatchText(i, 2));
    }
    regex.Destroy();
    return result;
}

}  // namespace velmora
