// Name lookups against a name server that never answers: every routine still ends by its own
// deadline, and by the deadline of the scope it runs in, not when the system's resolver gives up.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "http/http_get.h"
#include "http/inet_request.h"
#include "http/silent_resolver.h"
#include "http/transport.h"
#include "http/web_request.h"
#include "text/encoding.h"

namespace velmora {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A limit holds to a few milliseconds; the rest is room for a loaded machine.
constexpr long kSlackMs = 1000;

long MsSince(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<milliseconds>(Clock::now() - start).count());
}

TEST(SilentResolverTest, EveryRoutineEndsByItsDeadline) {
    if (!testing::InSilentResolver()) {
        testing::RerunInSilentResolver();
        return;
    }
    const int nameServer = testing::OpenSilentNameServer();
    ASSERT_GE(nameServer, 0);
    const std::string host = testing::kSilentHost;
    std::string status;
    struct Case {
        const char* name;
        std::function<std::string()> run;
        long boundMs;
    };
    const std::vector<Case> cases = {
        {"HttpGetBytes, 1 s stage and 1.5 s deadline",
         [&] {
             return HttpGetBytes("http://" + host + "/page", {1000, 1500});
         },
         1500},
        {"HttpGetBytes over https",
         [&] {
             return HttpGetBytes("https://" + host + "/page", {1000, 1500});
         },
         1500},
        {"WebRequest, 1 s stages",
         [&] {
             WebRequestOptions options;
             options.timeoutSeconds = 1;
             options.status = &status;
             return WebRequest("http://" + host + "/page", options);
         },
         1000},
        {"InetRequest, 1 s stage and 1.5 s deadline",
         [&] {
             InetRequestOptions options;
             options.stageTimeoutMs = 1000;
             options.deadlineMs = 1500;
             return InetRequest("http://" + host + "/page", options);
         },
         1500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = Clock::now();
        EXPECT_EQ(c.run(), "");
        EXPECT_LE(MsSince(start), c.boundMs + kSlackMs);
    }
    EXPECT_EQ(status, Utf8BytesToAnsi("711 发送请求失败!"));

    // With their default 30 s stages, a caller's scope bounds them all the same.
    const std::vector<std::function<std::string()>> defaults = {
        [&] { return HttpGetBytes("http://" + host + "/page"); },
        [&] { return WebRequest("https://" + host + "/page"); },
        [&] { return InetRequest("http://" + host + "/page"); },
    };
    for (std::size_t i = 0; i < defaults.size(); ++i) {
        SCOPED_TRACE(i);
        const auto start = Clock::now();
        const ExchangeDeadlineScope scope(start + milliseconds(1200));
        EXPECT_EQ(defaults[i](), "");
        EXPECT_LE(MsSince(start), 1200 + kSlackMs);
    }
    ::close(nameServer);
}

}  // namespace
}  // namespace velmora
