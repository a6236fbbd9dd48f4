// Episode list of iQIYI, read from its album-list interface.
#include <random>
#include <string>

#include "episodes/builder_common.h"
#include "episodes/episodes.h"
#include "text/encoding.h"
#include "text/gbk_text.h"
#include "text/regex_object.h"

namespace velmora {

using namespace episodes_detail;

namespace {

// The album-list interface is asked with a random number alone after "?" so no cache between us
// and the site answers with an old page.
std::string RandomCacheBuster() {
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<int> range(1, 10000);
    return std::to_string(range(generator));
}

}  // namespace

std::string BuildIqiyiList(std::string_view url, const SiteHosts& hosts, Fetcher& fetcher) {
    RegexObject regex;
    std::string result;
    const std::string page = Utf8BytesToAnsi(fetcher.GetBytes(std::string(url)));
    const long long count = LeadingNumber(TextBetween(page, "{\"videoCount\":", ",\""));
    const int pages = PagesForCount(count, 75);
    fetcher.ExpectMoreRequests(pages);
    const std::string albumId = IdText(TextBetween(page, "albumId\":", ","));
    for (int n = 1; n <= pages; ++n) {
        const std::string answer = Utf8BytesToAnsi(
            fetcher.GetBytes("http://" + hosts.iqiyiAlbumApi + "/jp/avlist/" + albumId + "/" +
                             std::to_string(n) + "/?" + RandomCacheBuster()));
        // Only entries whose type begins with 1 (proper episodes) start a match.
        regex.Execute(
            "type\":\"1(.*?),\"[\\s|\\S]*?vurl\":\"(.*?)\",[\\s|\\S]*?pd\":(.*?),\"[\\s|\\S]*?",
            answer);
        for (int i = 1; i <= regex.MatchCount(); ++i) {
            AppendEpisode(result, regex.SubMatchText(i, 3), regex.SubMatchText(i, 2));
        }
    }
    regex.Destroy();
    return result;
}

}  // namespace velmora
