// The demo service against the program's real recognition, builders and title fetch, over real
// loopback http and https: every sample show on the demo's home page must give the playlist and
// the titles that the demo means it to, with the hosts of settings/loopback.ini.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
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

private:
    bool TryStart(int base) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) {
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const std::string ports = std::to_string(base);
        std::vector<std::string> args = {VELMORA_DEMO_SERVICE, "--ports", ports, "--cert-dir",
                                         VELMORA_LOOPBACK_RUN_DIR};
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

}  // namespace
