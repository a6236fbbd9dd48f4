// Which builder makes a site's episode list, run within the build's time budget, alone or
// together with the show's title.
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <utility>

#include "episodes/builder_common.h"
#include "episodes/episodes.h"
#include "http/transport.h"

namespace velmora {

using namespace episodes_detail;

std::string BuildEpisodeList(std::string_view siteName, std::string_view url,
                             const SiteHosts& hosts, Fetcher& fetcher,
                             std::chrono::milliseconds timeBudget) {
    // Every request of the build runs on this thread, whatever fetcher stands between.
    const ExchangeDeadlineScope bound(std::chrono::steady_clock::now() + timeBudget);
    using Builder = std::string (*)(std::string_view, const SiteHosts&, Fetcher&);
    struct Route {
        std::string_view name;
        Builder build;
    };
    static constexpr Route kRoutes[] = {
        {kSiteIqiyi, &BuildIqiyiList},       {kSiteTencent, &BuildTencentList},
        {kSiteYouku, &BuildYoukuList},       {kSiteMango, &BuildMangoList},
        {kSiteLetv, &BuildLetvList},         {kSiteSohu, &BuildSohuList},
        {kSitePptv, &BuildPptvList},         {kSiteFunshion, &BuildFunshionList},
        {kSite1905, &Build1905List},         {kSiteMigu, &BuildMiguList},
        {kSiteBilibili, &BuildBilibiliList},
    };
    for (const Route& route : kRoutes) {
        if (siteName == route.name) {
            return route.build(url, hosts, fetcher);
        }
    }
    return {};
}

namespace {

// Keeps the answers a build got for the show's own page, so the title needs no second trip. Only
// that one address is kept: a builder asking its interfaces twice still asks twice.
class ShowPageMemo final : public Fetcher {
public:
    ShowPageMemo(std::string page, Fetcher& inner) : m_page(std::move(page)), m_inner(inner) {}

    std::string GetBytes(const std::string& url) override {
        if (url != m_page) {
            return m_inner.GetBytes(url);
        }
        if (!m_plain) {
            m_plain = m_inner.GetBytes(url);
        }
        return *m_plain;
    }
    std::string WebGet(const std::string& url) override { return m_inner.WebGet(url); }
    std::string InetGet(const std::string& url, int method) override {
        if (url != m_page || method != 0) {
            return m_inner.InetGet(url, method);
        }
        if (!m_inetGet) {
            m_inetGet = m_inner.InetGet(url, method);
        }
        return *m_inetGet;
    }
    void ExpectMoreRequests(int count) override { m_inner.ExpectMoreRequests(count); }

    // The page's body as a plain GET fetched it during the build, if one did. WebRequest's answer
    // does not count: it arrives already converted by its charset step.
    const std::optional<std::string>& FetchedPage() const { return m_plain ? m_plain : m_inetGet; }

private:
    std::string m_page;
    Fetcher& m_inner;
    std::optional<std::string> m_plain;
    std::optional<std::string> m_inetGet;
};

}  // namespace

ShowDetails BuildShowDetails(std::string_view siteName, std::string_view url,
                             const SiteHosts& hosts, Fetcher& fetcher,
                             std::chrono::milliseconds timeBudget) {
    const auto deadline = std::chrono::steady_clock::now() + timeBudget;
    const ExchangeDeadlineScope bound(deadline);
    ShowDetails details;
    if (siteName == kSiteMigu) {
        // This builder never reads the show's page, so the title's own trip to it runs beside the
        // build: a site that does not answer then costs one time-out, not two in a row.
        auto title = std::async(std::launch::async, [&] {
            const ExchangeDeadlineScope sameBound(deadline);
            return FetchShowTitle(url, siteName, fetcher);
        });
        details.episodeList = BuildEpisodeList(siteName, url, hosts, fetcher, timeBudget);
        details.title = title.get();
        return details;
    }
    ShowPageMemo memo{std::string(url), fetcher};
    details.episodeList = BuildEpisodeList(siteName, url, hosts, memo, timeBudget);
    if (const std::optional<std::string>& page = memo.FetchedPage()) {
        details.title = ShowTitleFromPage(*page, siteName);
    } else {
        details.title = FetchShowTitle(url, siteName, fetcher);
    }
    return details;
}

}  // namespace velmora
