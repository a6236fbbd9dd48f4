// The hosts of the eleven video sites (and 360kan), as settings. A value may carry a port
// ("127.0.0.1:18080"); it then stands in fragments, markers and addresses exactly as a host would.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct SiteHosts {
    std::string iqiyiDomain = "iqiyi.com";
    std::string iqiyiWww = "www.iqiyi.com";
    std::string iqiyiAlbumApi = "cache.video.iqiyi.com";
    std::string tencentVideo = "v.qq.com";
    std::string tencentPlaysourceApi = "s.video.qq.com";
    std::string youkuDomain = "youku.com";
    std::string youkuVideo = "v.youku.com";
    std::string youkuPlaylistApi = "v.youku.com";
    std::string kan360Search = "so.360kan.com";
    std::string kan360Www = "www.360kan.com";
    std::string mangoDomain = "mgtv.com";
    std::string mangoWww = "www.mgtv.com";
    std::string mangoWebApi = "pcweb.api.mgtv.com";
    std::string letvDomain = "le.com";
    std::string letvCardApi = "d.api.m.le.com";
    std::string sohuDomain = "sohu.com";
    std::string sohuPlaylistApi = "pl.hd.sohu.com";
    std::string pptvDomain = "pptv.com";
    std::string funshionDomain = "fun.tv";
    std::string funshionWww = "www.fun.tv";
    std::string m1905Domain = "1905.com";
    std::string m1905Vip = "vip.1905.com";
    std::string miguDomain = "miguvideo.com";
    std::string miguWww = "www.miguvideo.com";
    std::string miguWebApi = "webapi.miguvideo.com";
    std::string bilibiliDomain = "bilibili.com";
    std::string bilibiliWww = "www.bilibili.com";
};

// Sets the host called `name` ("iqiyi.domain", "mango.webApi", ...); false for an unknown name.
bool SetSiteHost(SiteHosts& hosts, std::string_view name, std::string value);
// Every setting name, in the order of the struct.
std::vector<std::string> SiteHostNames();

}  // namespace velmora
