// Episode list of PPTV, read from the show page alone.
#include <string>

#include "episodes/builder_common.h"
#include "episodes/episodes.h"
#include "text/regex_object.h"

namespace velmora {

using namespace episodes_detail;

std::string BuildPptvList(std::string_view url, const SiteHosts&, Fetcher& fetcher) {
    RegexObject regex;
    std::string result;
    const std::string page = FetchText(fetcher, std::string(url));
    // Only entries whose contentType begins with 0 count.
    regex.Execute("\"url\":\"(.*?)\",[\\s|\\S]*?contentType\":0(.*?)\"[\\s|\\S]*?", page);
    for (int i = 1; i <= regex.MatchCount(); ++i) {
        AppendEpisode(result, std::to_string(i),
                      "http:" + RemoveBackslashes(regex.SubMatchText(i, 1)));
    }
    regex.Destroy();
    return result;
}

}  // namespace velmora
