// Every builder, facing a site that is down, answers nonsense or floods it with noise, returns
// the empty list and stops.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>

#include "episodes/episodes.h"
#include "episodes/episodes_test_support.h"

namespace velmora::test {
namespace {

using Builder = std::string (*)(std::string_view, const SiteHosts&, Fetcher&);

struct BuilderCase {
    const char* name;
    Builder build;
    const char* path;
    bool https;  // the page address itself is https (Mango's form)
};

// Both tests run over this table, so a builder added here is covered by both. The two Youku rows
// take the same kind of address but call different builders.
const BuilderCase kBuilders[] = {
    {"Iqiyi", &BuildIqiyiList, "/v_19rrok4nt0.html", false},
    {"Tencent", &BuildTencentList, "/x/cover/rjae621myqca41h.html", false},
    {"Youku", &BuildYoukuList, "/v_show/id_XNDQ3NjQ5MDI0OA==.html", false},
    {"YoukuSeries", &BuildYoukuSeriesList, "/v_show/id_XNDIzMTc5NzkyOA==.html", false},
    {"Mango", &BuildMangoList, "/b/338497/4268283.html", true},
    {"Letv", &BuildLetvList, "/ptv/vplay/1555370.html", false},
    {"Sohu", &BuildSohuList, "/20190301/n600123456.shtml", false},
    {"Pptv", &BuildPptvList, "/show/aGNpcNl6Hs.html", false},
    {"Funshion", &BuildFunshionList, "/vplay/g-313358.v-1346553/", false},
    {"M1905", &Build1905List, "/play/1428362.shtml", false},
    {"Migu", &BuildMiguList, "/mgs/website/prd/detail.html?cid=672497", false},
    {"Bilibili", &BuildBilibiliList, "/bangumi/play/ep307348", false},
};

void PrintTo(const BuilderCase& c, std::ostream* os) {
    *os << c.name;
}

// The fixed seed gives the same bytes on every run, as the standard fixes mt19937's sequence, so a
// failure can be repeated. Masking with 0xff keeps the low 8 bits of each 32-bit number, and zero
// bytes can occur.
std::string Noise(size_t size) {
    std::mt19937 generator(20190701);
    std::string noise(size, '\0');
    for (char& c : noise) {
        c = static_cast<char>(generator() & 0xff);
    }
    return noise;
}

struct Answer {
    const char* name;
    // A std::string, not a char pointer, since a body may hold zero bytes.
    std::string body;
};

class BadSiteTest : public SiteTest, public ::testing::WithParamInterface<BuilderCase> {
protected:
    std::string PageUrl(const BuilderCase& c, const std::string& host,
                        const std::string& tlsHost) const {
        return (c.https ? "https://" + tlsHost : "http://" + host) + c.path;
    }
};

TEST_P(BadSiteTest, UnreachableSiteGivesEmptyList) {
    const BuilderCase& c = GetParam();
    const std::string closed = "127.0.0.1:" + std::to_string(ClosedPort());
    SiteHosts down;
    // Every host setting goes to the closed port, so requests made after the page's own fail too
    // and do not reach a public site.
    for (const std::string& name : SiteHostNames()) {
        SetSiteHost(down, name, closed);
    }
    EXPECT_EQ(c.build(PageUrl(c, closed, closed), down, NetworkFetcher()), "");
}

TEST_P(BadSiteTest, GarbageAndNoiseGiveEmptyList) {
    const BuilderCase& c = GetParam();
    // The binary body gives its length, 3, because its first byte is zero and a plain literal
    // would end there. The truncated one has the openings of values without their ends, so finding
    // a start does not mean there is an end.
    const Answer answers[] = {
        {"error page", "<html><head><title>502 Bad Gateway</title></head><body>nginx</body>"},
        {"binary", std::string("\x00\xff\xfe", 3) + "{\"videos\":[{\"pageUrl\":\x81\x5c\\\\\""},
        {"truncated markers",
         "{\"videoCount\":{\"albumId\":var COVER_INFO = {\"id\":\"catName: 'episodeLast: '"
         "totalcount:'            vid:var playlistId=\"window.vplayInfo = mainSecTitle"},
        {"5 MB of noise", Noise(5 * 1024 * 1024)},
    };
    for (const Answer& answer : answers) {
        SCOPED_TRACE(answer.name);
        // The server is cleared for each body, and the same body then answers the page and the
        // requests that follow it.
        server.Reset();
        server.ServeByDefault(answer.body);
        EXPECT_EQ(c.build(PageUrl(c, server.Host(), server.TlsHost()), hosts, NetworkFetcher()),
                  "");
    }
}

// The name becomes part of the test's name, so it has to be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Builders, BadSiteTest, ::testing::ValuesIn(kBuilders),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::test
