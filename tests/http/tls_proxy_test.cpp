// HTTPS with a test CA, server and proxy credentials, a forward proxy, and many exchanges in a
// row, against loopback servers.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http/http_get.h"
#include "http/inet_request.h"
#include "http/raw_server.h"
#include "http/test_certificates.h"
#include "http/transport.h"
#include "http/trust_store.h"
#include "http/web_request.h"
#include "text/encoding.h"

namespace velmora {
namespace {

using testing::Ok;
using testing::RawReply;
using testing::RawRequest;
using testing::RawServer;
using testing::Reply;
using testing::Response;
using testing::TestCertificates;

// Runs a cpp-httplib server on a free loopback port for the life of the object.
template <typename ServerType>
class RunningServer {
public:
    template <typename... Args>
    explicit RunningServer(Args&&... args) : m_server(std::forward<Args>(args)...) {}
    ~RunningServer() { Stop(); }

    ServerType& Server() { return m_server; }
    void Start() {
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void Stop() {
        m_server.stop();
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    int Port() const { return m_port; }

private:
    ServerType m_server;
    int m_port = 0;
    std::thread m_thread;
};

std::vector<std::string> ServerUnreachable() {
    return {Utf8BytesToAnsi("711 发送请求失败!"), Utf8BytesToAnsi("712 服务器未响应!")};
}

// The test CA and the server certificate for 127.0.0.1 it signed, made fresh for the suite.
class TlsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_certificates = std::make_unique<TestCertificates>(); }
    static void TearDownTestSuite() { s_certificates.reset(); }
    void TearDown() override { SetExtraCaFile(""); }

    static std::string Path(const char* name) { return s_certificates->Path(name); }
    static inline std::unique_ptr<TestCertificates> s_certificates;
};

TEST_F(TlsTest, TrustedThroughTheExtraCaFileOnly) {
    RunningServer<httplib::SSLServer> server(Path("server.pem").c_str(),
                                             Path("server.key").c_str());
    ASSERT_TRUE(server.Server().is_valid());
    server.Server().Get("/secure", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("secret page", "text/plain");
    });
    server.Server().Get("/hop", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("/secure");
    });
    server.Start();
    const std::string url = "https://127.0.0.1:" + std::to_string(server.Port());

    SetExtraCaFile(Path("ca.pem"));
    std::string status;
    WebRequestOptions options;
    options.status = &status;
    EXPECT_EQ(WebRequest(url + "/secure", options), "secret page");
    EXPECT_EQ(status, "200 OK");
    EXPECT_EQ(WebRequest(url + "/hop"), "secret page");
    EXPECT_EQ(InetRequest(url + "/secure"), "secret page");
    EXPECT_EQ(HttpGetBytes(url + "/secure"), "secret page");

    for (const std::string& caFile : {std::string(), Path("missing.pem"), Path("server.key")}) {
        SCOPED_TRACE(caFile);
        SetExtraCaFile(caFile);
        status.clear();
        EXPECT_EQ(WebRequest(url + "/secure", options), "");
        const std::vector<std::string> expected = ServerUnreachable();
        EXPECT_NE(std::find(expected.begin(), expected.end(), status), expected.end()) << status;
        EXPECT_EQ(InetRequest(url + "/secure"), "");
        EXPECT_EQ(HttpGetBytes(url + "/secure"), "");
    }
}

// The trusted store is built once and shared, so a CA file that changes between exchanges must
// still be read as it is now: a page is trusted exactly while the file holds its CA.
TEST_F(TlsTest, FollowsTheExtraCaFileAsItChanges) {
    RunningServer<httplib::SSLServer> server(Path("server.pem").c_str(),
                                             Path("server.key").c_str());
    server.Server().Get("/secure", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("secret page", "text/plain");
    });
    server.Start();
    const std::string url = "https://127.0.0.1:" + std::to_string(server.Port()) + "/secure";
    const std::string changing = Path("changing.pem");
    SetExtraCaFile(changing);
    struct Step {
        const char* contentFrom;  // nullptr: the file is removed
        const char* expected;
    };
    const std::vector<Step> steps = {
        {"server.key", ""},        {"ca.pem", "secret page"}, {nullptr, ""},
        {"ca.pem", "secret page"}, {"server.key", ""},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        std::error_code ignored;
        std::filesystem::remove(changing, ignored);
        if (steps[i].contentFrom != nullptr) {
            std::filesystem::copy_file(Path(steps[i].contentFrom), changing);
        }
        EXPECT_EQ(HttpGetBytes(url), steps[i].expected);
        EXPECT_EQ(WebRequest(url), steps[i].expected);
    }
}

// Exchanges on several threads at once share the store, the first ones while it is being built.
TEST_F(TlsTest, ParallelExchangesShareTheStore) {
    RunningServer<httplib::SSLServer> server(Path("server.pem").c_str(),
                                             Path("server.key").c_str());
    server.Server().Get("/secure", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("secret page", "text/plain");
    });
    server.Start();
    const std::string url = "https://127.0.0.1:" + std::to_string(server.Port()) + "/secure";
    // A copy under a name of its own, so no store built by an earlier test can serve it.
    const std::string caFile = Path("parallel-ca.pem");
    std::filesystem::copy_file(Path("ca.pem"), caFile,
                               std::filesystem::copy_options::overwrite_existing);
    SetExtraCaFile(caFile);
    constexpr int kThreads = 4;
    constexpr int kEach = 5;
    std::vector<int> good(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                good[static_cast<std::size_t>(t)] += InetRequest(url) == "secret page";
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(good[static_cast<std::size_t>(t)], kEach) << "thread " << t;
    }
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The first certificate of the system's bundle, or empty when there is none.
std::string FirstSystemCertificate() {
    for (const char* bundle :
         {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt"}) {
        const std::string text = ReadFile(bundle);
        const std::size_t begin = text.find("-----BEGIN CERTIFICATE-----");
        const std::string endMark = "-----END CERTIFICATE-----";
        const std::size_t end = text.find(endMark, begin);
        if (begin != std::string::npos && end != std::string::npos) {
            return text.substr(begin, end + endMark.size() - begin) + "\n";
        }
    }
    return {};
}

// The shared store holds the system's CAs whatever the extra file, and the extra file's CA only
// while it is set; a server certificate is accepted only through a CA that signed it.
TEST_F(TlsTest, StoreHoldsTheSystemCasAndTheExtraFile) {
    const std::string system = FirstSystemCertificate();
    const std::string testCa = ReadFile(Path("ca.pem"));
    const std::string server = ReadFile(Path("server.pem"));
    ASSERT_FALSE(testCa.empty());
    ASSERT_FALSE(server.empty());
    struct Case {
        std::string extraCaFile;
        bool system;
        bool testCa;
    };
    const std::vector<Case> cases = {
        {"", true, false},
        {Path("ca.pem"), true, true},
        {Path("missing.pem"), true, false},
        {Path("server.key"), true, false},
        {Path("server.pem"), true, false},  // a leaf in the file trusts only itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extraCaFile);
        if (!system.empty()) {
            EXPECT_EQ(detail::StoreAccepts(c.extraCaFile, system), c.system);
        }
        EXPECT_EQ(detail::StoreAccepts(c.extraCaFile, testCa), c.testCa);
        if (c.extraCaFile != Path("server.pem")) {
            EXPECT_EQ(detail::StoreAccepts(c.extraCaFile, server), c.testCa);
        }
    }
    EXPECT_FALSE(detail::StoreAccepts("", "not a certificate"));
}

// Writes `bytes` over the file in place (same inode) and gives it the times `times` back, as
// `cp -p`, `rsync -a` and `tar x` leave a file they replace.
void ReplaceKeepingTimes(const std::string& path, const std::string& bytes,
                         const timespec (&times)[2]) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ASSERT_EQ(::futimens(fd, times), 0);
    ::close(fd);
}

// The trusted store follows what the CA file holds, not only the state the file system shows: a
// CA file replaced by another of the same size, with its inode and modification time kept, takes
// its trust with it at once.
TEST_F(TlsTest, CaFileReplacedWithItsTimesKeptChangesTrustAtOnce) {
    RunningServer<httplib::SSLServer> server(Path("server.pem").c_str(),
                                             Path("server.key").c_str());
    server.Server().Get("/secure", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("secret page", "text/plain");
    });
    server.Start();
    const std::string url = "https://127.0.0.1:" + std::to_string(server.Port()) + "/secure";
    // Two CA files of one size: the shorter gets a line before its certificate, which PEM skips.
    std::string trusted = ReadFile(Path("ca.pem"));
    std::string other = ReadFile(Path("other-ca.pem"));
    ASSERT_FALSE(trusted.empty());
    ASSERT_FALSE(other.empty());
    std::string& shorter = trusted.size() < other.size() ? trusted : other;
    const std::size_t missing = std::max(trusted.size(), other.size()) - shorter.size();
    if (missing > 0) {
        shorter = std::string(missing - 1, '#') + "\n" + shorter;
    }
    ASSERT_EQ(trusted.size(), other.size());

    const std::string caFile = Path("swapped-ca.pem");
    { std::ofstream(caFile, std::ios::binary) << trusted; }
    struct stat first {};
    ASSERT_EQ(::stat(caFile.c_str(), &first), 0);
    const timespec times[2] = {first.st_atim, first.st_mtim};
    SetExtraCaFile(caFile);
    ASSERT_EQ(HttpGetBytes(url), "secret page");

    struct Step {
        const std::string* bytes;
        const char* expected;
    };
    const std::vector<Step> steps = {{&other, ""}, {&trusted, "secret page"}, {&other, ""}};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        ReplaceKeepingTimes(caFile, *steps[i].bytes, times);
        struct stat now {};
        ASSERT_EQ(::stat(caFile.c_str(), &now), 0);
        // What the file system shows is what it showed before, apart from the change time.
        ASSERT_EQ(now.st_ino, first.st_ino);
        ASSERT_EQ(now.st_size, first.st_size);
        ASSERT_EQ(now.st_mtim.tv_sec, first.st_mtim.tv_sec);
        ASSERT_EQ(now.st_mtim.tv_nsec, first.st_mtim.tv_nsec);
        EXPECT_EQ(HttpGetBytes(url), steps[i].expected);
        EXPECT_EQ(WebRequest(url), steps[i].expected);
        EXPECT_EQ(InetRequest(url), steps[i].expected);
    }
}

// `node alpn_server.js` on a free port, ended when the object goes.
class AlpnServer {
public:
    AlpnServer(const std::string& cert, const std::string& key) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::string node = "node";
        std::string script = std::string(VELMORA_SOURCE_DIR) + "/tests/http/alpn_server.js";
        std::string certArg = cert;
        std::string keyArg = key;
        char* const argv[] = {node.data(), script.data(), certArg.data(), keyArg.data(), nullptr};
        m_spawned = ::posix_spawnp(&m_pid, "node", &actions, nullptr, argv, environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // The port, on a line of its own, once the server listens.
        std::string line;
        pollfd wait{out[0], POLLIN, 0};
        char c = 0;
        while (m_spawned && ::poll(&wait, 1, 10000) == 1 && ::read(out[0], &c, 1) == 1 &&
               c != '\n') {
            line += c;
        }
        ::close(out[0]);
        m_port = std::atoi(line.c_str());
    }
    ~AlpnServer() {
        if (m_spawned) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    AlpnServer(const AlpnServer&) = delete;
    AlpnServer& operator=(const AlpnServer&) = delete;

    bool Spawned() const { return m_spawned; }
    int Port() const { return m_port; }

private:
    pid_t m_pid = -1;
    bool m_spawned = false;
    int m_port = 0;
};

// Whether a TLS handshake that offers the one protocol `protocol` gets through.
bool HandshakeOfferingOnly(int port, const std::string& protocol) {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL* ssl = context != nullptr ? SSL_new(context) : nullptr;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string offer = std::string(1, static_cast<char>(protocol.size())) + protocol;
    bool through = false;
    if (ssl != nullptr && fd >= 0 &&
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        SSL_set_alpn_protos(ssl, reinterpret_cast<const unsigned char*>(offer.data()),
                            static_cast<unsigned>(offer.size())) == 0 &&
        SSL_set_fd(ssl, fd) == 1) {
        through = SSL_connect(ssl) == 1;
    }
    SSL_free(ssl);
    SSL_CTX_free(context);
    if (fd >= 0) {
        ::close(fd);
    }
    return through;
}

// A server that refuses a client whose ALPN offer it cannot take (node's and Go's do) still
// answers every routine; the plain fetch's request stays HTTP/1.0.
TEST_F(TlsTest, ServerHoldingClientsToTheirAlpnOfferAnswersEveryRoutine) {
    AlpnServer server(Path("server.pem"), Path("server.key"));
    if (!server.Spawned()) {
        GTEST_SKIP() << "node is not installed";
    }
    ASSERT_GT(server.Port(), 0);
    // The server is of the kind meant: an offer of HTTP/1.0 alone is refused.
    EXPECT_FALSE(HandshakeOfferingOnly(server.Port(), "http/1.0"));
    EXPECT_TRUE(HandshakeOfferingOnly(server.Port(), "http/1.1"));

    SetExtraCaFile(Path("ca.pem"));
    const std::string url = "https://127.0.0.1:" + std::to_string(server.Port());
    EXPECT_EQ(HttpGetBytes(url + "/plain"), "HTTP/1.0 GET /plain");
    EXPECT_EQ(WebRequest(url + "/web"), "HTTP/1.1 GET /web");
    EXPECT_EQ(InetRequest(url + "/inet"), "HTTP/1.1 GET /inet");
}

TEST_F(TlsTest, RedirectFromHttpsToHttp) {
    RawServer plain([](const RawRequest&) { return Ok("plain page"); });
    RunningServer<httplib::SSLServer> server(Path("server.pem").c_str(),
                                             Path("server.key").c_str());
    const std::string target = plain.Url("/landing");
    server.Server().Get("/down", [&target](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(target);
    });
    server.Start();
    SetExtraCaFile(Path("ca.pem"));
    const std::string url = "https://127.0.0.1:" + std::to_string(server.Port()) + "/down";

    // The full routine keeps the transport's default and stops before leaving https.
    std::string status, location;
    WebRequestOptions options;
    options.status = &status;
    options.location = &location;
    WebRequest(url, options);
    EXPECT_EQ(status, "302 Found");
    EXPECT_EQ(location, target);
    EXPECT_TRUE(plain.Requests().empty());

    // The second routine lets redirects cross between http and https.
    EXPECT_EQ(InetRequest(url), "plain page");
    EXPECT_EQ(plain.LastRequest().RequestLine(), "GET /landing HTTP/1.1");
}

TEST(CredentialsTest, ServerChecksBasicCredentials) {
    RunningServer<httplib::Server> server;
    server.Server().Get("/", [](const httplib::Request& request, httplib::Response& response) {
        if (request.get_header_value("Authorization") == "Basic dXNlcjpwdw==") {  // user:pw
            response.set_content("welcome", "text/plain");
        } else {
            response.status = 401;
            response.set_header("WWW-Authenticate", "Basic realm=\"test\"");
            response.set_content("who are you", "text/plain");
        }
    });
    server.Start();
    const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/";
    struct Case {
        std::string user;
        std::string password;
        std::string body;
        std::string status;
    };
    const std::vector<Case> cases = {
        {"user", "pw", "welcome", "200 OK"},
        {"user", "wrong", "who are you", "401 Unauthorized"},
        {"", "", "who are you", "401 Unauthorized"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user + ":" + c.password);
        std::string status;
        WebRequestOptions options;
        options.userName = c.user;
        options.password = c.password;
        options.status = &status;
        EXPECT_EQ(WebRequest(url, options), c.body);
        EXPECT_EQ(status, c.status);
    }
}

// A forward proxy that answers itself, after checking the absolute-form request line and its own
// credentials ("pu:pp").
RawReply ProxyAnswer(const RawRequest& request) {
    const std::vector<std::string> lines = request.Lines();
    const bool authorised =
        std::find(lines.begin(), lines.end(), "Proxy-Authorization: Basic cHU6cHA=") != lines.end();
    if (request.RequestLine() != "GET http://127.0.0.1:9/p?q=1 HTTP/1.1") {
        return Reply(Response("HTTP/1.1 400 Bad Request", "", "not absolute form"));
    }
    if (!authorised) {
        return Reply(Response("HTTP/1.1 407 Proxy Authentication Required",
                              "Proxy-Authenticate: Basic realm=\"proxy\"\r\n", "proxy says no"));
    }
    return Reply(Response("HTTP/1.1 200 OK", "", "via proxy"));
}

TEST(ProxyTest, HttpGoesThroughTheProxyWithItsCredentials) {
    RawServer proxy(ProxyAnswer);
    const std::string proxyAddress = "127.0.0.1:" + std::to_string(proxy.Port());
    // Port 9 on loopback: nothing answers there, so only the proxy can produce the page.
    const std::string url = "http://127.0.0.1:9/p?q=1";

    std::string status;
    WebRequestOptions options;
    options.proxy = proxyAddress;
    options.proxyUser = "pu";
    options.proxyPassword = "pp";
    options.status = &status;
    EXPECT_EQ(WebRequest(url, options), "via proxy");
    EXPECT_EQ(status, "200 OK");
    for (const std::string& line : proxy.LastRequest().Lines()) {
        EXPECT_EQ(line.rfind("Proxy-Connection", 0), std::string::npos) << line;
    }

    options.proxyPassword = "wrong";
    EXPECT_EQ(WebRequest(url, options), "proxy says no");
    EXPECT_EQ(status, "407 Proxy Authentication Required");

    InetRequestOptions inet;
    inet.proxy = proxyAddress;
    EXPECT_EQ(InetRequest(url, inet), "proxy says no");
    EXPECT_EQ(proxy.LastRequest().RequestLine(), "GET http://127.0.0.1:9/p?q=1 HTTP/1.1");
}

TEST(ProxyTest, HttpsIsTunnelledAndTheProxySeesNoPageHeaders) {
    RawServer proxy(
        [](const RawRequest&) { return Reply(Response("HTTP/1.1 403 Forbidden", "", ""), true); });
    std::string status, cookies = "sid=secret";
    WebRequestOptions options;
    options.proxy = "127.0.0.1:" + std::to_string(proxy.Port());
    options.proxyUser = "pu";
    options.proxyPassword = "pp";
    options.cookies = &cookies;
    options.status = &status;
    EXPECT_EQ(WebRequest("https://127.0.0.1:9/p", options), "");
    const std::vector<std::string> expected = ServerUnreachable();
    EXPECT_NE(std::find(expected.begin(), expected.end(), status), expected.end()) << status;
    const RawRequest request = proxy.LastRequest();
    EXPECT_EQ(request.RequestLine(), "CONNECT 127.0.0.1:9 HTTP/1.1");
    const std::vector<std::string> lines = request.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Proxy-Authorization: Basic cHU6cHA="),
              lines.end());
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    }
}

TEST(ManyExchangesTest, ThousandRequestsInARow) {
    // Run under the leak checker, this shows that every exchange releases what it took.
    RunningServer<httplib::Server> server;
    server.Server().Get("/n", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("Set-Cookie", "n=1; path=/");
        response.set_content("<meta charset=utf-8>\xE4\xB8\xAD", "text/html");
    });
    server.Start();
    const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/n";
    int good = 0;
    for (int i = 0; i < 1000; ++i) {
        std::string cookies = "a=1", returned;
        WebRequestOptions options;
        options.cookies = &cookies;
        options.returnedCookies = &returned;
        switch (i % 3) {
            case 0:
                good += WebRequest(url, options) == "<meta charset=utf-8>\xD6\xD0";
                break;
            case 1:
                good += InetRequest(url) == "<meta charset=utf-8>\xE4\xB8\xAD";
                break;
            default:
                good += HttpGetBytes(url) == "<meta charset=utf-8>\xE4\xB8\xAD";
                break;
        }
    }
    EXPECT_EQ(good, 1000);
}

}  // namespace
}  // namespace velmora
