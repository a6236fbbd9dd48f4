// Setting names of the site hosts, as the settings files and the command-line tool write them.
#include "episodes/site_hosts.h"

#include <utility>

namespace velmora {

namespace {
// Ties each textual setting name to the member of SiteHosts it stands for, so that hosts can be
// set by name and the names listed from one table. Setting walks the table and writes through the
// member pointer; listing copies out the names in table order. A host missing from the table can
// neither be set by name nor appear in the list.
struct HostField {
    const char* name;
    std::string SiteHosts::*field;
};

// Kept in the order of the struct's members, because SiteHostNames passes this order on to its
// callers.
constexpr HostField kFields[] = {
    {"iqiyi.domain", &SiteHosts::iqiyiDomain},
    {"iqiyi.www", &SiteHosts::iqiyiWww},
    {"iqiyi.albumApi", &SiteHosts::iqiyiAlbumApi},
    {"tencent.video", &SiteHosts::tencentVideo},
    {"tencent.playsourceApi", &SiteHosts::tencentPlaysourceApi},
    {"youku.domain", &SiteHosts::youkuDomain},
    {"youku.video", &SiteHosts::youkuVideo},
    {"youku.playlistApi", &SiteHosts::youkuPlaylistApi},
    {"kan360.search", &SiteHosts::kan360Search},
    {"kan360.www", &SiteHosts::kan360Www},
    {"mango.domain", &SiteHosts::mangoDomain},
    {"mango.www", &SiteHosts::mangoWww},
    {"mango.webApi", &SiteHosts::mangoWebApi},
    {"letv.domain", &SiteHosts::letvDomain},
    {"letv.cardApi", &SiteHosts::letvCardApi},
    {"sohu.domain", &SiteHosts::sohuDomain},
    {"sohu.playlistApi", &SiteHosts::sohuPlaylistApi},
    {"pptv.domain", &SiteHosts::pptvDomain},
    {"funshion.domain", &SiteHosts::funshionDomain},
    {"funshion.www", &SiteHosts::funshionWww},
    {"m1905.domain", &SiteHosts::m1905Domain},
    {"m1905.vip", &SiteHosts::m1905Vip},
    {"migu.domain", &SiteHosts::miguDomain},
    {"migu.www", &SiteHosts::miguWww},
    {"migu.webApi", &SiteHosts::miguWebApi},
    {"bilibili.domain", &SiteHosts::bilibiliDomain},
    {"bilibili.www", &SiteHosts::bilibiliWww},
};
}  // namespace

bool SetSiteHost(SiteHosts& hosts, std::string_view name, std::string value) {
    for (const HostField& f : kFields) {
        // The name must match exactly, case included: "iqiyi.www" is found, "iqiyi.WWW" is not.
        if (name == f.name) {
            // The value is stored unchecked, even when empty; an unknown name leaves hosts
            // untouched.
            hosts.*(f.field) = std::move(value);
            return true;
        }
    }
    return false;
}

std::vector<std::string> SiteHostNames() {
    std::vector<std::string> names;
    for (const HostField& f : kFields) {
        names.emplace_back(f.name);
    }
    return names;
}

}  // namespace velmora
