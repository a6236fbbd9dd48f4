// Video page recognition, episode-list dispatch, show titles and the per-site builders.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "episodes/fetcher.h"
#include "episodes/site_hosts.h"

namespace velmora {

// The 17 fragments, then the 17 site names, joined by CR LF without a final CR LF.
std::string VideoPageTable(const SiteHosts& hosts);
// 1 and `currentSite` set to the site's name when a fragment occurs in the address; 0 otherwise
// (`currentSite` unchanged).
int ClassifyVideoPage(std::string_view url, const SiteHosts& hosts, std::string& currentSite);
// How long one build may take, requests included. A build makes one to a few dozen requests, and
// even the longest real list (10,000 episodes, up to 200 interface pages) comes in well within
// it from a site that answers; a site that stalls or trickles on every page would otherwise hold
// the build for hours. Past it every further request fails at once, and the build returns the
// episodes it has.
inline constexpr std::chrono::milliseconds kBuildTimeBudget{120000};

// Runs the builder of `siteName`; the empty text for any other name. Bounded by `timeBudget`.
std::string BuildEpisodeList(std::string_view siteName, std::string_view url,
                             const SiteHosts& hosts, Fetcher& fetcher,
                             std::chrono::milliseconds timeBudget = kBuildTimeBudget);
// The first <title> element's content as one line (see OneLineTitle), or the empty text. Sohu
// pages are read as GBK.
std::string FetchShowTitle(std::string_view url, std::string_view currentSite, Fetcher& fetcher);
// The same title read from page bytes already fetched.
std::string ShowTitleFromPage(std::string bytes, std::string_view currentSite);

struct ShowDetails {
    std::string episodeList;
    std::string title;
};
// BuildEpisodeList and FetchShowTitle for one show, with the show's own page fetched once for
// both: the title is read from the page the builder fetched (a builder that reads the page by
// the plain fetch or by InetRequest's GET), and only fetched when the builder never asked for
// it. Every other request goes out exactly as the builder sends it.
// The title's fetch shares the build's `timeBudget`.
ShowDetails BuildShowDetails(std::string_view siteName, std::string_view url,
                             const SiteHosts& hosts, Fetcher& fetcher,
                             std::chrono::milliseconds timeBudget = kBuildTimeBudget);

std::string BuildIqiyiList(std::string_view url, const SiteHosts& hosts, Fetcher& fetcher);
std::string BuildTencentList(std::string_view url, const SiteHosts& hosts, Fetcher& fetcher);
std::string BuildYoukuList(std::string_view url, const SiteHosts& hosts, Fetcher& fetcher);
std::string BuildYoukuSeriesList(std::string_view url, const SiteHosts& hosts, Fetcher& fetcher);
std::string BuildMangoList(std::string_view url, const SiteHosts& hosts, Fetcher& fetcher);
std::string BuildLetvList(std::string_view url, const SiteHosts& hosts, Fetcher& fetcher);
std::string BuildSohuList(std::string_view url, const SiteHosts& hosts, Fetcher& fetcher);
std::string BuildPptvList(std::string_view url, const SiteHosts& hosts, Fetcher& fetcher);
std::string BuildFunshionList(std::string_view url, const SiteHosts& hosts, Fetcher& fetcher);
std::string Build1905List(std::string_view url, const SiteHosts& hosts, Fetcher& fetcher);
std::string BuildMiguList(std::string_view url, const SiteHosts& hosts, Fetcher& fetcher);
std::string BuildBilibiliList(std::string_view url, const SiteHosts& hosts, Fetcher& fetcher);

}  // namespace velmora
