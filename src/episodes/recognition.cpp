// Which supported site a page address belongs to, which builder makes its episode list, and the
// show title of a page.
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "episodes/builder_common.h"
#include "episodes/episodes.h"
#include "http/transport.h"
#include "text/encoding.h"
#include "text/gbk_text.h"

namespace velmora {

using namespace episodes_detail;

std::string VideoPageTable(const SiteHosts& hosts) {
    const std::string fragments[] = {
        hosts.iqiyiDomain + "/v_",
        "https://" + hosts.iqiyiWww + "/v_",
        hosts.tencentVideo + "/x/cover",
        hosts.mangoDomain + "/b/",
        hosts.letvDomain + "/ptv/vplay",
        hosts.youkuDomain + "/v_show/id_",
        hosts.youkuVideo + "/v_nextstage/id_",
        hosts.sohuDomain + "/album",
        hosts.sohuDomain + "/v",
        hosts.pptvDomain + "/show",
        hosts.funshionDomain + "/vplay",
        hosts.m1905Domain + "/play",
        hosts.m1905Domain + "/vod/play",
        hosts.m1905Vip + "/play",
        hosts.bilibiliDomain + "/bangumi/play",
        hosts.bilibiliDomain + "/video",
        hosts.miguDomain + "/mgs/website/prd/detail",
    };
    const std::string_view names[] = {
        kSiteIqiyi, kSiteIqiyi, kSiteTencent,  kSiteMango,    kSiteLetv,     kSiteYouku,
        kSiteYouku, kSiteSohu,  kSiteSohu,     kSitePptv,     kSiteFunshion, kSite1905,
        kSite1905,  kSite1905,  kSiteBilibili, kSiteBilibili, kSiteMigu,
    };
    std::string table;
    for (const std::string& fragment : fragments) {
        table += fragment;
        table += "\r\n";
    }
    for (const std::string_view name : names) {
        table += name;
        table += "\r\n";
    }
    table.resize(table.size() - 2);
    return table;
}

int ClassifyVideoPage(std::string_view url, const SiteHosts& hosts, std::string& currentSite) {
    const std::vector<std::string> pieces = SplitLines(VideoPageTable(hosts));
    const size_t half = pieces.size() / 2;
    // Only the fragment rows are searched; a site name written in the address means nothing.
    for (size_t i = 0; i < half; ++i) {
        if (SearchForward(url, pieces[i]) != -1) {
            currentSite = pieces[i + half];
            return 1;
        }
    }
    return 0;
}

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

std::string ShowTitleFromPage(std::string bytes, std::string_view currentSite) {
    // Sohu serves its pages in GBK already; every other site in UTF-8.
    const std::string page =
        currentSite == kSiteSohu ? AsText(std::move(bytes)) : Utf8BytesToAnsi(bytes);
    return TextBetween(page, "<title>", "</title>");
}

std::string FetchShowTitle(std::string_view url, std::string_view currentSite, Fetcher& fetcher) {
    fetcher.ExpectMoreRequests(1);
    return ShowTitleFromPage(fetcher.GetBytes(std::string(url)), currentSite);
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
