// Episode lists of iQIYI, Tencent and Youku (Youku TV series are handed to the 360kan builder).
#include <random>
#include <string>
#include <vector>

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

std::string BuildTencentList(std::string_view url, const SiteHosts& hosts, Fetcher& fetcher) {
    RegexObject regex;
    std::string result;
    const std::string page = Utf8BytesToAnsi(fetcher.GetBytes(std::string(url)));
    fetcher.ExpectMoreRequests(1);
    const std::string coverId = IdText(TextBetween(page, "var COVER_INFO = {\"id\":\"", "\","));
    const std::string answer = Utf8BytesToAnsi(
        fetcher.GetBytes("http://" + hosts.tencentPlaysourceApi + "/get_playsource?id=" + coverId +
                         "&plat=2&type=4&data_type=2&video_type=2&range=1-10000"));
    std::vector<std::string> numbers;
    std::vector<std::string> urls;
    CollectTextsBetween(answer, "<episode_number>", "</episode_number>", numbers);
    CollectTextsBetween(answer, "<playUrl>", "</playUrl>", urls);
    auto appendPairs = [&] {
        for (size_t i = 0; i < urls.size() && i < numbers.size(); ++i) {
            AppendEpisode(result, numbers[i], urls[i]);
        }
    };
    // 预告 marks a trailer; trailers are listed among the episodes and taken out again.
    if (SearchForward(answer, "<primeText>\xd4\xa4\xb8\xe6</primeText>") == -1) {
        appendPairs();
    } else {
        regex.Execute(
            "<primeText>\xd4\xa4\xb8\xe6</primeText><type>(.*?)</type></markLabelList>"
            "<payType>(.*?)</payType><pic>(.*?)</pic><playUrl>(.*?)</playUrl>"
            "<episode_number>(.*?)</episode_number>",
            answer);
        std::string trailers;
        for (int i = 1; i <= regex.MatchCount(); ++i) {
            AppendEpisode(trailers, regex.SubMatchText(i, 5), regex.SubMatchText(i, 4));
        }
        appendPairs();
        for (const std::string& trailer : SplitLines(trailers)) {
            result = RemoveText(result, trailer);
        }
    }
    regex.Destroy();
    // Also drops the empty lines the trailer removal left behind.
    RemoveDuplicateLines(result);
    return result;
}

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
