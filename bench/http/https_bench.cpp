// 50 sequential https GETs of a small page from a local TLS server with each request routine,
// against a bare libcurl handle that loads the system's CA bundle and the extra CA file itself
// for every exchange (what each exchange cost before the trusted store was shared). Prints the
// median time per exchange and the ratio to that baseline.
#include <curl/curl.h>
#include <httplib.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "http/http_get.h"
#include "http/inet_request.h"
#include "http/transport.h"
#include "http/web_request.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kExchanges = 50;
constexpr int kRounds = 5;
const std::string kPage = "small secure page";

// libcurl calls this from curl_easy_perform, once it has set up the TLS context and before the
// handshake. `user` is the address given as CURLOPT_SSL_CTX_DATA, a std::string with the PEM path.
// A file that can't be opened adds nothing and still returns CURLE_OK, so the trouble shows up
// later, in certificate verification.
CURLcode AddExtraCa(CURL*, void* sslContext, void* user) {
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    if (FILE* file = std::fopen(static_cast<const std::string*>(user)->c_str(), "rb")) {
        // One PEM file may hold several certificates; PEM_read_X509 returns null when no further
        // one can be read.
        while (X509* cert = PEM_read_X509(file, nullptr, nullptr, nullptr)) {
            // The store takes its own reference, so the X509_free below drops only the one held by
            // this loop.
            X509_STORE_add_cert(store, cert);
            X509_free(cert);
        }
        std::fclose(file);
    }
    // The read that ends the loop leaves an error in OpenSSL's per-thread queue, where a later TLS
    // call could mistake it for its own.
    ERR_clear_error();
    return CURLE_OK;
}

// The baseline: a new handle for each call, so no connection or CA store carries over to the next
// one. The transfer's result code is not passed on; main notices a failure because the body
// differs from kPage.
std::string PerHandleBundleGet(const std::string& url, const std::string& caFile) {
    std::string body;
    CURL* handle = curl_easy_init();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, AddExtraCa);
    curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, &caFile);
    // curl_easy_setopt is variadic, so the unary plus is needed to turn the lambda into a plain
    // function pointer.
    curl_easy_setopt(
        handle, CURLOPT_WRITEFUNCTION,
        +[](char* data, std::size_t size, std::size_t count, void* user) {
            static_cast<std::string*>(user)->append(data, size * count);
            return size * count;
        });
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    curl_easy_perform(handle);
    curl_easy_cleanup(handle);
    return body;
}

}  // namespace

int main() {
    // mkdtemp overwrites the X's in place, so this has to be a writable array.
    char pattern[] = "/tmp/velmora-https-bench-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) {
        return 1;
    }
    const std::string dir = made;
    // Makes a CA and a server certificate signed by it; the && chain stops at the first command
    // that fails. The IP goes into subjectAltName because the URL names the host by address.
    const std::string script =
        "cd '" + dir +
        "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 "
        "-subj '/CN=Bench CA' >/dev/null 2>&1"
        " && openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr "
        "-subj '/CN=127.0.0.1' >/dev/null 2>&1"
        " && printf 'subjectAltName=IP:127.0.0.1\\n' > ext.cnf"
        " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
        "-out server.pem -days 2 -extfile ext.cnf >/dev/null 2>&1";
    if (std::system(script.c_str()) != 0) {
        return 1;
    }
    const std::string caFile = dir + "/ca.pem";
    velmora::SetExtraCaFile(caFile);

    httplib::SSLServer server((dir + "/server.pem").c_str(), (dir + "/server.key").c_str());
    server.Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(kPage, "text/plain");
    });
    // Binding before the thread starts makes the port known for the URL; the wait below keeps
    // server startup out of the first timing.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&server] { server.listen_after_bind(); });
    while (!server.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/";

    struct Contender {
        const char* name;
        std::function<std::string()> fetch;
        std::vector<double> times;
    };
    // The first entry must stay the per-handle baseline, since the ratios divide by contenders[0].
    std::vector<Contender> contenders = {
        {"per-handle CA load", [&] { return PerHandleBundleGet(url, caFile); }, {}},
        {"WebRequest", [&] { return velmora::WebRequest(url); }, {}},
        {"InetRequest", [&] { return velmora::InetRequest(url); }, {}},
        {"HttpGetBytes", [&] { return velmora::HttpGetBytes(url); }, {}},
    };
    bool failed = false;
    for (int round = 0; round < kRounds && !failed; ++round) {
        for (Contender& contender : contenders) {
            const auto start = Clock::now();
            for (int i = 0; i < kExchanges && !failed; ++i) {
                // After a mismatch the remaining fetches are skipped but times are still pushed;
                // main returns 1 before it uses them.
                if (contender.fetch() != kPage) {
                    std::fprintf(stderr, "%s: a fetch failed\n", contender.name);
                    failed = true;
                }
            }
            contender.times.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
    }
    server.stop();
    thread.join();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    if (failed) {
        return 1;
    }
    // Takes a copy, so sorting leaves the caller's rounds in order; with 5 rounds it picks index
    // 2.
    auto median = [](std::vector<double> times) {
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    };
    // Each time covers a whole round, so a median of 500 ms means 10 ms per exchange.
    const double baseline = median(contenders[0].times) / kExchanges;
    std::printf("%d sequential https GETs of a small page, median of %d rounds\n", kExchanges,
                kRounds);
    std::printf("%-20s %14s %22s\n", "", "ms / exchange", "ratio to per-handle");
    for (const Contender& contender : contenders) {
        const double each = median(contender.times) / kExchanges;
        std::printf("%-20s %14.2f %22.3f\n", contender.name, each, each / baseline);
    }
    return 0;
}
