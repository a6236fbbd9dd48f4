// The sample shows of the demo service and the pages and interface answers that stand in for the
// service and the video sites, each in the form the program's episode-list builders read.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velmora::demo {

// Every port of the demo, as an offset from the base port (the loopback settings' 18080).
struct DemoPorts {
    int base = 18080;
    int Config() const { return base + 0; }
    int Resolver() const { return base + 1; }
    int Iqiyi() const { return base + 2; }
    int IqiyiAlbumApi() const { return base + 3; }
    int TencentVideo() const { return base + 4; }
    int TencentPlaysource() const { return base + 5; }
    int Youku() const { return base + 6; }
    int YoukuPlaylistApi() const { return base + 7; }
    int Mango() const { return base + 10; }
    int MangoApi() const { return base + 11; }
    int Pptv() const { return base + 16; }
    int Migu() const { return base + 20; }
    int MiguApi() const { return base + 21; }
    int Bilibili() const { return base + 22; }
    std::string Host(int port) const { return "127.0.0.1:" + std::to_string(port); }
};

struct DemoEpisode {
    std::string label;    // what the playlist shows, e.g. 第3集
    std::string pageUrl;  // the episode's page address on its site
    std::string pageTitle;
};

struct DemoShow {
    std::string site;  // site name shown on the home page
    std::string name;
    std::string blurb;
    std::string pageUrl;    // the show's video page (the home page links here)
    std::string pageTitle;  // the <title> of that page
    std::string colourA, colourB;
    std::vector<DemoEpisode> episodes;
};

class DemoCatalogue {
public:
    explicit DemoCatalogue(DemoPorts ports);

    const std::vector<DemoShow>& Shows() const { return m_shows; }
    const DemoPorts& Ports() const { return m_ports; }

    // The configuration page /web.html. With a stop message the version is served as stopped;
    // a home page address, when given, replaces the demo's own home page.
    std::string ConfigPage(const std::optional<std::string>& stopMessage,
                           const std::string& homePage = {}) const;
    std::string HomePage() const;
    std::string OfficialPage() const;
    // The resolver's player page for a page address (taken unescaped from after "/?url="): it
    // plays the demo video once, from the MP4 file or as a stream of segments (SourceFor), and
    // reports how playback goes to the resolver's /report.
    std::string PlayerPage(const std::string& pageUrl) const;
    enum class VideoSource { File, Stream };
    VideoSource SourceFor(const std::string& pageUrl) const;
    // The MIME type the stream's segments are appended with.
    static const char* const kStreamType;
    // The benchmarks' page (/bench/video on the resolver): the demo video, muted, looping, at
    // 960x540 or (/bench/video?size=natural) at its own 1280x720.
    std::string VideoBenchPage(bool naturalSize = false) const;

    // Each site's answers; std::nullopt stands for 404. `path` excludes the query.
    std::optional<std::string> TencentPage(const std::string& path) const;
    std::string TencentPlaysource(const std::string& coverId) const;
    std::optional<std::string> MangoPage(const std::string& path, bool https) const;
    std::string MangoEpisodeList(const std::string& videoId, int page) const;
    std::optional<std::string> PptvPage(const std::string& path) const;
    std::optional<std::string> MiguPage(const std::string& cid, bool https) const;
    std::string MiguContentInfo(const std::string& cid) const;
    std::optional<std::string> BilibiliPage(const std::string& path) const;

    // Two long shows, not on the home page, for timing builds of 50 interface pages: one of
    // iQIYI (its list comes over http) and one of Youku (over https).
    static constexpr int kLongIqiyiEpisodes = 3700;  // 75 a page: 50 pages
    static constexpr int kLongYoukuEpisodes = 2450;  // 50 a page: 50 pages, the last empty
    std::string LongIqiyiUrl() const;
    std::string LongYoukuUrl() const;
    std::optional<std::string> IqiyiPage(const std::string& path) const;
    std::string IqiyiAlbumList(const std::string& albumId, int page) const;
    std::optional<std::string> YoukuPage(const std::string& path) const;
    std::string YoukuPlaylist(const std::string& showId, int page) const;

    // The show and episode (or nullptr) whose page address is `pageUrl`.
    const DemoShow* FindShow(const std::string& pageUrl, const DemoEpisode** episode) const;

private:
    std::string SitePage(const DemoShow& show, const std::string& title,
                         const std::string& script) const;

    DemoPorts m_ports;
    std::vector<DemoShow> m_shows;
};

std::string HtmlEscape(const std::string& text);

}  // namespace velmora::demo
