// Connections and TLS sessions kept from one call to the next: the bytes each routine sends stay
// the same, a connection the server has dropped is replaced without a failure, sessions are
// resumed only under the trust they were made with, and calls on several threads share safely.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/ssl.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "http/http_get.h"
#include "http/inet_request.h"
#include "http/raw_server.h"
#include "http/test_certificates.h"
#include "http/transport.h"
#include "http/web_request.h"

namespace velmora {
namespace {

using testing::RawReply;
using testing::RawRequest;
using testing::RawServer;
using testing::Reply;
using testing::Response;
using testing::TestCertificates;

struct Routine {
    std::string name;
    std::function<std::string(const std::string&)> fetch;
    bool keepsConnection;  // HTTP/1.1; HttpGetBytes asks in HTTP/1.0, where the server closes
};

std::vector<Routine> Routines() {
    return {
        {"WebRequest", [](const std::string& url) { return WebRequest(url); }, true},
        {"InetRequest", [](const std::string& url) { return InetRequest(url); }, true},
        {"HttpGetBytes", [](const std::string& url) { return HttpGetBytes(url); }, false},
    };
}

std::string RoutineName(const ::testing::TestParamInfo<Routine>& info) {
    return info.param.name;
}

// An answer that leaves the connection open unless the request was HTTP/1.0.
RawReply KeepAliveAnswer(const RawRequest& request, std::string_view body) {
    const bool http10 = request.RequestLine().ends_with("HTTP/1.0");
    return Reply(Response("HTTP/1.1 200 OK", http10 ? "Connection: close\r\n" : "", body), http10);
}

class ReuseTest : public ::testing::TestWithParam<Routine> {};

// The request that goes out over a kept connection is byte for byte the one that opened it.
TEST_P(ReuseTest, KeptConnectionCarriesTheSameBytes) {
    const Routine& routine = GetParam();
    RawServer server([](const RawRequest& request) { return KeepAliveAnswer(request, "page"); });
    const std::string url = server.Url("/same?x=1");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(routine.fetch(url), "page") << i;
    }
    const std::vector<RawRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    for (std::size_t i = 1; i < requests.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(requests[i].head, requests[0].head);
        EXPECT_EQ(requests[i].body, requests[0].body);
        EXPECT_EQ(requests[i].connection, routine.keepsConnection ? requests[0].connection
                                                                  : requests[i - 1].connection + 1);
    }
    // Keeping the connection is HTTP/1.1's default: no routine asks for it in a line of its own.
    for (const std::string& line : requests[0].Lines()) {
        EXPECT_NE(line.rfind("Connection:", 0), 0u) << line;
        EXPECT_NE(line.rfind("Keep-Alive:", 0), 0u) << line;
    }
}

// Pages arrive through a receive buffer kept from call to call: a smaller or empty page after a
// larger one, or one behind a redirect, carries nothing of an earlier page.
TEST_P(ReuseTest, SuccessivePagesArriveExactly) {
    const Routine& routine = GetParam();
    RawServer server([](const RawRequest& request) {
        const std::string target = request.RequestLine().substr(4);
        const std::string path = target.substr(0, target.find(' '));
        if (path == "/hop") {
            RawReply reply = KeepAliveAnswer(request, std::string(3000, 'r'));
            reply.bytes =
                Response("HTTP/1.1 302 Found", "Location: /size/7\r\n", std::string(3000, 'r'));
            return reply;
        }
        const std::size_t size = std::stoul(path.substr(6));
        std::string body(size, 'p');
        for (std::size_t i = 0; i < size; i += 97) {
            body[i] = static_cast<char>('a' + i % 26);
        }
        return KeepAliveAnswer(request, body);
    });
    for (const std::size_t size : {200000u, 10u, 150000u, 1u, 4096u}) {
        SCOPED_TRACE(size);
        const std::string page = routine.fetch(server.Url("/size/" + std::to_string(size)));
        ASSERT_EQ(page.size(), size);
        EXPECT_EQ(page.substr(0, 1), "a");
        EXPECT_EQ(page.find_first_not_of("abcdefghijklmnopqrstuvwxyzp"), std::string::npos);
    }
    EXPECT_EQ(routine.fetch(server.Url("/hop")), "apppppp");
}

// A server may drop a kept connection at any time: right after an answer, or on reading the next
// request without answering it (its keep-alive time ran out as the request arrived). Either way
// the call goes through on a new connection and reports nothing amiss.
class DropTest : public ::testing::TestWithParam<Routine> {};

TEST_P(DropTest, DroppedConnectionIsReplaced) {
    const Routine& routine = GetParam();
    struct Drop {
        const char* name;
        bool afterAnswer;  // else: on the next request, unanswered
    };
    for (const Drop drop : {Drop{"after the answer", true}, Drop{"on the next request", false}}) {
        SCOPED_TRACE(drop.name);
        std::atomic<int> served{0};
        RawServer server([&](const RawRequest& request) {
            const int n = served++;
            if (!drop.afterAnswer && n == 1) {
                return Reply("", true);
            }
            RawReply reply = KeepAliveAnswer(request, "page " + std::to_string(n % 2));
            reply.close = reply.close || (drop.afterAnswer && n == 0);
            return reply;
        });
        const std::string url = server.Url("/page");
        EXPECT_EQ(routine.fetch(url), "page 0");
        // Let the closing reach the client first when the server closes right away.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::string status;
        if (routine.name == "WebRequest") {
            WebRequestOptions options;
            options.status = &status;
            EXPECT_EQ(WebRequest(url, options), drop.afterAnswer ? "page 1" : "page 0");
            EXPECT_EQ(status, "200 OK");
        } else {
            EXPECT_EQ(routine.fetch(url), drop.afterAnswer ? "page 1" : "page 0");
        }
        const std::vector<RawRequest> requests = server.Requests();
        ASSERT_GE(requests.size(), 2u);
        EXPECT_NE(requests.back().connection, requests.front().connection);
        EXPECT_EQ(requests.back().head, requests.front().head);
    }
}

// The time-out holds over a kept connection as over a new one: the server answers the first call
// and then holds the second far longer than the one-second limit, so a limit that did not work
// would see the late page.
TEST(ReuseTimeoutTest, StallOnKeptConnectionRunsIntoTheTimeout) {
    std::atomic<int> served{0};
    RawServer server([&](const RawRequest& request) {
        if (served++ == 0) {
            return KeepAliveAnswer(request, "page");
        }
        RawReply reply;
        reply.stallAfter = true;
        reply.stall = std::chrono::seconds(20);
        reply.afterStall = Response("HTTP/1.1 200 OK", "", "late");
        return reply;
    });
    std::string status;
    WebRequestOptions options;
    options.timeoutSeconds = 1;
    options.status = &status;
    ASSERT_EQ(WebRequest(server.Url(), options), "page");
    EXPECT_EQ(WebRequest(server.Url(), options), "");
    EXPECT_EQ(status, "712 \xB7\xFE\xCE\xF1\xC6\xF7\xCE\xB4\xCF\xEC\xD3\xA6!");
    const std::vector<RawRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].connection, requests[0].connection);
}

std::vector<Routine> KeepingRoutines() {
    std::vector<Routine> routines = Routines();
    std::erase_if(routines, [](const Routine& routine) { return !routine.keepsConnection; });
    return routines;
}

// The kept connection stays open after the call, but a program started later does not inherit it.
TEST_P(ReuseTest, KeptConnectionIsClosedOnExec) {
    RawServer server([](const RawRequest& request) { return KeepAliveAnswer(request, "page"); });
    ASSERT_EQ(GetParam().fetch(server.Url("/")), "page");
    int found = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
            peer.sin_family != AF_INET || ntohs(peer.sin_port) != server.Port()) {
            continue;
        }
        ++found;
        EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "descriptor " << fd;
    }
    EXPECT_EQ(found, GetParam().keepsConnection ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Routines, ReuseTest, ::testing::ValuesIn(Routines()), RoutineName);
INSTANTIATE_TEST_SUITE_P(Routines, DropTest, ::testing::ValuesIn(KeepingRoutines()), RoutineName);

// Calls on several threads at once: every page arrives whole, whichever routines the threads mix.
// With only the routines that keep connections, a handful of connections carry all the calls (an
// HTTP/1.0 call may take up a kept connection too, and the server then closes it).
TEST(ReuseConcurrencyTest, ThreadsShareThePoolSafely) {
    struct Mix {
        const char* name;
        int routines;  // call i on thread t uses routine (t + i) % routines
        std::size_t mostConnections;
    };
    for (const Mix mix : {Mix{"all three", 3, 0}, Mix{"keeping connections", 2, 16}}) {
        SCOPED_TRACE(mix.name);
        RawServer server([](const RawRequest& request) {
            const std::string target = request.RequestLine().substr(4);
            return KeepAliveAnswer(request, "page " + target.substr(0, target.find(' ')));
        });
        const std::vector<Routine> routines = Routines();
        constexpr int kThreads = 4;
        constexpr int kEach = 30;
        std::vector<int> good(kThreads, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < kEach; ++i) {
                    const std::string path = "/t" + std::to_string(t) + "/" + std::to_string(i);
                    const Routine& routine =
                        routines[static_cast<std::size_t>((t + i) % mix.routines)];
                    good[static_cast<std::size_t>(t)] +=
                        routine.fetch(server.Url(path)) == "page " + path;
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        for (int t = 0; t < kThreads; ++t) {
            EXPECT_EQ(good[static_cast<std::size_t>(t)], kEach) << "thread " << t;
        }
        const std::vector<RawRequest> requests = server.Requests();
        EXPECT_EQ(requests.size(), static_cast<std::size_t>(kThreads * kEach));
        if (mix.mostConnections > 0) {
            std::set<int> connections;
            for (const RawRequest& request : requests) {
                connections.insert(request.connection);
            }
            EXPECT_LE(connections.size(), mix.mostConnections);
        }
    }
}

// TLS sessions: a server counting full and resumed handshakes, with a certificate from the test
// CA, which also stands in a second file of its own.
class SessionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_certificates = std::make_unique<TestCertificates>();
        std::filesystem::copy_file(Path("ca.pem"), Path("ca-copy.pem"));
    }
    static void TearDownTestSuite() { s_certificates.reset(); }
    void TearDown() override { SetExtraCaFile(""); }

    static std::string Path(const char* name) { return s_certificates->Path(name); }
    static inline std::unique_ptr<TestCertificates> s_certificates;
};

std::atomic<int> g_fullHandshakes{0};
std::atomic<int> g_resumedHandshakes{0};

void CountHandshake(const SSL* ssl, int where, int) {
    if ((where & SSL_CB_HANDSHAKE_DONE) != 0) {
        (SSL_session_reused(ssl) != 0 ? g_resumedHandshakes : g_fullHandshakes)++;
    }
}

// One connection per answer, so every call needs a handshake of its own.
class CountingTlsServer {
public:
    explicit CountingTlsServer(const std::string& cert, const std::string& key)
        : m_server([cert, key](SSL_CTX& context) {
              SSL_CTX_set_info_callback(&context, CountHandshake);
              return SSL_CTX_use_certificate_chain_file(&context, cert.c_str()) == 1 &&
                     SSL_CTX_use_PrivateKey_file(&context, key.c_str(), SSL_FILETYPE_PEM) == 1;
          }) {
        m_server.set_keep_alive_max_count(1);
        m_server.Get("/secure", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("secret page", "text/plain");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~CountingTlsServer() {
        m_server.stop();
        m_thread.join();
    }
    std::string Url() const { return "https://127.0.0.1:" + std::to_string(m_port) + "/secure"; }

private:
    httplib::SSLServer m_server;
    int m_port = 0;
    std::thread m_thread;
};

TEST_F(SessionTest, LaterCallsResumeTheSession) {
    CountingTlsServer server(Path("server.pem"), Path("server.key"));
    SetExtraCaFile(Path("ca.pem"));
    g_fullHandshakes = 0;
    g_resumedHandshakes = 0;
    for (const Routine& routine : Routines()) {
        SCOPED_TRACE(routine.name);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(routine.fetch(server.Url()), "secret page");
        }
    }
    EXPECT_EQ(g_fullHandshakes, 1);
    EXPECT_EQ(g_resumedHandshakes, 5);
}

// A session made under one trust is never resumed under another: with the CA gone the call
// fails as a first call would, and under a different CA file the server is verified afresh.
TEST_F(SessionTest, SessionIsNotResumedUnderOtherTrust) {
    CountingTlsServer server(Path("server.pem"), Path("server.key"));
    SetExtraCaFile(Path("ca.pem"));
    ASSERT_EQ(WebRequest(server.Url()), "secret page");
    g_fullHandshakes = 0;
    g_resumedHandshakes = 0;
    SetExtraCaFile("");
    for (const Routine& routine : Routines()) {
        SCOPED_TRACE(routine.name);
        EXPECT_EQ(routine.fetch(server.Url()), "");
    }
    EXPECT_EQ(g_resumedHandshakes, 0);
    SetExtraCaFile(Path("ca-copy.pem"));
    EXPECT_EQ(InetRequest(server.Url()), "secret page");
    EXPECT_EQ(g_fullHandshakes, 1);
    EXPECT_EQ(g_resumedHandshakes, 0);
}

}  // namespace
}  // namespace velmora
