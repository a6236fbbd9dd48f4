// Episode list of Youku, read from its playlist interface (TV series go to the 360kan builder).
#include <string>

#include "episodes/builder_common.h"
#include "episodes/episodes.h"
#include "text/encoding.h"
#include "text/gbk_text.h"
#include "text/regex_object.h"

namespace velmora {

using namespace episodes_detail;

std::string BuildYoukuList(std::string_view url, const SiteHosts& hosts, Fetcher& fetcher) {
    std::string result;
    const std::string page = Utf8BytesToAnsi(fetcher.GetBytes(std::string(url)));
    const std::string category = TextBetween(page, "catName: '", "',");
    if (category == "\xb5\xe7\xca\xd3\xbe\xe7") {  // 电视剧: TV series come from 360kan
        return BuildYoukuSeriesList(url, hosts, fetcher);
    }
    RegexObject regex;
    int pages = 1;
    if (category != "\xd7\xdb\xd2\xd5") {  // 综艺: variety shows read one page only
        pages = PagesForCount(LeadingNumber(TextBetween(page, "episodeLast: '", "',")), 50);
    }
    fetcher.ExpectMoreRequests(pages);
    const std::string owner = IdText(TextBetween(page, "videoOwner: '", "',"));
    const std::string showId = IdText(TextBetween(page, "showid: '", "',"));
    const std::string categoryId = IdText(TextBetween(page, "videoCategoryId: '", "',"));
    const std::string componentId = IdText(TextBetween(page, "componentId\":", "}"));
    const std::string encodedVideoId = IdText(TextBetween(page, "encodevid\":\"", "\","));
    const std::string base = "https://" + hosts.youkuPlaylistApi +
                             "/page/playlist?&l=debug&pm=3&vid=" + owner +
                             "&fid=0&showid=" + showId + "&sid=0&componentid=" + componentId +
                             "&videoCategoryId=" + categoryId +
                             "&isSimple=false&videoEncodeId=" + encodedVideoId + "&page=";
    for (int n = 1; n <= pages; ++n) {
        // The answer escapes its quotes; without the backslashes the pattern reads it plainly.
        const std::string answer =
            RemoveBackslashes(Utf8BytesToAnsi(fetcher.GetBytes(base + std::to_string(n))));
        regex.Execute("tseq=\"(.*?)\"[\\s|\\S]*?href=\"//(.*?)\"[\\s|\\S]*?", answer);
        for (int i = 1; i <= regex.MatchCount(); ++i) {
            AppendEpisode(result, regex.SubMatchText(i, 1), "https://" + regex.SubMatchText(i, 2));
        }
    }
    regex.Destroy();
    return result;
}

}  // namespace velmora
