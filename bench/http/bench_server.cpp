// The local server both sides of the http comparisons fetch from: GET /page/<n> answers a page of
// a fixed size, over http or (with --cert and --key) https, on 127.0.0.1.
//
// usage: velmora_http_bench_server [--size BYTES] [--close] [--nagle] [--cert PEM --key PEM]
//
// It prints the port it listens on as one line and serves until its standard input closes.
// --close ends every connection after one answer, so no client can reuse one. Like most
// production servers it sends with TCP_NODELAY; --nagle turns that off to show how a client
// copes with a server that lets Nagle's algorithm hold back small writes.
#include <httplib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace {

void Configure(httplib::Server& server, const std::string& page, bool close, bool nagle) {
    server.set_tcp_nodelay(!nagle);
    // One answer per connection, or as many as a whole run asks for.
    server.set_keep_alive_max_count(close ? 1 : 100000);
    server.set_keep_alive_timeout(30);
    server.Get(R"(/page/(\d+))", [&page](const httplib::Request&, httplib::Response& response) {
        response.set_content(page, "text/html");
    });
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t size = 100 * 1024;
    bool close = false;
    bool nagle = false;
    std::string cert;
    std::string key;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--size" && i + 1 < argc) {
            size = std::strtoul(argv[++i], nullptr, 10);
        } else if (arg == "--close") {
            close = true;
        } else if (arg == "--nagle") {
            nagle = true;
        } else if (arg == "--cert" && i + 1 < argc) {
            cert = argv[++i];
        } else if (arg == "--key" && i + 1 < argc) {
            key = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: %s [--size BYTES] [--close] [--nagle] [--cert PEM --key PEM]\n",
                         argv[0]);
            return 2;
        }
    }
    // Plain bytes with no charset declaration, so no side has anything to convert.
    std::string page(size, 'v');
    for (std::size_t at = 79; at < page.size(); at += 80) {
        page[at] = '\n';
    }

    std::unique_ptr<httplib::Server> server;
    if (!cert.empty()) {
        server = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
    } else {
        server = std::make_unique<httplib::Server>();
    }
    if (!server->is_valid()) {
        std::fprintf(stderr, "cannot load the certificate or key\n");
        return 1;
    }
    Configure(*server, page, close, nagle);
    const int port = server->bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        return 1;
    }
    std::thread serving([&server] { server->listen_after_bind(); });
    while (!server->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::printf("%d\n", port);
    std::fflush(stdout);
    char buffer[64];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    server->stop();
    serving.join();
    return 0;
}
