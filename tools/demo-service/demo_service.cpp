// velmora-demo-service: stands in, on 127.0.0.1, for the service (configuration page, home page,
// resolver) and for five video sites, on the ports of the loopback settings.
//
//   velmora-demo-service [--ports BASE] [--stop MESSAGE] [--log FILE] [--cert-dir DIR]
//
// Site ports answer both http and https: episode addresses of one site come in either scheme,
// so each site port looks at the first byte of a connection and hands it to the plain or the TLS
// server behind it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "demo_catalogue.h"

namespace {

using velmora::demo::DemoCatalogue;
using velmora::demo::DemoPorts;

constexpr const char* kHtml = "text/html; charset=utf-8";

class RequestLog {
public:
    bool Open(const std::string& path) {
        m_file = std::fopen(path.c_str(), "a");
        return m_file != nullptr;
    }
    // One line per request, flushed at once so a watcher sees it while the exchange runs.
    void Write(int port, const httplib::Request& req) {
        if (!m_file) {
            return;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        std::fprintf(m_file, "%d %s %s\n", port, req.method.c_str(), req.target.c_str());
        std::fflush(m_file);
    }

private:
    std::mutex m_mutex;
    std::FILE* m_file = nullptr;
};

int ListenSocket(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 64) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int ConnectLoopback(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Copies bytes both ways until both sides have finished sending.
void Relay(int a, int b) {
    bool aOpen = true;
    bool bOpen = true;
    char buffer[16384];
    while (aOpen || bOpen) {
        pollfd fds[2] = {{a, static_cast<short>(aOpen ? POLLIN : 0), 0},
                         {b, static_cast<short>(bOpen ? POLLIN : 0), 0}};
        // An idle connection is dropped after a minute, so stray clients cannot pile up threads.
        if (poll(fds, 2, 60000) <= 0) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            bool& open = i == 0 ? aOpen : bOpen;
            const int from = i == 0 ? a : b;
            const int to = i == 0 ? b : a;
            if (!open || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                continue;
            }
            const ssize_t n = recv(from, buffer, sizeof buffer, 0);
            if (n <= 0) {
                open = false;
                shutdown(to, SHUT_WR);
                continue;
            }
            ssize_t sent = 0;
            while (sent < n) {
                const ssize_t m =
                    send(to, buffer + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
                if (m <= 0) {
                    aOpen = bOpen = false;
                    break;
                }
                sent += m;
            }
        }
    }
    close(a);
    close(b);
}

// One public port in front of a plain server and, when certificates are present, a TLS server.
class SchemeSwitch {
public:
    SchemeSwitch(int listenFd, int plainPort, int tlsPort)
        : m_listenFd(listenFd), m_plainPort(plainPort), m_tlsPort(tlsPort) {}

    void Run(const std::atomic<bool>& stopping) {
        while (!stopping) {
            pollfd pfd{m_listenFd, POLLIN, 0};
            if (poll(&pfd, 1, 200) <= 0) {
                continue;
            }
            const int client = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                continue;
            }
            // Detached, with the ports copied: a relay may outlive this object at shut-down.
            std::thread([client, plain = m_plainPort, tls = m_tlsPort] {
                Serve(client, plain, tls);
            }).detach();
        }
        close(m_listenFd);
    }

private:
    static void Serve(int client, int plainPort, int tlsPort) {
        pollfd pfd{client, POLLIN, 0};
        unsigned char first = 0;
        if (poll(&pfd, 1, 30000) <= 0 || recv(client, &first, 1, MSG_PEEK) != 1) {
            close(client);
            return;
        }
        // 0x16 opens a TLS handshake record; an HTTP request starts with a method's letter.
        const int port = first == 0x16 && tlsPort > 0 ? tlsPort : plainPort;
        const int backend = ConnectLoopback(port);
        if (backend < 0) {
            close(client);
            return;
        }
        Relay(client, backend);
    }

    int m_listenFd;
    int m_plainPort;
    int m_tlsPort;
};

struct Options {
    int basePort = 18080;
    std::optional<std::string> stopMessage;
    std::string logPath;
    std::string certDir;
};

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--ports" && hasValue) {
            char* end = nullptr;
            const long base = std::strtol(argv[++i], &end, 10);
            // The highest port is base + 22.
            if (*end != '\0' || base < 1024 || base > 65535 - 22) {
                std::cerr << "velmora-demo-service: --ports needs a number from 1024 to 65513\n";
                return false;
            }
            options.basePort = static_cast<int>(base);
        } else if (arg == "--stop" && hasValue) {
            options.stopMessage = argv[++i];
        } else if (arg == "--log" && hasValue) {
            options.logPath = argv[++i];
        } else if (arg == "--cert-dir" && hasValue) {
            options.certDir = argv[++i];
        } else {
            std::cerr << "usage: velmora-demo-service [--ports BASE] [--stop MESSAGE] "
                         "[--log FILE] [--cert-dir DIR]\n";
            return false;
        }
    }
    return true;
}

std::string ExecutableDir() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string(".") : self.parent_path().string();
}

std::string QueryValue(const std::string& target, const std::string& key) {
    const auto query = target.find('?');
    if (query == std::string::npos) {
        return {};
    }
    size_t pos = query + 1;
    while (pos <= target.size()) {
        size_t end = target.find('&', pos);
        if (end == std::string::npos) {
            end = target.size();
        }
        const std::string pair = target.substr(pos, end - pos);
        if (pair.rfind(key + "=", 0) == 0) {
            return pair.substr(key.size() + 1);
        }
        pos = end + 1;
    }
    return {};
}

void Answer(httplib::Response& res, const std::optional<std::string>& body,
            const char* type = kHtml) {
    if (body) {
        res.set_content(*body, type);
    } else {
        res.status = 404;
        res.set_content("<html><body>404</body></html>", kHtml);
    }
}

// Routes of one port, registered on its plain server and, for site ports, its TLS server.
using Routes = std::function<void(httplib::Server&)>;

struct Port {
    int port;
    bool bothSchemes;
    Routes routes;
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        return 2;
    }
    if (options.certDir.empty()) {
        options.certDir = ExecutableDir();
    }

    RequestLog log;
    if (!options.logPath.empty() && !log.Open(options.logPath)) {
        std::cerr << "velmora-demo-service: cannot write the log " << options.logPath << "\n";
        return 1;
    }

    // SIGINT and SIGTERM are taken by sigwait below; every thread inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    const DemoPorts ports{options.basePort};
    const DemoCatalogue catalogue(ports);
    const auto stop = options.stopMessage;

    std::vector<Port> table;
    table.push_back({ports.Config(), false, [&catalogue, stop](httplib::Server& s) {
                         s.Get("/web.html",
                               [&catalogue, stop](const httplib::Request&, httplib::Response& res) {
                                   res.set_content(catalogue.ConfigPage(stop), "text/html");
                               });
                         s.Get("/", [&catalogue](const httplib::Request&, httplib::Response& res) {
                             res.set_content(catalogue.HomePage(), kHtml);
                         });
                         s.Get("/official",
                               [&catalogue](const httplib::Request&, httplib::Response& res) {
                                   res.set_content(catalogue.OfficialPage(), kHtml);
                               });
                         s.Get("/about", [](const httplib::Request&, httplib::Response& res) {
                             res.set_content(
                                 "<!doctype html><html><head><meta charset=\"utf-8\">"
                                 "<title>关于本演示</title></head><body style=\"background:#101014;"
                                 "color:#ddd\"><h1>关于本演示</h1><p>Velmora 的演示服务，"
                                 "全部页面来自本机。</p></body></html>",
                                 kHtml);
                         });
                     }});
    table.push_back({ports.Resolver(), false, [&catalogue](httplib::Server& s) {
                         s.Get("/",
                               [&catalogue](const httplib::Request& req, httplib::Response& res) {
                                   // The page address follows "url=" unescaped, query and all.
                                   const std::string prefix = "/?url=";
                                   const std::string page = req.target.rfind(prefix, 0) == 0
                                                                ? req.target.substr(prefix.size())
                                                                : std::string();
                                   res.set_content(catalogue.PlayerPage(page), kHtml);
                               });
                     }});
    table.push_back({ports.TencentVideo(), true, [&catalogue](httplib::Server& s) {
                         s.Get(R"(/x/cover/.*)",
                               [&catalogue](const httplib::Request& req, httplib::Response& res) {
                                   Answer(res, catalogue.TencentPage(req.path));
                               });
                     }});
    table.push_back({ports.TencentPlaysource(), false, [&catalogue](httplib::Server& s) {
                         s.Get("/get_playsource",
                               [&catalogue](const httplib::Request& req, httplib::Response& res) {
                                   res.set_content(
                                       catalogue.TencentPlaysource(QueryValue(req.target, "id")),
                                       "text/xml; charset=utf-8");
                               });
                     }});
    table.push_back({ports.Mango(), true, [&catalogue](httplib::Server& s) {
                         s.Get(R"(/b/.*)",
                               [&catalogue](const httplib::Request& req, httplib::Response& res) {
                                   Answer(res, catalogue.MangoPage(req.path, req.ssl != nullptr));
                               });
                     }});
    table.push_back({ports.MangoApi(), false, [&catalogue](httplib::Server& s) {
                         s.Get("/episode/list", [&catalogue](const httplib::Request& req,
                                                             httplib::Response& res) {
                             res.set_content(catalogue.MangoEpisodeList(
                                                 QueryValue(req.target, "video_id"),
                                                 std::atoi(QueryValue(req.target, "page").c_str())),
                                             "application/json; charset=utf-8");
                         });
                     }});
    table.push_back({ports.Pptv(), true, [&catalogue](httplib::Server& s) {
                         s.Get(R"(/show/.*)",
                               [&catalogue](const httplib::Request& req, httplib::Response& res) {
                                   Answer(res, catalogue.PptvPage(req.path));
                               });
                     }});
    table.push_back({ports.Migu(), true, [&catalogue](httplib::Server& s) {
                         s.Get("/mgs/website/prd/detail.html",
                               [&catalogue](const httplib::Request& req, httplib::Response& res) {
                                   Answer(res, catalogue.MiguPage(QueryValue(req.target, "cid"),
                                                                  req.ssl != nullptr));
                               });
                     }});
    table.push_back({ports.MiguApi(), false, [&catalogue](httplib::Server& s) {
                         s.Get(R"(/gateway/program/v2/cont/content-info/(\w*))",
                               [&catalogue](const httplib::Request& req, httplib::Response& res) {
                                   res.set_content(catalogue.MiguContentInfo(req.matches[1]),
                                                   "application/json; charset=utf-8");
                               });
                     }});
    table.push_back({ports.Bilibili(), true, [&catalogue](httplib::Server& s) {
                         s.Get(R"(/bangumi/play/.*)",
                               [&catalogue](const httplib::Request& req, httplib::Response& res) {
                                   Answer(res, catalogue.BilibiliPage(req.path));
                               });
                     }});

    const std::string cert = options.certDir + "/demo-server.pem";
    const std::string key = options.certDir + "/demo-server-key.pem";
    const bool haveTls = std::filesystem::exists(cert) && std::filesystem::exists(key);
    if (!haveTls) {
        std::cerr << "velmora-demo-service: no " << cert << ": site ports serve http only\n";
    }

    std::vector<std::unique_ptr<httplib::Server>> servers;
    std::vector<std::thread> threads;
    std::vector<std::unique_ptr<SchemeSwitch>> switches;
    std::atomic<bool> stopping{false};

    auto makeServer = [&](bool tls, int publicPort, const Routes& routes) -> httplib::Server* {
        std::unique_ptr<httplib::Server> server;
        if (tls) {
            auto ssl = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
            if (!ssl->is_valid()) {
                return nullptr;
            }
            server = std::move(ssl);
        } else {
            server = std::make_unique<httplib::Server>();
        }
        server->set_pre_routing_handler(
            [&log, publicPort](const httplib::Request& req, httplib::Response&) {
                log.Write(publicPort, req);
                return httplib::Server::HandlerResponse::Unhandled;
            });
        routes(*server);
        servers.push_back(std::move(server));
        return servers.back().get();
    };

    for (const Port& entry : table) {
        httplib::Server* plain = makeServer(false, entry.port, entry.routes);
        if (!entry.bothSchemes) {
            if (!plain->bind_to_port("127.0.0.1", entry.port)) {
                std::cerr << "velmora-demo-service: port " << entry.port << " is in use\n";
                std::_Exit(1);
            }
            threads.emplace_back([plain] { plain->listen_after_bind(); });
            continue;
        }
        const int plainPort = plain->bind_to_any_port("127.0.0.1");
        int tlsPort = -1;
        if (haveTls) {
            httplib::Server* tls = makeServer(true, entry.port, entry.routes);
            if (!tls) {
                std::cerr << "velmora-demo-service: cannot load " << cert << "\n";
                std::_Exit(1);
            }
            tlsPort = tls->bind_to_any_port("127.0.0.1");
            threads.emplace_back([tls] { tls->listen_after_bind(); });
        }
        threads.emplace_back([plain] { plain->listen_after_bind(); });
        const int fd = ListenSocket(entry.port);
        if (fd < 0 || plainPort < 0) {
            std::cerr << "velmora-demo-service: port " << entry.port << " is in use\n";
            std::_Exit(1);
        }
        switches.push_back(std::make_unique<SchemeSwitch>(fd, plainPort, tlsPort));
        SchemeSwitch* sw = switches.back().get();
        threads.emplace_back([sw, &stopping] { sw->Run(stopping); });
    }

    std::cout << "velmora-demo-service: listening on 127.0.0.1 ports " << ports.Config() << "-"
              << ports.Bilibili() << "; home page http://" << ports.Host(ports.Config()) << "/"
              << (options.stopMessage ? " (stopped version)" : "") << std::endl;

    int received = 0;
    sigwait(&signals, &received);
    stopping = true;
    for (auto& server : servers) {
        server->stop();
    }
    for (auto& thread : threads) {
        thread.join();
    }
    return 0;
}
