// The three request routines against servers that stall, trickle, flood or break off: every
// limit holds on time, part of an answer never passes for a whole one, and no request line or
// header line goes out with a line break inside it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "http/http_get.h"
#include "http/inet_request.h"
#include "http/raw_server.h"
#include "http/transport.h"
#include "http/web_request.h"
#include "text/encoding.h"

namespace velmora::testing {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Status texts come back in the ANSI code page, while the literals here are UTF-8; a direct
// comparison of the Chinese texts would fail.
std::string Status(const char* utf8) {
    return Utf8TextToAnsi(utf8);
}

// A socket that listens but never accepts: the kernel takes the connection and as much data as
// its buffers hold, and then nothing moves in either direction.
class Unaccepted {
public:
    // After listen the kernel completes handshakes by itself, so a client connects successfully
    // and then waits for an answer that no one will write.
    Unaccepted() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // A small window, so a request body stops moving at once rather than after the buffers
        // have grown.
        const int window = 4096;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
        // Zeroed, so the port is 0 and bind picks a free one; getsockname below finds out which.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_fd, 16);
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        // The address holds the port in network byte order.
        m_port = ntohs(address.sin_port);
    }
    // Connections still waiting in the queue end with the socket, so the object must outlive the
    // call under test.
    ~Unaccepted() { ::close(m_fd); }
    // A copy would close the same descriptor a second time, perhaps after the number had been
    // given to another socket.
    Unaccepted(const Unaccepted&) = delete;
    Unaccepted& operator=(const Unaccepted&) = delete;
    std::string Url(std::string_view path = "/") const {
        return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

// Selects the request function in Call, so that one test body can put the same server in front of
// all three.
enum class Routine { kWeb, kGet, kInet };

const char* NameOf(Routine routine) {
    switch (routine) {
        case Routine::kWeb:
            return "WebRequest";
        case Routine::kGet:
            return "HttpGetBytes";
        case Routine::kInet:
            return "InetRequest";
    }
    return "";
}

// The settings the three routines have in common, in one form. Call translates them into each
// routine's own options; HttpGetBytes has no use for method and body, and they are ignored there.
struct Limits {
    int stageMs = 30000;  // WebRequest takes whole seconds
    int deadlineMs = 60000;
    std::size_t maxBodyBytes = kDefaultBodyLimit;
    int method = 0;
    std::string body;
};

// What one call gave back and how long it took. The "untouched" texts are marks: a routine that
// writes an empty string can be told from one that never wrote at all.
struct Outcome {
    std::string body;
    std::string status = "untouched";  // WebRequest only
    std::string bytes = "untouched";   // WebRequest's responseBytes
    long long ms = 0;
};

Outcome Call(Routine routine, const std::string& url, const Limits& limits) {
    Outcome out;
    // A steady clock, since a change of the system time during the call would spoil the
    // measurement.
    const auto start = Clock::now();
    switch (routine) {
        case Routine::kWeb: {
            WebRequestOptions options;
            // Integer division: 1000 gives 1 second, but 300 would give 0. Tests therefore use a
            // stage of at least 1000 ms for WebRequest.
            options.timeoutSeconds = limits.stageMs / 1000;
            options.deadlineMs = limits.deadlineMs;
            options.maxBodyBytes = limits.maxBodyBytes;
            options.method = limits.method;
            options.body = limits.body;
            options.status = &out.status;
            options.responseBytes = &out.bytes;
            out.body = WebRequest(url, options);
            break;
        }
        // Sends a plain GET, so method and body are not passed on.
        case Routine::kGet: {
            HttpGetLimits options;
            options.stageTimeoutMs = limits.stageMs;
            options.deadlineMs = limits.deadlineMs;
            options.maxBodyBytes = limits.maxBodyBytes;
            out.body = HttpGetBytes(url, options);
            break;
        }
        case Routine::kInet: {
            InetRequestOptions options;
            options.stageTimeoutMs = limits.stageMs;
            options.deadlineMs = limits.deadlineMs;
            options.maxBodyBytes = limits.maxBodyBytes;
            options.method = limits.method;
            options.body = limits.body;
            out.body = InetRequest(url, options);
            break;
        }
    }
    // Measured round the whole call, including the set-up of the options and the connection; part
    // milliseconds are cut off.
    out.ms = std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
    return out;
}

// How late a limit may fire, as seen from the call, on a shared, busy machine: the limit itself
// holds to a few milliseconds, but a request body takes its time to fill the socket buffers
// before its pause begins. A check that only ran on curl's once-a-second progress calls is late
// by up to a whole second: 700 ms and more past a 300 ms limit.
constexpr long long kSlackMs = 400;

// With no bytes set, the client gets a connection and then nothing, neither an answer nor an end.
RawReply Silent() {
    RawReply reply;
    reply.stallAfter = true;  // until the server stops
    return reply;
}

// Announces 100 bytes and sends 7, then keeps the connection open. The client must give up on the
// pause, as no end of connection tells it that the rest will not come.
RawReply HeadersThenSilent() {
    RawReply reply = Silent();
    reply.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial";
    return reply;
}

// One way of getting stuck for one routine. The address is made by a function so that a fresh
// server exists for each run of the case.
struct StageCase {
    std::string name;
    Routine routine;
    int stageMs;
    // Makes the address; the server lives in `keep` for the length of the call.
    std::function<std::string(std::vector<std::shared_ptr<void>>& keep)> address;
    int method = 0;
    std::string body;
};

// Starts a server that gives the same reply to every request and ties its life to keep.
// shared_ptr<void> still destroys the object as its real type, so servers and bare sockets can
// share one list. With https only the scheme of the address changes; a server that stays silent
// then leaves the TLS handshake hanging.
std::string ServeWith(std::vector<std::shared_ptr<void>>& keep, RawReply (*reply)(),
                      bool https = false) {
    auto server = std::make_shared<RawServer>([reply](const RawRequest&) { return reply(); });
    keep.push_back(server);
    return (https ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(server->Port()) +
           "/";
}

// Has the signature of StageCase::address, so the table can name it directly.
std::string NeverAccepted(std::vector<std::shared_ptr<void>>& keep) {
    auto socket = std::make_shared<Unaccepted>();
    keep.push_back(socket);
    return socket->Url();
}

std::vector<StageCase> StageCases() {
    std::vector<StageCase> cases;
    // More than the sending socket's buffer takes in (4 MiB at most) while the window is shut.
    const std::string bigBody(6u << 20, 'b');
    for (Routine routine : {Routine::kWeb, Routine::kGet, Routine::kInet}) {
        // The shortest stage each routine can be given: whole seconds for WebRequest, 300 ms for
        // the others.
        const int stage = routine == Routine::kWeb ? 1000 : 300;
        cases.push_back({"answer never comes", routine, stage,
                         [](auto& keep) { return ServeWith(keep, Silent); }, 0, ""});
        cases.push_back({"connection never taken up", routine, stage, NeverAccepted, 0, ""});
        cases.push_back({"body stops after the headers", routine, stage,
                         [](auto& keep) { return ServeWith(keep, HeadersThenSilent); }, 0, ""});
        cases.push_back({"TLS handshake never answered", routine, stage,
                         [](auto& keep) { return ServeWith(keep, Silent, true); }, 0, ""});
        // HttpGetBytes cannot send a body. That makes four cases for it and five for each of the
        // others, 14 in all; one round waits about 7.7 seconds in total.
        if (routine != Routine::kGet) {
            cases.push_back({"request body never read", routine, stage, NeverAccepted, 1, bigBody});
        }
    }
    return cases;
}

TEST(ExchangeLimitsTest, EveryStageGivesUpWhenItsTimeOutEnds) {
    // Each case twice: a late check fires on time now and then by luck.
    for (int round = 0; round < 2; ++round) {
        for (const StageCase& c : StageCases()) {
            SCOPED_TRACE(std::string(NameOf(c.routine)) + ": " + c.name);
            // Declared before the call and destroyed after the checks: if the server went away
            // earlier, the connection would end and the call would return before its limit.
            std::vector<std::shared_ptr<void>> keep;
            const std::string url = c.address(keep);
            Limits limits;
            // The overall deadline stays at its 60 seconds, so only the stage time-out can end the
            // call in time.
            limits.stageMs = c.stageMs;
            limits.method = c.method;
            limits.body = c.body;
            const Outcome out = Call(c.routine, url, limits);
            EXPECT_EQ(out.body, "");
            // The lower bound shows that the call really waited and did not fail at once for
            // another reason; 20 ms are allowed for rounding. A 300 ms stage must end between 280
            // and 700 ms.
            EXPECT_GE(out.ms, c.stageMs - 20);
            EXPECT_LE(out.ms, c.stageMs + kSlackMs);
        }
    }
}

TEST(ExchangeLimitsTest, TricklingBodyEndsAtTheDeadline) {
    // One byte every 100 ms keeps every pause far below the stage time-out; only the deadline
    // ends the exchange.
    RawServer server([](const RawRequest&) {
        RawReply reply;
        reply.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n";
        // At this pace the 1000 bytes would take 100 seconds, and about a dozen arrive before the
        // deadline of 1200 ms.
        reply.trickle = milliseconds(100);
        return reply;
    });
    for (Routine routine : {Routine::kWeb, Routine::kGet, Routine::kInet}) {
        SCOPED_TRACE(NameOf(routine));
        Limits limits;
        // Longer than the deadline, so that even a stage time-out counted from the start of the
        // call could not end it first.
        limits.stageMs = 2000;
        limits.deadlineMs = 1200;
        const Outcome out = Call(routine, server.Url(), limits);
        EXPECT_EQ(out.body, "");
        EXPECT_GE(out.ms, 1200 - 20);
        EXPECT_LE(out.ms, 1200 + kSlackMs);
        if (routine == Routine::kWeb) {
            EXPECT_EQ(out.status, Status("713 读取数据失败!"));
            // The bytes that did arrive are not handed over: the output variable must not be
            // written on a failure.
            EXPECT_EQ(out.bytes, "untouched");
        }
    }
}

TEST(ExchangeLimitsTest, WebRequestDeadlineDefaultsToThreeStages) {
    // Pauses of 300 ms never reach the one-second stage; three stages end it.
    RawServer server([](const RawRequest&) {
        RawReply reply;
        reply.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n";
        reply.trickle = milliseconds(300);
        return reply;
    });
    Limits limits;
    limits.stageMs = 1000;
    // Zero means no deadline of its own, and WebRequest takes three times the stage instead: 3 x 1
    // second, far less than the 300 seconds the full body would need.
    limits.deadlineMs = 0;
    const Outcome out = Call(Routine::kWeb, server.Url(), limits);
    EXPECT_EQ(out.body, "");
    EXPECT_EQ(out.status, Status("713 读取数据失败!"));
    EXPECT_GE(out.ms, 3000 - 20);
    EXPECT_LE(out.ms, 3000 + kSlackMs);
}

TEST(ExchangeLimitsTest, DeadlineScopeBoundsEveryExchangeOfItsThread) {
    RawServer server([](const RawRequest&) {
        RawReply reply;
        reply.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n";
        reply.trickle = milliseconds(100);
        return reply;
    });
    const auto start = Clock::now();
    {
        // Applies to exchanges made on this thread while the object lives. The calls below pass no
        // limits, so it is this scope that has to end them.
        ExchangeDeadlineScope scope(start + milliseconds(800));
        {
            // An inner scope cannot push the outer deadline back.
            ExchangeDeadlineScope later(start + std::chrono::seconds(30));
            // The inner scope allows 30 seconds, but the earlier of the two deadlines counts, so
            // this must still end about 800 ms after start.
            EXPECT_EQ(HttpGetBytes(server.Url()), "");
        }
        const auto ms = std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
        EXPECT_GE(ms, 800 - 20);
        EXPECT_LE(ms, 800 + kSlackMs);
        // Past the deadline nothing is even sent.
        const std::size_t seen = server.Requests().size();
        EXPECT_EQ(InetRequest(server.Url()), "");
        EXPECT_EQ(WebRequest(server.Url()), "");
        // An unchanged count shows that the two calls were refused before sending, not cut off
        // after it.
        EXPECT_EQ(server.Requests().size(), seen);
    }
    // Both scopes have ended, so the thread must be without a deadline again; one left behind
    // would make later requests on it fail.
    EXPECT_FALSE(ExchangeDeadlineScope::Current().has_value());
}

// One framing of the answer. The head leaves out the empty line, because the server adds
// Content-Length where it is needed and then closes the block itself.
struct BodyCase {
    std::string name;
    std::string head;  // status line and header lines, up to the empty line
    bool chunked = false;
};

// Cuts the body into chunks of 4096 bytes, each behind its size in hex: a full one starts with
// "1000", and 65537 bytes make 16 full chunks and one of size "1". The chunk of size 0 ends the
// body, so an empty body consists of that alone.
std::string Chunked(const std::string& body) {
    std::string out;
    for (std::size_t at = 0; at < body.size(); at += 4096) {
        const std::string piece = body.substr(at, 4096);
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        out += size + piece + "\r\n";
    }
    return out + "0\r\n\r\n";
}

TEST(ExchangeLimitsTest, BodyLimitLetsTheLimitThroughAndNotOneByteMore) {
    constexpr std::size_t kLimit = 64 * 1024;
    const std::vector<BodyCase> framings = {
        {"with a length", "HTTP/1.1 200 OK\r\n"},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n", true},
        {"until the connection ends", "HTTP/1.0 200 OK\r\n"},
    };
    for (const BodyCase& framing : framings) {
        // 65536 bytes must pass and 65537 must not, which catches a limit that is off by one in
        // either direction.
        for (const std::size_t size : {kLimit, kLimit + 1}) {
            const std::string body(size, 'p');
            // The lambda refers to body, size and framing, so they are declared before the server
            // and outlive it.
            RawServer server([&](const RawRequest&) {
                std::string bytes = framing.head;
                // Exactly one framing applies to each row. Chunked bodies and those that run to
                // the end of the connection give no total in advance, so there the limit has to be
                // kept by counting what arrives.
                if (framing.chunked) {
                    bytes += "\r\n" + Chunked(body);
                } else if (framing.head.rfind("HTTP/1.1", 0) == 0) {
                    bytes += "Content-Length: " + std::to_string(size) + "\r\n\r\n" + body;
                } else {
                    bytes += "\r\n" + body;
                }
                return Reply(bytes, true);
            });
            for (Routine routine : {Routine::kWeb, Routine::kGet, Routine::kInet}) {
                SCOPED_TRACE(std::string(NameOf(routine)) + ", " + framing.name + ", " +
                             std::to_string(size) + " bytes");
                Limits limits;
                limits.maxBodyBytes = kLimit;
                const Outcome out = Call(routine, server.Url(), limits);
                if (size <= kLimit) {
                    EXPECT_EQ(out.body, body);
                } else {
                    // Past the limit the result is empty, not the first 65536 bytes; a shortened
                    // body could pass for a whole one.
                    EXPECT_EQ(out.body, "");
                    if (routine == Routine::kWeb) {
                        EXPECT_EQ(out.status, Status("713 读取数据失败!"));
                    }
                }
            }
        }
    }
}

TEST(ExchangeLimitsTest, EndlessOrHugeBodiesFailWithoutWaitingForTheTimeOut) {
    RawServer endless([](const RawRequest&) {
        RawReply reply;
        reply.bytes = "HTTP/1.0 200 OK\r\n\r\n";
        reply.endless = true;
        return reply;
    });
    // Announces 2 GB and sends none of it: refused on the announcement alone.
    RawServer announced([](const RawRequest&) {
        RawReply reply = Silent();
        // 2147483648 is 2 to the power of 31, one more than a signed 32-bit number can hold, so
        // the length must be read into a wider type to be compared with the limit.
        reply.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 2147483648\r\n\r\n";
        return reply;
    });
    for (const RawServer* server : {&endless, &announced}) {
        for (Routine routine : {Routine::kWeb, Routine::kGet, Routine::kInet}) {
            SCOPED_TRACE(std::string(NameOf(routine)) +
                         (server == &endless ? ", endless" : ", announced"));
            Limits limits;
            // Both time limits lie above the 4000 ms allowed below, so a call that returns in time
            // was ended by the body limit of 1 MiB.
            limits.stageMs = 5000;
            limits.deadlineMs = 10000;
            limits.maxBodyBytes = 1u << 20;
            const Outcome out = Call(routine, server->Url(), limits);
            EXPECT_EQ(out.body, "");
            EXPECT_LT(out.ms, 4000);
            if (routine == Routine::kWeb) {
                EXPECT_EQ(out.status, Status("713 读取数据失败!"));
            }
        }
    }
}

TEST(ExchangeLimitsTest, HeadIgnoresTheAnnouncedLength) {
    RawServer server([](const RawRequest&) {
        return Reply("HTTP/1.1 200 OK\r\nContent-Length: 2147483648\r\n\r\n");
    });
    std::string status;
    WebRequestOptions options;
    // Method 2 is HEAD. Its answer carries the length a GET would have and no body, so neither the
    // limit of 1024 bytes nor the missing 2 GB may turn it into a failure.
    options.method = 2;
    options.status = &status;
    options.maxBodyBytes = 1024;
    EXPECT_EQ(WebRequest(server.Url(), options), "");
    EXPECT_EQ(status, "200 OK");
}

TEST(ExchangeLimitsTest, BodyCutShortIsAFailureNotAShorterPage) {
    // Three bodies that break off in different places: 7 of 100 bytes; a second chunk whose size
    // 10 is hex for 16 but which has 3; and complete chunks without the closing one of size 0. The
    // last can be detected only by the missing end mark.
    const std::vector<std::pair<std::string, std::string>> cuts = {
        {"shorter than its length", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial"},
        {"chunk cut off",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n7\r\npartial\r\n"
         "10\r\nabc"},
        {"last chunk missing",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n7\r\npartial\r\n"},
    };
    for (const auto& [name, bytes] : cuts) {
        // The server closes after these bytes, so the client sees an orderly end of the connection
        // in the middle of the answer.
        RawServer server([&bytes](const RawRequest&) { return Reply(bytes, true); });
        for (Routine routine : {Routine::kWeb, Routine::kGet, Routine::kInet}) {
            SCOPED_TRACE(std::string(NameOf(routine)) + ", " + name);
            Limits limits;
            // Above the 4000 ms checked below, so a call that merely waited for its time-out would
            // fail the test.
            limits.stageMs = 5000;
            const Outcome out = Call(routine, server.Url(), limits);
            EXPECT_EQ(out.body, "");
            EXPECT_LT(out.ms, 4000);  // the end of the connection tells, not a time-out
            if (routine == Routine::kWeb) {
                EXPECT_EQ(out.status, Status("713 读取数据失败!"));
                // responseBytes stays as it was, so the part that arrived cannot be mistaken for a
                // page there either.
                EXPECT_EQ(out.bytes, "untouched");
            }
        }
    }
}

// The call takes the server as an argument because the address, and with it the place of the line
// break, is put together only when the case runs.
struct InjectionCase {
    std::string name;
    std::function<std::string(const RawServer&)> call;
};

TEST(ExchangeLimitsTest, LineBreaksNeverReachTheWire) {
    RawServer server([](const RawRequest&) { return Ok("page"); });
    std::string status;
    // Writes into the status variable of the test, which the loop below clears and then checks.
    auto web = [&status](const std::string& url, const std::string& headers) {
        WebRequestOptions options;
        options.headers = headers;
        options.status = &status;
        return WebRequest(url, options);
    };
    const std::vector<InjectionCase> cases = {
        {"WebRequest, CR inside a header line",
         [&](const RawServer& s) { return web(s.Url(), "X-A: 1\rX-B: 2"); }},
        {"WebRequest, LF inside a header line",
         [&](const RawServer& s) { return web(s.Url(), "X-A: 1\n\nGET /second HTTP/1.1"); }},
        {"WebRequest, NUL inside a header line",
         [&](const RawServer& s) { return web(s.Url(), std::string("X-A: 1\0X-B: 2", 13)); }},
        {"WebRequest, CR LF in the target",
         [&](const RawServer& s) { return web(s.Url("/a\r\nX-B: 2"), ""); }},
        // The address becomes the default Referer line.
        {"InetRequest, CR LF in the address",
         [](const RawServer& s) { return InetRequest(s.Url("/a?vid=1\r\nX-B: 2")); }},
        {"InetRequest, LF LF in the address",
         [](const RawServer& s) { return InetRequest(s.Url("/a?vid=1\n\nGET /b HTTP/1.1")); }},
        {"InetRequest, CR LF in a header line",
         [](const RawServer& s) {
             std::string headers = "Referer: x\r\nX-A: 1\rX-B: 2";
             InetRequestOptions options;
             options.headers = &headers;
             // Normalising rewrites the block line by line; turned off, the lone CR reaches the
             // check just as the caller wrote it.
             options.normaliseHeaders = false;
             return InetRequest(s.Url(), options);
         }},
        {"HttpGetBytes, LF in the target",
         [](const RawServer& s) { return HttpGetBytes(s.Url("/a\nX-B: 2")); }},
    };
    for (const InjectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so that a message from an earlier case cannot satisfy the check below.
        status.clear();
        const std::size_t seen = server.Requests().size();
        EXPECT_EQ(c.call(server), "");
        // An empty result is not enough, since a failed exchange gives that too. The unchanged
        // count shows that nothing went out, not even the part before the line break.
        EXPECT_EQ(server.Requests().size(), seen);
        // The name decides whether the status is checked, so a new WebRequest case must start with
        // that word.
        if (c.name.rfind("WebRequest", 0) == 0) {
            EXPECT_EQ(status, Status("710 设置协议头失败!"));
        }
    }
    // The same server answers an ordinary request: nothing above was refused for another reason.
    EXPECT_EQ(web(server.Url("/a"), "X-A: 1"), "page");
    // The request line arrives exactly as asked, so the same lambda and server do work once the
    // line break is gone.
    EXPECT_EQ(server.LastRequest().RequestLine(), "GET /a HTTP/1.1");
}

}  // namespace
}  // namespace velmora::testing
