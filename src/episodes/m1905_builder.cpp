// Episode list of 1905, read from the show page alone.
#include <string>

#include "episodes/builder_common.h"
#include "episodes/episodes.h"
#include "text/gbk_text.h"
#include "text/regex_object.h"

namespace velmora {

using namespace episodes_detail;

// Fetches the show page once, cuts out its series section and lists the links found there in page
// order.
std::string Build1905List(std::string_view url, const SiteHosts&, Fetcher& fetcher) {
    RegexObject regex;
    std::string result;
    const std::string page = FetchText(fetcher, std::string(url));
    const std::string section =
        TextBetween(page, "<p class=\"dramaSeries\">", "<div class=\"adCons\">");
    regex.Execute("\"><a href=\"//(.*?)\"><span>(.*?)</span>[\\s|\\S]*?", section);
    for (int i = 1; i <= regex.MatchCount(); ++i) {
        // The label is the match's position, counted from 1, not the span text in group 2. Group 1
        // starts after the "//", so the scheme is added here.
        AppendEpisode(result, std::to_string(i), "https://" + regex.SubMatchText(i, 1));
    }
    regex.Destroy();
    return result;
}

}  // namespace velmora
