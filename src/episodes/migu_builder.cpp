// Episode list of Migu, read from its content interface alone.
#include <string>

#include "episodes/builder_common.h"
#include "episodes/episodes.h"
#include "text/gbk_text.h"
#include "text/regex_object.h"

namespace velmora {

using namespace episodes_detail;

std::string BuildMiguList(std::string_view url, const SiteHosts& hosts, Fetcher& fetcher) {
    RegexObject regex;
    std::string result;
    const std::string detail = "/mgs/website/prd/detail.html?cid=";
    // The content id ends the page address; the page itself is never fetched.
    const std::string cid = TextRightOf(url, hosts.miguDomain + detail);
    const std::string answer = FetchText(
        fetcher, "http://" + hosts.miguWebApi + "/gateway/program/v2/cont/content-info/" + cid);
    regex.Execute("\",\"name\":\"(.*?)\",\"[\\s|\\S]*?\"pID\":\"(.*?)\",\"[\\s|\\S]*?", answer);
    for (int i = 1; i <= regex.MatchCount(); ++i) {
        AppendEpisode(result, std::to_string(i),
                      "https://" + hosts.miguWww + detail + regex.SubMatchText(i, 2));
    }
    regex.Destroy();
    return result;
}

}  // namespace velmora
