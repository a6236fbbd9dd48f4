// Episode list of Sohu, read from its playlist interface.
#include <string>

#include "episodes/builder_common.h"
#include "episodes/episodes.h"
#include "text/encoding.h"
#include "text/gbk_text.h"
#include "text/json_object.h"

namespace velmora {

using namespace episodes_detail;

std::string BuildSohuList(std::string_view url, const SiteHosts& hosts, Fetcher& fetcher) {
    JsonObject json;
    std::string result;
    const std::string page = Utf8BytesToAnsi(fetcher.GetBytes(std::string(url)));
    fetcher.ExpectMoreRequests(1);
    const std::string playlistId = IdText(TextBetween(page, "var playlistId=\"", "\";"));
    // The playlist interface answers in GBK.
    const std::string answer = AsText(fetcher.GetBytes("http://" + hosts.sohuPlaylistApi +
                                                       "/videolist?playlistid=" + playlistId));
    json.Parse(answer);
    const int count = json.Count("videos");
    // Labels are positions: the site's own numbering is not used.
    for (int i = 1; i <= count; ++i) {
        AppendEpisode(result, std::to_string(i),
                      json.GetText("videos[" + std::to_string(i - 1) + "].pageUrl"));
    }
    json.Destroy();
    return result;
}

}  // namespace velmora
