// The builders that read one document: PPTV, Funshion, 1905, Migu and Bilibili.
#include <string>

#include "episodes/builder_common.h"
#include "episodes/episodes.h"
#include "text/encoding.h"
#include "text/gbk_text.h"
#include "text/regex_object.h"

namespace velmora {

using namespace episodes_detail;

namespace {

std::string FetchText(Fetcher& fetcher, std::string url) {
    fetcher.ExpectMoreRequests(1);
    return Utf8BytesToAnsi(fetcher.GetBytes(url));
}

}  // namespace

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

std::string BuildFunshionList(std::string_view url, const SiteHosts& hosts, Fetcher& fetcher) {
    RegexObject regex;
    std::string result;
    const std::string page = FetchText(fetcher, std::string(url));
    const std::string section = TextBetween(page, "window.vplayInfo = ", "    window.shareInfo =");
    // The paths are written with escaped slashes; group 2 ends at the escaped closing quote.
    regex.Execute("num\":\"(.*?)\",\"[\\s|\\S]*?\"url\":\"(.*?)\\\"[\\s|\\S]*?", section);
    for (int i = 1; i <= regex.MatchCount(); ++i) {
        AppendEpisode(result, regex.SubMatchText(i, 1),
                      "http://" + hosts.funshionWww + regex.SubMatchText(i, 2));
    }
    regex.Destroy();
    return RemoveBackslashes(result);
}

std::string Build1905List(std::string_view url, const SiteHosts&, Fetcher& fetcher) {
    RegexObject regex;
    std::string result;
    const std::string page = FetchText(fetcher, std::string(url));
    const std::string section =
        TextBetween(page, "<p class=\"dramaSeries\">", "<div class=\"adCons\">");
    regex.Execute("\"><a href=\"//(.*?)\"><span>(.*?)</span>[\\s|\\S]*?", section);
    for (int i = 1; i <= regex.MatchCount(); ++i) {
        AppendEpisode(result, std::to_string(i), "https://" + regex.SubMatchText(i, 1));
    }
    regex.Destroy();
    return result;
}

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
