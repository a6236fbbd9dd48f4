// Every failed exchange is logged with the failure it was: which limit, which end closed, what the
// transport said, not a list of what it might have been.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "http/http_get.h"
#include "http/raw_server.h"
#include "http/transport.h"
#include "text/log.h"

namespace velmora::testing {
namespace {

// Runs `HttpGetBytes` once per table row against a local server scripted to fail in one way, and
// compares the warning it logs with the text that row expects. `FailuresOf` installs `Capture` as
// the log sink around each call, so the wording is checked as it was logged. Captured lines pass
// through `g_lines`, which is emptied before each run and read or written only under
// `g_linesMutex`.
std::mutex g_linesMutex;
std::vector<std::string> g_lines;

void Capture(LogCategory category, LogLevel level, std::string_view message) {
    if (category == LogCategory::kHttp && level == LogLevel::kWarning) {
        std::lock_guard lock(g_linesMutex);
        // Copied into a string, since the view need not stay valid once the sink returns.
        g_lines.emplace_back(message);
    }
}

// The failure lines logged while `run` runs.
std::vector<std::string> FailuresOf(const std::function<void()>& run) {
    {
        // The lock ends with this block: `Capture` takes the same non-recursive mutex while `run`
        // logs, so holding it across the run would deadlock.
        std::lock_guard lock(g_linesMutex);
        g_lines.clear();
    }
    const LogSink previous = SetLogSink(&Capture);
    run();
    SetLogSink(previous);
    std::lock_guard lock(g_linesMutex);
    return g_lines;
}

// Gets a port with no listener by letting a server bind one and then stopping it; the number is
// read before the stop.
int ClosedPort() {
    RawServer server([](const RawRequest&) { return RawReply{}; });
    const int port = server.Port();
    server.Stop();
    return port;
}

struct CauseCase {
    const char* name;
    // An empty handler makes the test use `ClosedPort` instead of starting a server.
    RawServer::Handler answer;  // null: nothing listens
    HttpGetLimits limits;
    std::string path;
    // The line says this, after the stage of the exchange that failed.
    std::string says;
    bool callersDeadline = false;
};

// Promises 100 bytes and sends only `body`, so the transfer can't complete: "partial" is 7 bytes,
// which leaves the 93 named in the cut-short case. Without `close` the connection stays open and
// silent.
RawReply HeadersThen(std::string body, bool close) {
    RawReply reply = Reply("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + body, close);
    reply.stallAfter = !close;
    return reply;
}

TEST(FailureCausesTest, EachFailureLineNamesItsCause) {
    // The 300 ms wait is far below the 60000 ms deadline, so a silent server trips the wait first.
    const HttpGetLimits quick{300, 60000, kDefaultBodyLimit};
    const std::vector<CauseCase> cases = {
        {"nothing listens", nullptr, quick, "/",
         "nothing could be sent: Failed to connect to 127.0.0.1 port "},
        {"answer never comes",
         [](const RawRequest&) {
             RawReply reply;
             reply.stallAfter = true;
             return reply;
         },
         quick, "/", "no usable response: no answer within 300 ms of the request"},
        {"closed without an answer", [](const RawRequest&) { return Reply("", true); }, quick, "/",
         "no usable response: the server closed the connection before answering"},
        {"redirects without end",
         [](const RawRequest&) {
             return Reply(Response("HTTP/1.1 302 Found", "Location: /again\r\n", ""));
         },
         quick, "/", "no usable response: more than 10 redirects"},
        {"body stalls", [](const RawRequest&) { return HeadersThen("partial", false); }, quick, "/",
         "the body did not arrive whole: the body stalled for 300 ms"},
        {"body cut short", [](const RawRequest&) { return HeadersThen("partial", true); }, quick,
         "/", "the body did not arrive whole: transfer closed with 93 bytes remaining to read"},
        {"body past the limit", [](const RawRequest&) { return Ok("0123456789"); },
         HttpGetLimits{300, 60000, 4}, "/",
         "the body did not arrive whole: the body ran past its limit of 4 bytes"},
        {"body trickles past the deadline",
         [](const RawRequest&) {
             RawReply reply = HeadersThen("", false);
             // Undoes the stall `HeadersThen` set. Pieces 50 ms apart stay within the 300 ms stall
             // limit, leaving the 600 ms deadline to end the exchange.
             reply.stallAfter = false;
             reply.trickle = std::chrono::milliseconds(50);
             return reply;
         },
         HttpGetLimits{300, 600, kDefaultBodyLimit}, "/",
         "the body did not arrive whole: the exchange's deadline passed"},
        {"the caller's deadline",
         [](const RawRequest&) {
             RawReply reply;
             reply.stallAfter = true;
             return reply;
         },
         HttpGetLimits{30000, 60000, kDefaultBodyLimit}, "/",
         "no usable response: the caller's deadline for its requests passed", true},
        {"a line break in the target", [](const RawRequest&) { return Ok(); }, quick,
         "/a\r\nX-Forged: 1",
         "refused: a header line or the target holds CR, LF or NUL; nothing was sent"},
    };
    for (const CauseCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared outside the branch so the server outlives the request; each row gets a fresh
        // one.
        std::unique_ptr<RawServer> server;
        int port = 0;
        if (c.answer) {
            server = std::make_unique<RawServer>(c.answer);
            port = server->Port();
        } else {
            port = ClosedPort();
        }
        const std::string url = "http://127.0.0.1:" + std::to_string(port) + c.path;
        const std::vector<std::string> lines = FailuresOf([&] {
            if (c.callersDeadline) {
                // Ends 300 ms from now, well before this row's own limits of 30000 and 60000 ms,
                // so only the caller's deadline can be the cause. It must stay in scope during the
                // call.
                const ExchangeDeadlineScope scope(std::chrono::steady_clock::now() +
                                                  std::chrono::milliseconds(300));
                EXPECT_EQ(HttpGetBytes(url, c.limits), "");
            } else {
                EXPECT_EQ(HttpGetBytes(url, c.limits), "");
            }
        });
        // Fatal on mismatch, because the checks below index `lines[0]`.
        ASSERT_EQ(lines.size(), 1u);
        // Anchoring on " ms: " ties the match to the start of the cause while leaving the varying
        // elapsed time before it unchecked.
        EXPECT_NE(lines[0].find(" ms: " + c.says), std::string::npos) << lines[0];
        // One line, whatever the address held.
        EXPECT_EQ(lines[0].find_first_of("\r\n"), std::string::npos) << lines[0];
    }
}

}  // namespace
}  // namespace velmora::testing
