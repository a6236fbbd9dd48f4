// Which supported site a page address belongs to.
#include <string>
#include <vector>

#include "episodes/builder_common.h"
#include "episodes/episodes.h"
#include "text/gbk_text.h"

namespace velmora {

using namespace episodes_detail;

// Recognises a site by searching the address for fragments built from the configured hosts. The
// table is one text: the fragment rows come first, then the site names in the same order, so each
// name stands half the table below its fragment. ClassifyVideoPage builds and splits this text on
// each call and needs both halves equally long, so a new fragment needs its site name at the same
// position in the second array.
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
    // With 17 fragments and 17 names, a match on row 2, Tencent's, takes its name from row 19.
    const size_t half = pieces.size() / 2;
    // Only the fragment rows are searched; a site name written in the address means nothing.
    for (size_t i = 0; i < half; ++i) {
        // The first matching row decides; without a match currentSite keeps its old value.
        if (SearchForward(url, pieces[i]) != -1) {
            currentSite = pieces[i + half];
            return 1;
        }
    }
    return 0;
}

}  // namespace velmora
