// The demo service against the program's real recognition, builders and title fetch, over real
// loopback http and https: every sample show on the demo's home page must give the playlist and
// the titles that the demo means it to, with the hosts of settings/loopback.ini. Its resolver
// serves the demo video as browsers fetch it (byte ranges, a segment playlist) and nothing else.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "demo_catalogue.h"
#include "episodes/episodes.h"
#include "episodes/site_hosts.h"
#include "http/transport.h"
#include "text/encoding.h"
#include "text/settings_text.h"

extern char** environ;

namespace {

using velmora::demo::DemoCatalogue;
using velmora::demo::DemoPorts;

// The demo service on a base port of its own, so parallel runs and a running demo don't collide.
class DemoService {
public:
    bool Start() {
        std::mt19937 random(std::random_device{}());
        for (int attempt = 0; attempt < 20; ++attempt) {
            const int base = 20000 + static_cast<int>(random() % 40000);
            if (TryStart(base)) {
                m_base = base;
                return true;
            }
        }
        return false;
    }
    ~DemoService() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    int Base() const { return m_base; }
    // The service's request log: one line per request, "PORT METHOD TARGET".
    std::string Log() const {
        std::ifstream file(LogPath(m_base));
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

private:
    static std::string LogPath(int base) {
        return ::testing::TempDir() + "/demo-service-" + std::to_string(base) + ".log";
    }

    bool TryStart(int base) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) {
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const std::string ports = std::to_string(base);
        std::vector<std::string> args = {
            VELMORA_DEMO_SERVICE,     "--ports", ports,        "--cert-dir",
            VELMORA_LOOPBACK_RUN_DIR, "--log",   LogPath(base)};
        std::vector<char*> argv;
        for (auto& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        pid_t pid = 0;
        const int spawned =
            posix_spawn(&pid, VELMORA_DEMO_SERVICE, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (spawned != 0) {
            close(out[0]);
            return false;
        }
        // The service prints one line once every port listens, and exits when a port is taken.
        char c = 0;
        std::string line;
        while (read(out[0], &c, 1) == 1 && c != '\n') {
            line += c;
        }
        close(out[0]);
        if (line.find("listening") == std::string::npos) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            return false;
        }
        m_pid = pid;
        return true;
    }

    pid_t m_pid = -1;
    int m_base = 0;
};

// The loopback settings' site hosts, moved from base 18080 to `base`.
velmora::SiteHosts LoopbackHosts(int base) {
    std::ifstream file(std::string(VELMORA_SOURCE_DIR) + "/settings/loopback.ini");
    std::stringstream text;
    text << file.rdbuf();
    velmora::SiteHosts hosts;
    std::vector<std::string> errors;
    velmora::ReadSettingsText(
        text.str(),
        [&hosts, base](std::string_view name, std::string_view value) {
            const std::string prefix = "127.0.0.1:";
            std::string moved(value);
            if (moved.rfind(prefix, 0) == 0) {
                moved =
                    prefix + std::to_string(std::stoi(moved.substr(prefix.size())) - 18080 + base);
            }
            velmora::SetSiteHost(hosts, name, moved);  // service.* names are not site hosts
            return true;
        },
        &errors);
    return hosts;
}

class DemoSitesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_service = new DemoService;
        ASSERT_TRUE(s_service->Start()) << "the demo service did not start";
        velmora::SetExtraCaFile(std::string(VELMORA_LOOPBACK_RUN_DIR) + "/demo-ca.pem");
    }
    static void TearDownTestSuite() {
        delete s_service;
        s_service = nullptr;
    }
    static DemoService* s_service;
};

DemoService* DemoSitesTest::s_service = nullptr;

TEST_F(DemoSitesTest, EveryShowGivesItsPlaylistAndTitles) {
    const int base = s_service->Base();
    const DemoCatalogue catalogue(DemoPorts{base});
    const velmora::SiteHosts hosts = LoopbackHosts(base);

    // The site name the program must recognise for each show, in home page order.
    const std::vector<std::string> siteNames = {"腾讯", "芒果", "哔哩哔哩", "PPTV", "咪咕"};
    ASSERT_EQ(catalogue.Shows().size(), siteNames.size());

    for (size_t i = 0; i < siteNames.size(); ++i) {
        const auto& show = catalogue.Shows()[i];
        SCOPED_TRACE(show.pageUrl);
        std::string site;
        ASSERT_EQ(velmora::ClassifyVideoPage(show.pageUrl, hosts, site), 1);
        EXPECT_EQ(site, velmora::Utf8TextToAnsi(siteNames[i]));

        std::string expected;
        for (const auto& episode : show.episodes) {
            expected += episode.label + "----" + episode.pageUrl + "\r\n";
        }
        EXPECT_EQ(velmora::BuildEpisodeList(site, show.pageUrl, hosts, velmora::NetworkFetcher()),
                  velmora::Utf8TextToAnsi(expected));

        EXPECT_EQ(velmora::FetchShowTitle(show.pageUrl, site, velmora::NetworkFetcher()),
                  velmora::Utf8TextToAnsi(show.pageTitle));
        // What the playlist fetches when the third episode is picked.
        const auto& third = show.episodes.at(2);
        EXPECT_EQ(velmora::FetchShowTitle(third.pageUrl, site, velmora::NetworkFetcher()),
                  velmora::Utf8TextToAnsi(third.pageTitle));
    }
}

TEST_F(DemoSitesTest, UnknownShowsGiveEmptyPlaylists) {
    const int base = s_service->Base();
    const velmora::SiteHosts hosts = LoopbackHosts(base);
    const std::string host = "127.0.0.1:";
    const struct {
        const char* site;
        std::string url;
    } cases[] = {
        {"腾讯", "http://" + host + std::to_string(base + 4) + "/x/cover/nosuchcover.html"},
        {"芒果", "https://" + host + std::to_string(base + 10) + "/b/1/2.html"},
        {"哔哩哔哩", "https://" + host + std::to_string(base + 22) + "/bangumi/play/ss1"},
        {"PPTV", "http://" + host + std::to_string(base + 16) + "/show/none.html"},
        {"咪咕",
         "http://" + host + std::to_string(base + 20) + "/mgs/website/prd/detail.html?cid=9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        std::string site;
        ASSERT_EQ(velmora::ClassifyVideoPage(c.url, hosts, site), 1);
        EXPECT_EQ(velmora::BuildEpisodeList(velmora::Utf8TextToAnsi(c.site), c.url, hosts,
                                            velmora::NetworkFetcher()),
                  "");
        EXPECT_EQ(velmora::FetchShowTitle(c.url, site, velmora::NetworkFetcher()), "");
    }
}

// Counts the requests of a build and passes them on to the network.
class CountingFetcher final : public velmora::Fetcher {
public:
    std::string GetBytes(const std::string& url) override {
        ++count;
        return velmora::NetworkFetcher().GetBytes(url);
    }
    std::string WebGet(const std::string& url) override {
        ++count;
        return velmora::NetworkFetcher().WebGet(url);
    }
    std::string InetGet(const std::string& url, int method) override {
        ++count;
        return velmora::NetworkFetcher().InetGet(url, method);
    }
    int count = 0;
};

// The long shows that bench/net times: the real builders read the page and fifty interface
// pages, over http (iQIYI's album list) and over https (Youku's playlist), and list every episode.
TEST_F(DemoSitesTest, LongShowsListEveryEpisodeFromFiftyPages) {
    const int base = s_service->Base();
    const DemoCatalogue catalogue(DemoPorts{base});
    const velmora::SiteHosts hosts = LoopbackHosts(base);
    const std::string host = "127.0.0.1:";
    const struct {
        std::string url;
        const char* site;
        int episodes;
        std::string last;
    } cases[] = {
        {catalogue.LongIqiyiUrl(), "爱奇艺", DemoCatalogue::kLongIqiyiEpisodes,
         "第3700集----http://" + host + std::to_string(base + 2) + "/v_demo50e3700.html\r\n"},
        {catalogue.LongYoukuUrl(), "优酷", DemoCatalogue::kLongYoukuEpisodes,
         "第2450集----https://" + host + std::to_string(base + 6) +
             "/v_show/id_demo50e2450.html\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        std::string site;
        ASSERT_EQ(velmora::ClassifyVideoPage(c.url, hosts, site), 1);
        EXPECT_EQ(site, velmora::Utf8TextToAnsi(c.site));
        CountingFetcher fetcher;
        const std::string list = velmora::BuildEpisodeList(site, c.url, hosts, fetcher);
        EXPECT_EQ(fetcher.count, 51);
        size_t lines = 0;
        for (size_t at = list.find("\r\n"); at != std::string::npos;
             at = list.find("\r\n", at + 2)) {
            ++lines;
        }
        EXPECT_EQ(lines, static_cast<size_t>(c.episodes));
        const std::string last = velmora::Utf8TextToAnsi(c.last);
        EXPECT_TRUE(list.size() >= last.size() &&
                    list.compare(list.size() - last.size(), last.size(), last) == 0)
            << "the list does not end with the show's last episode";
    }
}

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

const std::string kMediaDir = std::string(VELMORA_SOURCE_DIR) + "/tools/demo-service/media";

// A browser asks for a video in byte ranges: the first bytes to find the index, then where it
// seeks. Each answer must be exactly those bytes of the file.
TEST_F(DemoSitesTest, VideoIsServedInByteRanges) {
    const std::string file = ReadFile(kMediaDir + "/demo.mp4");
    ASSERT_GT(file.size(), 100000u);
    httplib::Client client("127.0.0.1", s_service->Base() + 1);

    const auto whole = client.Get("/media/demo.mp4");
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->get_header_value("Content-Type"), "video/mp4");
    EXPECT_TRUE(whole->body == file) << "the whole file differs";

    const struct {
        std::string range;
        size_t from, length;
    } ranges[] = {
        {"bytes=0-1", 0, 2},
        {"bytes=1000-1999", 1000, 1000},
        {"bytes=" + std::to_string(file.size() - 10) + "-", file.size() - 10, 10},
        {"bytes=-16", file.size() - 16, 16},
    };
    for (const auto& r : ranges) {
        SCOPED_TRACE(r.range);
        const auto part = client.Get("/media/demo.mp4", {{"Range", r.range}});
        ASSERT_TRUE(part);
        EXPECT_EQ(part->status, 206);
        EXPECT_TRUE(part->body == file.substr(r.from, r.length));
        EXPECT_EQ(part->get_header_value("Content-Range"),
                  "bytes " + std::to_string(r.from) + "-" + std::to_string(r.from + r.length - 1) +
                      "/" + std::to_string(file.size()));
    }
    const auto beyond =
        client.Get("/media/demo.mp4", {{"Range", "bytes=" + std::to_string(file.size()) + "-"}});
    ASSERT_TRUE(beyond);
    EXPECT_EQ(beyond->status, 416);
}

// The stream's playlist names an init segment and media segments that are all served, the same
// bytes as the committed files, in the order the player appends them.
TEST_F(DemoSitesTest, StreamPlaylistNamesServedSegments) {
    httplib::Client client("127.0.0.1", s_service->Base() + 1);
    const auto playlist = client.Get("/media/stream/stream.m3u8");
    ASSERT_TRUE(playlist);
    ASSERT_EQ(playlist->status, 200);
    EXPECT_EQ(playlist->get_header_value("Content-Type"), "application/vnd.apple.mpegurl");
    std::vector<std::string> parts;
    std::istringstream lines(playlist->body);
    for (std::string line; std::getline(lines, line);) {
        const std::string map = "#EXT-X-MAP:URI=\"";
        if (line.rfind(map, 0) == 0) {
            parts.insert(parts.begin(),
                         line.substr(map.size(), line.find('"', map.size()) - map.size()));
        } else if (!line.empty() && line[0] != '#') {
            parts.push_back(line);
        }
    }
    ASSERT_EQ(parts.size(), 6u) << playlist->body;
    EXPECT_EQ(parts.front(), "init.mp4");
    for (const std::string& part : parts) {
        SCOPED_TRACE(part);
        const auto answer = client.Get("/media/stream/" + part);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        EXPECT_TRUE(answer->body == ReadFile(kMediaDir + "/stream/" + part));
        // A fragmented MP4: the init segment opens with its file type box, each media segment
        // with its own segment type or movie fragment.
        const std::string box = answer->body.substr(4, 4);
        EXPECT_TRUE(part == "init.mp4" ? box == "ftyp" : (box == "styp" || box == "moof")) << box;
    }
}

// Only the demo's own files leave the service: no other path of the media folder, no way out of
// it, and nothing but the named files.
TEST_F(DemoSitesTest, MediaRoutesServeNothingElse) {
    httplib::Client client("127.0.0.1", s_service->Base() + 1);
    const char* paths[] = {
        "/media/",
        "/media/nosuch.mp4",
        "/media/stream/seg9.m4s",
        "/media/../demo-ca.pem",
        "/media/%2e%2e/demo-server-key.pem",
        "/media/stream/../../demo-server-key.pem",
        "/media/make-demo-media.sh",
        "/media/demo.mp4/x",
    };
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        const auto answer = client.Get(path);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 404);
        EXPECT_EQ(answer->body.find("PRIVATE KEY"), std::string::npos);
    }
}

// The player's reports are answered at once with nothing, and kept only in the request log.
TEST_F(DemoSitesTest, PlayerReportsReachTheLog) {
    httplib::Client client("127.0.0.1", s_service->Base() + 1);
    const std::string target = "/report?page=player&source=file&event=tick&t=3.52&w=1280";
    const auto answer = client.Get(target);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 204);
    EXPECT_TRUE(answer->body.empty());
    const std::string line = std::to_string(s_service->Base() + 1) + " GET " + target + "\n";
    EXPECT_NE(s_service->Log().find(line), std::string::npos) << s_service->Log();
}

// Every other show of the home page streams; an unknown page plays the file. The page address
// is shown escaped, so a resolver address cannot put markup of its own into the player page.
TEST(DemoPlayerPage, ChoosesItsSourceAndEscapesThePage) {
    const DemoCatalogue catalogue(DemoPorts{18080});
    using Source = DemoCatalogue::VideoSource;
    const struct {
        std::string pageUrl;
        Source source;
    } cases[] = {
        {catalogue.Shows()[0].pageUrl, Source::File},
        {catalogue.Shows()[0].episodes[4].pageUrl, Source::File},
        {catalogue.Shows()[1].pageUrl, Source::Stream},
        {catalogue.Shows()[1].episodes[2].pageUrl, Source::Stream},
        {catalogue.Shows()[2].pageUrl, Source::File},
        {catalogue.Shows()[3].pageUrl, Source::Stream},
        {"http://127.0.0.1:1/unknown\"><script>alert(1)</script>", Source::File},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pageUrl);
        EXPECT_EQ(catalogue.SourceFor(c.pageUrl), c.source);
        const std::string page = catalogue.PlayerPage(c.pageUrl);
        const bool stream = c.source == Source::Stream;
        EXPECT_NE(page.find(stream ? "data-source=\"stream\" data-src=\"/media/stream/stream.m3u8\""
                                   : "data-source=\"file\" data-src=\"/media/demo.mp4\""),
                  std::string::npos);
        // An episode plays once: no loop, and its controls offer full screen.
        EXPECT_EQ(page.find(" loop"), std::string::npos);
        EXPECT_NE(page.find("id=\"fullscreen\""), std::string::npos);
        EXPECT_EQ(page.find("<script>alert"), std::string::npos);
    }
    EXPECT_NE(catalogue.VideoBenchPage().find("muted loop"), std::string::npos);
    EXPECT_EQ(catalogue.VideoBenchPage().find("width: 1280px"), std::string::npos);
    EXPECT_NE(catalogue.VideoBenchPage(true).find("width: 1280px"), std::string::npos);
}

// The configuration page names the demo's home page unless the service is told another.
TEST(DemoConfigPage, NamesTheHomePageItIsGiven) {
    const DemoCatalogue catalogue(DemoPorts{18080});
    EXPECT_NE(catalogue.ConfigPage(std::nullopt).find("主页地址[http://127.0.0.1:18080/]"),
              std::string::npos);
    EXPECT_NE(catalogue.ConfigPage(std::nullopt, "http://127.0.0.1:18081/bench/video")
                  .find("主页地址[http://127.0.0.1:18081/bench/video]"),
              std::string::npos);
}

// A home page address the configuration page could not hold as one bracketed word is refused.
TEST(DemoServiceOptions, RefusesAHomePageItCannotHold) {
    for (const char* home : {"http://x/]y", "http://x/ y", ""}) {
        SCOPED_TRACE(home);
        const std::string command = std::string(VELMORA_DEMO_SERVICE) + " --ports 1100 --home '" +
                                    home + "' >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 64);
    }
}

}  // namespace
