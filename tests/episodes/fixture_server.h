// A local stand-in for the video sites: an http and an https server on 127.0.0.1 that answer
// from fixture files and log every request they receive, in order.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http/test_certificates.h"

namespace httplib {
class Server;
class Request;
class Response;
}  // namespace httplib

namespace velmora::test {

// The tests' throw-away CA and the servers' certificate it signed, made once per run.
const velmora::testing::TestCertificates& Certificates();

// The bytes of tests/fixtures/<relativePath>.
std::string ReadFixture(const std::string& relativePath);

class FixtureServer {
public:
    FixtureServer();
    ~FixtureServer();
    FixtureServer(const FixtureServer&) = delete;
    FixtureServer& operator=(const FixtureServer&) = delete;

    // "127.0.0.1:port" of the http and the https server.
    const std::string& Host() const { return m_host; }
    const std::string& TlsHost() const { return m_tlsHost; }

    // Forgets every answer and the request log.
    void Reset();
    // Answers `body` to requests whose target equals `key`; a key without '?' also answers every
    // target that begins with it (the longest such key wins). Both servers share the table.
    void Serve(const std::string& key, std::string body);
    // The same with a fixture file in which "@HOST@" and "@TLSHOST@" stand for the two hosts.
    void ServeFixture(const std::string& key, const std::string& relativePath);
    // Answers `body` to every target no key matches (otherwise 404 with an empty body).
    void ServeByDefault(std::string body);

    // "METHOD scheme target" of every request so far, in order of arrival.
    std::vector<std::string> Requests() const;
    // For the same requests, which request routine sent each, told by its user agent:
    // "HttpGetBytes", "WebRequest", "InetRequest", or the agent itself when it is none of these.
    std::vector<std::string> Routines() const;

private:
    void Handle(const std::string& scheme, const httplib::Request& req, httplib::Response& res);

    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_routes;
    std::string m_default;
    bool m_hasDefault = false;
    std::vector<std::string> m_log;
    std::vector<std::string> m_routines;
    std::unique_ptr<httplib::Server> m_plain;
    std::unique_ptr<httplib::Server> m_tls;
    std::thread m_plainThread;
    std::thread m_tlsThread;
    std::string m_host;
    std::string m_tlsHost;
};

// Replaces the placeholders of a fixture.
std::string ExpandHosts(std::string text, const std::string& host, const std::string& tlsHost);

// A 127.0.0.1 port on which nothing listens.
int ClosedPort();

}  // namespace velmora::test
