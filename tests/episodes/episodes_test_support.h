// Helpers shared by the episode-list tests: the shared fixture server, hosts that point every
// site at it, and the expected line format.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "episodes/episodes.h"
#include "episodes/fixture_server.h"
#include "http/transport.h"

namespace velmora::test {

// One server pair for the whole test program.
inline FixtureServer& SharedServer() {
    static FixtureServer server;
    return server;
}

// Every site host at the http server, except those the builders (or the page addresses the
// tests use) reach over https.
inline SiteHosts HostsFor(const FixtureServer& server) {
    SiteHosts hosts;
    for (const std::string& name : SiteHostNames()) {
        SetSiteHost(hosts, name, server.Host());
    }
    hosts.youkuPlaylistApi = server.TlsHost();
    hosts.kan360Search = server.TlsHost();
    hosts.mangoWww = server.TlsHost();
    return hosts;
}

// "第" + label + "集----" + url + CR LF, in GBK.
inline std::string Ep(std::string_view label, std::string_view url) {
    std::string line = "\xb5\xda";
    line += label;
    line += "\xbc\xaf----";
    line += url;
    line += "\r\n";
    return line;
}

// The real network, keeping count of the requests a build makes and of the total it announces
// for progress displays.
class TallyFetcher final : public Fetcher {
public:
    std::string GetBytes(const std::string& url) override {
        ++made;
        return NetworkFetcher().GetBytes(url);
    }
    std::string WebGet(const std::string& url) override {
        ++made;
        return NetworkFetcher().WebGet(url);
    }
    std::string InetGet(const std::string& url, int method) override {
        ++made;
        return NetworkFetcher().InetGet(url, method);
    }
    void ExpectMoreRequests(int count) override {
        announced = true;
        total = made + count;
    }

    int made = 0;
    int total = 0;
    bool announced = false;
};

class SiteTest : public ::testing::Test {
protected:
    void TearDown() override {
        // A build that announced its requests made exactly as many as it said.
        if (fetcher.announced) {
            EXPECT_EQ(fetcher.made, fetcher.total);
        }
    }

    void SetUp() override {
        SetExtraCaFile(Certificates().CaFile());
        server.Reset();
        hosts = HostsFor(server);
        http = "http://" + server.Host();
        https = "https://" + server.TlsHost();
    }

    FixtureServer& server = SharedServer();
    TallyFetcher fetcher;
    SiteHosts hosts;
    std::string http;
    std::string https;
};

}  // namespace velmora::test
