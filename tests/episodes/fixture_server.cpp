// The fixture server shared by the builder and tool tests.
#include "episodes/fixture_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace velmora::test {

namespace {

// Scanning resumes after the inserted text, so a replacement that itself contains `from` is not
// expanded again. `from` must not be empty: find would match at every position and the loop would
// not end.
std::string ReplaceEvery(std::string text, const std::string& from, const std::string& to) {
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
    return text;
}

}  // namespace

const velmora::testing::TestCertificates& Certificates() {
    // Built on the first call and kept until the program exits, so every caller gets the same CA
    // and key files.
    static const velmora::testing::TestCertificates certificates;
    return certificates;
}

std::string ReadFixture(const std::string& relativePath) {
    const std::string path = std::string(VELMORA_FIXTURES_DIR) + "/" + relativePath;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("missing fixture " + path);
    }
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string ExpandHosts(std::string text, const std::string& host, const std::string& tlsHost) {
    // Either order gives the same result, because "@HOST@" with its leading @ does not occur
    // inside "@TLSHOST@".
    text = ReplaceEvery(std::move(text), "@TLSHOST@", tlsHost);
    return ReplaceEvery(std::move(text), "@HOST@", host);
}

int ClosedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname then reads the choice back, in network
    // byte order.
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

FixtureServer::FixtureServer() {
    // Fetched before anything else, so for a static server the certificates finish construction
    // first and are destroyed after it.
    const velmora::testing::TestCertificates& certs = Certificates();
    m_plain = std::make_unique<httplib::Server>();
    m_tls = std::make_unique<httplib::SSLServer>(certs.CertFile().c_str(), certs.KeyFile().c_str());
    if (!m_tls->is_valid()) {
        throw std::runtime_error("the TLS fixture server could not load its certificate");
    }
    // Every method, CONNECT included, is answered here before httplib's own routing.
    m_plain->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        Handle("http", req, res);
        return httplib::Server::HandlerResponse::Handled;
    });
    m_tls->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        Handle("https", req, res);
        return httplib::Server::HandlerResponse::Handled;
    });
    // Binding comes before the threads start, so both host strings are already set when the first
    // request is handled.
    const int plainPort = m_plain->bind_to_any_port("127.0.0.1");
    const int tlsPort = m_tls->bind_to_any_port("127.0.0.1");
    if (plainPort <= 0 || tlsPort <= 0) {
        throw std::runtime_error("the fixture servers could not bind");
    }
    m_host = "127.0.0.1:" + std::to_string(plainPort);
    m_tlsHost = "127.0.0.1:" + std::to_string(tlsPort);
    // listen_after_bind blocks until stop() is called, hence one thread for each server.
    m_plainThread = std::thread([this] { m_plain->listen_after_bind(); });
    m_tlsThread = std::thread([this] { m_tls->listen_after_bind(); });
    // Waits for both accept loops to run, for at most 5000 sleeps of 1 ms or a little more, so
    // five seconds or slightly over.
    for (int i = 0; i < 5000 && !(m_plain->is_running() && m_tls->is_running()); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

FixtureServer::~FixtureServer() {
    // Stopping comes first: each join waits for a listen loop that ends only once its server is
    // stopped.
    m_plain->stop();
    m_tls->stop();
    m_plainThread.join();
    m_tlsThread.join();
}

// Only answers and logs are dropped. The servers keep running on the same ports, so host strings
// handed out earlier stay valid from test to test.
void FixtureServer::Reset() {
    std::lock_guard lock(m_mutex);
    m_routes.clear();
    m_default.clear();
    m_hasDefault = false;
    m_log.clear();
    m_routines.clear();
}

void FixtureServer::Serve(const std::string& key, std::string body) {
    std::lock_guard lock(m_mutex);
    m_routes[key] = std::move(body);
}

void FixtureServer::ServeFixture(const std::string& key, const std::string& relativePath) {
    // The file is read and expanded before Serve takes the mutex; a missing fixture throws and
    // leaves the table as it was.
    Serve(key, ExpandHosts(ReadFixture(relativePath), m_host, m_tlsHost));
}

void FixtureServer::ServeByDefault(std::string body) {
    std::lock_guard lock(m_mutex);
    m_default = std::move(body);
    // A separate flag lets an empty default body still count as an answer, with status 200 instead
    // of 404.
    m_hasDefault = true;
}

std::vector<std::string> FixtureServer::Requests() const {
    // Returns a copy made under the lock, so the caller's list does not change while further
    // requests arrive.
    std::lock_guard lock(m_mutex);
    return m_log;
}

std::vector<std::string> FixtureServer::Routines() const {
    std::lock_guard lock(m_mutex);
    return m_routines;
}

void FixtureServer::Handle(const std::string& scheme, const httplib::Request& req,
                           httplib::Response& res) {
    // Held to the end, because both server threads come through here: it keeps m_log and
    // m_routines matched index by index, and keeps the string `body` points at unchanged until it
    // is copied into the response.
    std::lock_guard lock(m_mutex);
    m_log.push_back(req.method + " " + scheme + " " + req.target);
    const std::string agent = req.get_header_value("User-Agent");
    if (agent == "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)") {
        m_routines.push_back("HttpGetBytes");
    } else if (agent == "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)") {
        m_routines.push_back("WebRequest");
    } else if (agent == "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)") {
        m_routines.push_back("InetRequest");
    } else {
        m_routines.push_back(agent);
    }
    const std::string* body = nullptr;
    size_t bestLength = 0;
    // An exact key ends the search and overrides any prefix found before it. Otherwise the longest
    // prefix wins: for "/a/b/c?x=1", key "/a" sets bestLength to 2, then "/a/b" replaces it with
    // 4. A key containing '?' matches only exactly, and an empty key never matches as a prefix.
    for (const auto& [key, value] : m_routes) {
        if (key == req.target) {
            body = &value;
            break;
        }
        if (key.find('?') == std::string::npos && req.target.compare(0, key.size(), key) == 0 &&
            key.size() > bestLength) {
            body = &value;
            bestLength = key.size();
        }
    }
    if (body == nullptr && m_hasDefault) {
        body = &m_default;
    }
    if (body == nullptr) {
        res.status = 404;
        return;
    }
    res.status = 200;
    res.set_content(*body, "text/html");
}

}  // namespace velmora::test
