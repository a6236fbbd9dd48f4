// Episode list of Tencent Video, read from its play-source interface.
#include <string>
#include <vector>

#include "episodes/builder_common.h"
#include "episodes/episodes.h"
#include "text/encoding.h"
#include "text/gbk_text.h"
#include "text/regex_object.h"

namespace velmora {

using namespace episodes_detail;

// Builds the list in two requests: the show page gives the cover id, and the play-source interface
// answers with the episodes for that id. Numbers and addresses are collected separately and joined
// by position. If the answer holds trailers, their lines are built a second time and cut out of
// the finished list.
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
    // Stops at the shorter list, so an address without a number is dropped: three addresses and
    // two numbers give two lines.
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
        // The address comes before the number in the answer, so group 5 is the label and group 4
        // the address.
        for (int i = 1; i <= regex.MatchCount(); ++i) {
            AppendEpisode(trailers, regex.SubMatchText(i, 5), regex.SubMatchText(i, 4));
        }
        appendPairs();
        // The trailer lines come from the same AppendEpisode call as the listed ones, so their
        // text matches; the full list must exist before this loop.
        for (const std::string& trailer : SplitLines(trailers)) {
            result = RemoveText(result, trailer);
        }
    }
    regex.Destroy();
    // Also drops the empty lines the trailer removal left behind.
    RemoveDuplicateLines(result);
    return result;
}

}  // namespace velmora
