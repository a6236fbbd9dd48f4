// Pieces every site builder shares: the GBK literals of episode labels and site names, the
// line format, the page count a builder derives from a count read off a page and the fetch of
// a site read from one document.
#pragma once

#include <string>
#include <string_view>

#include "episodes/fetcher.h"

namespace velmora::episodes_detail {

// Site names as the recognition table and the dispatch spell them (GBK).
inline constexpr std::string_view kSiteIqiyi = "\xb0\xae\xc6\xe6\xd2\xd5";  // 爱奇艺
inline constexpr std::string_view kSiteTencent = "\xcc\xda\xd1\xb6";        // 腾讯
inline constexpr std::string_view kSiteYouku = "\xd3\xc5\xbf\xe1";          // 优酷
inline constexpr std::string_view kSiteMango = "\xc3\xa2\xb9\xfb";          // 芒果
inline constexpr std::string_view kSiteLetv = "\xc0\xd6\xca\xd3";           // 乐视
inline constexpr std::string_view kSiteSohu = "\xcb\xd1\xba\xfc";           // 搜狐
inline constexpr std::string_view kSitePptv = "PPTV";
inline constexpr std::string_view kSiteFunshion = "\xb7\xe7\xd0\xd0\xcd\xf8";  // 风行网
inline constexpr std::string_view kSite1905 =
    "\xd3\xb0\xca\xd3"
    "1905";                                                                            // 影视1905
inline constexpr std::string_view kSiteMigu = "\xdf\xe4\xb9\xbe";                      // 咪咕
inline constexpr std::string_view kSiteBilibili = "\xdf\xd9\xc1\xa8\xdf\xd9\xc1\xa8";  // 哔哩哔哩

// A page may claim any number of episodes; past this many a build stops asking for more pages,
// so a wrong count cannot turn one click into hundreds of thousands of requests.
inline constexpr long long kMaxEpisodes = 10000;

// Pages to request for `count` episodes at `pageSize` a page: one when the count is 0, else the
// single-precision quotient through PagesFor (an exact multiple asks for one page more).
int PagesForCount(long long count, int pageSize);

// Appends "第" + label + "集----" + url + CR LF as one line: a label holding a line break goes in
// as one line (OneLineTitle), and an address holding one adds nothing.
void AppendEpisode(std::string& list, std::string_view label, std::string_view url);

// Every occurrence of `needle` removed, scanning character by character so that the trail byte
// of a two-byte GBK character (which may be 0x5C, a backslash) is never taken for a match.
std::string RemoveText(std::string_view text, std::string_view needle);
std::string RemoveBackslashes(std::string_view text);

// `text` when every byte of it is one an identifier of these sites is made of (ASCII letters,
// digits, "-", "_", "." and the "=" of encoded ids), else the empty text, as if the page had
// none: a value cut out of a page goes into an address or a header line, where anything else
// could add a query field, a header line or a whole request.
std::string IdText(std::string_view text);

// The UTF-8 document at `url`, one request announced ahead of it, as GBK text.
std::string FetchText(Fetcher& fetcher, const std::string& url);

// Byte data read as a zero-terminated text: only the bytes before the first zero count.
std::string AsText(std::string data);

}  // namespace velmora::episodes_detail
