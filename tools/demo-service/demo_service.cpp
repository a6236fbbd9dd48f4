// velmora-demo-service: stands in, on 127.0.0.1, for the service (configuration page, home page,
// resolver) and for seven video sites, on the ports of the loopback settings.
//
//   velmora-demo-service [--ports BASE] [--public-ports BASE] [--stop MESSAGE] [--log FILE]
//                        [--cert-dir DIR] [--media-dir DIR] [--home ADDRESS]
//                        [--delay PATH_PREFIX=MS]... [--stall PATH_PREFIX]... [--drop
//                        PATH_PREFIX]...
//
// --public-ports names the ports the pages link to and the log names, when a relay in front of
// the service listens on those and forwards to --ports.
//
// --delay, --stall and --drop make chosen answers late, never sent (the connection stays open
// until the client gives up) or cut off (the connection closes with no answer): each applies to
// every request whose target (path and query) starts with PATH_PREFIX, on any port and scheme.
//
// The resolver port also serves the demo video (/media/...: an MP4 file, the same as a stream of
// segments, and the pages' player script), the benchmarks' video page (/bench/video, and at the
// video's own size /bench/video?size=natural), and takes the player's reports (/report?...),
// which only the request log keeps.
//
// Site ports answer both http and https: episode addresses of one site come in either scheme,
// so each site port looks at the first byte of a connection and hands it to the plain or the TLS
// server behind it.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "demo_catalogue.h"
#include "loopback_socket.h"
#include "velmora_version.h"

namespace {

using velmora::demo::DemoCatalogue;
using velmora::demo::DemoPorts;

// Runs small loopback HTTP servers from a port table in main, answering from a catalogue, media
// held in memory and a few fixed strings. A one-scheme port is bound directly; a two-scheme port
// gets a plain and, with certificates, a TLS server on ephemeral ports, and a SchemeSwitch relays
// connections to them. A pre-routing handler logs a request and applies the stall, drop and delay
// rules before its route runs. Media, log and catalogue are set up before the server threads
// start, because handlers hold references to them. A signal raises two stop flags, then main stops
// the servers and joins its threads.
constexpr const char* kHtml = "text/html; charset=utf-8";

// One log is shared by the connection threads of all servers, so writing takes a lock. Open has to
// come before the first server thread, because m_file is read without the lock.
class RequestLog {
public:
    bool Open(const std::string& path) {
        // Append mode keeps the lines of earlier runs.
        m_file = std::fopen(path.c_str(), "a");
        return m_file != nullptr;
    }
    // One line per request, flushed at once so a watcher sees it while the exchange runs.
    void Write(int port, const httplib::Request& req) {
        // Without --log no file is ever opened, and the log silently does nothing.
        if (!m_file) {
            return;
        }
        // The lock covers the write and its flush together, so lines reach the file one after
        // another.
        std::lock_guard<std::mutex> lock(m_mutex);
        // The target is written raw with its query, for example "18091 GET
        // /episode/list?video_id=7&page=2" for the MangoApi port of base 18080. The port is the
        // public one, passed in by the caller, because a site server itself sits on an ephemeral
        // port.
        std::fprintf(m_file, "%d %s %s\n", port, req.method.c_str(), req.target.c_str());
        std::fflush(m_file);
    }

private:
    std::mutex m_mutex;
    std::FILE* m_file = nullptr;
};

// Opens the public side of a two-scheme port; the one-scheme ports are bound by the server library
// itself. The caller takes a negative result as a port in use.
int ListenSocket(int port) {
    return velmora::tools::ListenLoopback(port, 64);
}

using velmora::tools::ConnectLoopback;

// Copies bytes both ways until both sides have finished sending.
void Relay(int a, int b) {
    // Each flag says whether that side may still send. They fall separately, so a client that has
    // finished its request can still receive the answer.
    bool aOpen = true;
    bool bOpen = true;
    char buffer[16384];
    while (aOpen || bOpen) {
        // A side that has finished sending is polled for no events, so its end of stream does not
        // count as readable again. The poll can still report a hang-up or error for it, which is
        // why the loop below also tests the flag.
        pollfd fds[2] = {{a, static_cast<short>(aOpen ? POLLIN : 0), 0},
                         {b, static_cast<short>(bOpen ? POLLIN : 0), 0}};
        // An idle connection is dropped after a minute, so stray clients cannot pile up threads.
        if (poll(fds, 2, 60000) <= 0) {
            break;
        }
        // Pass 0 carries bytes from a to b and pass 1 from b to a, through the same buffer, which
        // is emptied before the next pass.
        for (int i = 0; i < 2; ++i) {
            bool& open = i == 0 ? aOpen : bOpen;
            const int from = i == 0 ? a : b;
            const int to = i == 0 ? b : a;
            if (!open || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                continue;
            }
            const ssize_t n = recv(from, buffer, sizeof buffer, 0);
            // Zero is the end of the stream and a negative value an error; both are passed on as a
            // half-close, so the other side sees the end of input while its own bytes keep flowing
            // back.
            if (n <= 0) {
                open = false;
                shutdown(to, SHUT_WR);
                continue;
            }
            // A send may take only part of the buffer: if 10000 of 16384 bytes go out, the next
            // call starts at offset 10000 with 6384 left.
            ssize_t sent = 0;
            while (sent < n) {
                const ssize_t m =
                    send(to, buffer + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
                if (m <= 0) {
                    // A receiver that takes no more bytes ends both directions. The break leaves
                    // only the send loop; the cleared flags make the remaining pass skip and the
                    // outer loop end.
                    aOpen = bOpen = false;
                    break;
                }
                sent += m;
            }
        }
    }
    // Relay owns both descriptors from the moment it is called, so callers must not close them
    // afterwards.
    close(a);
    close(b);
}

// One public port in front of a plain server and, when certificates are present, a TLS server.
class SchemeSwitch {
public:
    SchemeSwitch(int listenFd, int plainPort, int tlsPort)
        : m_listenFd(listenFd), m_plainPort(plainPort), m_tlsPort(tlsPort) {}

    // Accepts until the flag is set. The 200 ms poll bounds how long a stop goes unnoticed when no
    // client connects; a plain blocking accept would hold up the join in main.
    void Run(const std::atomic<bool>& stopping) {
        while (!stopping) {
            pollfd pfd{m_listenFd, POLLIN, 0};
            if (poll(&pfd, 1, 200) <= 0) {
                continue;
            }
            // A failed accept, such as for a client that has already gone, costs only that
            // connection and the loop goes on.
            const int client = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                continue;
            }
            // Detached, with the ports copied: a relay may outlive this object at shut-down.
            std::thread([client, plain = m_plainPort, tls = m_tlsPort] {
                Serve(client, plain, tls);
            }).detach();
        }
        // The listening socket belongs to this object once constructed, and is released here
        // rather than in a destructor, so Run must be called once and only once.
        close(m_listenFd);
    }

private:
    // Static, so the detached thread depends on nothing but its three copied numbers. It owns the
    // client socket until Relay takes it over, hence the close on each early return.
    static void Serve(int client, int plainPort, int tlsPort) {
        pollfd pfd{client, POLLIN, 0};
        unsigned char first = 0;
        // The byte is peeked, not read: it stays queued and Relay later forwards it, since a TLS
        // record or a request without its first byte would be unreadable to the server behind. A
        // client that sends nothing for 30 seconds, or closes first, is dropped.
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
    // Stays -1 when there are no certificates; Serve then sends even a TLS handshake to the plain
    // server.
    int m_tlsPort;
};

// What the service does to the requests of chosen paths, so tests can meet slow, silent and
// broken sites.
struct PathRules {
    std::vector<std::pair<std::string, int>> delays;  // prefix, milliseconds
    std::vector<std::string> stalls;
    std::vector<std::string> drops;

    // A plain text comparison from the start of the target, query included: "/v_show/" matches
    // "/v_show/a.html?x=1" but not "/x/v_show/". A target shorter than the prefix does not match,
    // and an empty prefix matches every target.
    static bool Matches(const std::vector<std::string>& prefixes, const std::string& target) {
        for (const std::string& prefix : prefixes) {
            if (target.compare(0, prefix.size(), prefix) == 0) {
                return true;
            }
        }
        return false;
    }
    // The longest delay of the matching prefixes, 0 when none matches.
    int DelayFor(const std::string& target) const {
        // The order of the options does not matter: with "/x=500" and "/x/cover=100", a request
        // for "/x/cover/a" waits 500 ms, because the larger value wins and not the longer prefix.
        int ms = 0;
        for (const auto& [prefix, delay] : delays) {
            if (target.compare(0, prefix.size(), prefix) == 0 && delay > ms) {
                ms = delay;
            }
        }
        return ms;
    }
};

// Filled by ParseOptions. Empty certDir and mediaDir are replaced in main by places beside the
// executable, while an empty logPath means no log and an empty homePage the demo's own home page.
struct Options {
    int basePort = 18080;
    int publicBase = 0;  // 0: the same as basePort
    // Optional rather than an empty string, so that --stop with an empty message still counts as
    // given.
    std::optional<std::string> stopMessage;
    std::string logPath;
    std::string certDir;
    std::string mediaDir;
    std::string homePage;
    PathRules rules;
};

// Global because Pause and Stall run inside request handlers, which have no other link to main's
// shutdown. It is set together with main's own flag, which serves the SchemeSwitch loops.
std::atomic<bool> g_stopping{false};

// Sleeps `ms`, waking early when the service stops.
void Pause(int ms) {
    // The deadline is fixed once on the steady clock, so neither clock changes nor the overshoot
    // of single sleeps add up over a long delay.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!g_stopping) {
        const auto left = end - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            return;
        }
        // Slices of at most 20 ms bound the wait after a stop; a delay of an hour would otherwise
        // keep main from joining the server threads. The last slice is cut to what is left: 50 ms
        // is slept as about 20, 20 and 10.
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(20)));
    }
}

// Returns the port in host byte order, to compare with the request's numbers. Another address
// family gives 0, so a Unix socket does not match a TCP connection.
uint16_t PortOf(const sockaddr_storage& addr) {
    if (addr.ss_family == AF_INET) {
        return ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port);
    }
    if (addr.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6&>(addr).sin6_port);
    }
    return 0;
}

// The server library hides a request's socket from its handlers; the socket is found again by
// its two ports among the process's descriptors. -1 when it is gone.
int ConnectionOf(const httplib::Request& req) {
    // The directory lists each open descriptor under its decimal number. The result is only
    // borrowed: the library still owns the socket, so callers may shut it down but must not close
    // it.
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) {
        return -1;
    }
    int found = -1;
    while (const dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        struct stat info {};
        // Skips names that are not whole numbers, such as "." and "..", descriptors that cannot be
        // examined, and those that are not sockets, among them the one opendir itself uses.
        if (end == entry->d_name || *end != '\0' || fstat(static_cast<int>(fd), &info) != 0 ||
            !S_ISSOCK(info.st_mode)) {
            continue;
        }
        sockaddr_storage local{};
        sockaddr_storage peer{};
        // The calls overwrite these sizes with the length of the address found, so they start
        // afresh for each descriptor.
        socklen_t localSize = sizeof local;
        socklen_t peerSize = sizeof peer;
        // Both ports have to match, as connections to one server share the local port and differ
        // in the remote one. The relay's end of the same connection is in this process too, but
        // with the ports swapped: 40001 and 50002 here are 50002 and 40001 there. Listening
        // sockets have no peer and fail the second call.
        if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &localSize) ==
                0 &&
            getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &peerSize) == 0 &&
            PortOf(local) == req.local_port && PortOf(peer) == req.remote_port) {
            found = static_cast<int>(fd);
            break;
        }
    }
    closedir(dir);
    return found;
}

// Holds a request unanswered until the client closes its side (or the service stops).
void Stall(const httplib::Request& req) {
    const int fd = ConnectionOf(req);
    while (!g_stopping && fd >= 0) {
        // POLLRDHUP reports that the client has closed its sending side without reading anything
        // from the socket, so bytes still waiting do not end the stall. The 200 ms limit lets the
        // loop look at g_stopping.
        pollfd pfd{fd, POLLRDHUP, 0};
        if (poll(&pfd, 1, 200) > 0 && (pfd.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
            break;
        }
    }
    // The library writes a response once the handler returns; shutting the socket first keeps that
    // response from the client. When the connection was not found, the loop above did not run
    // either and the request is not held.
    if (fd >= 0) {
        shutdown(fd, SHUT_RDWR);
    }
}

// One thread per connection instead of the library's fixed pool, so delayed and stalled answers
// never hold up the other clients of a port.
class ThreadPerConnection : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> fn) override {
        {
            // The count goes up before the thread exists. Counting inside the thread would let
            // shutdown() see zero and return while a connection was just starting.
            std::lock_guard<std::mutex> lock(m_state->mutex);
            ++m_state->running;
        }
        // The count lives apart from the queue, which the library deletes after shutdown().
        std::thread([state = m_state, fn = std::move(fn)] {
            // The job runs without the lock, so connections proceed side by side; only the count
            // is changed under it.
            fn();
            std::lock_guard<std::mutex> lock(state->mutex);
            --state->running;
            state->done.notify_all();
        }).detach();
    }
    // Blocks until the running jobs have ended, so handlers cannot outlive the catalogue, media
    // and log they refer to. This is why Pause and Stall must notice g_stopping. With no job
    // running it returns at once.
    void shutdown() override {
        std::unique_lock<std::mutex> lock(m_state->mutex);
        m_state->done.wait(lock, [this] { return m_state->running == 0; });
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable done;
        int running = 0;
    };
    // Each job holds a share, so the mutex still exists when the last thread unlocks it, even if
    // the queue is already gone.
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// Goes to standard output for --help and to standard error after an unknown option. The port span,
// the default base and the exit statuses are repeated here as text, so a change to DemoPorts,
// Options or main needs one here as well.
constexpr char kUsage[] =
    "usage: velmora-demo-service [--ports BASE] [--public-ports BASE] [--stop MESSAGE]\n"
    "                            [--log FILE] [--cert-dir DIR] [--media-dir DIR]\n"
    "                            [--home ADDRESS] [--delay PATH_PREFIX=MS]...\n"
    "                            [--stall PATH_PREFIX]... [--drop PATH_PREFIX]...\n"
    "       velmora-demo-service --help | --version\n"
    "The local stand-in for the service and the sample video sites, on 127.0.0.1 ports BASE to\n"
    "BASE + 22 (default 18080); prints one line once every port listens. The demo video comes\n"
    "from --media-dir (default: demo-media beside the executable); --home makes the\n"
    "configuration page name ADDRESS as the home page.\n"
    "exit status: 0 ended by SIGINT or SIGTERM, 1 a port or the log could not be opened,\n"
    "64 a usage error\n";

constexpr int kUsageError = 64;

// -1: run; otherwise the exit status.
int ParseOptions(int argc, char** argv, Options& options) {
    // A separate first pass, so --help and --version win over errors elsewhere: "--ports x --help"
    // prints the help and returns 0. They are found even where they stand as another option's
    // value.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::cout << kUsage;
            return 0;
        }
        if (arg == "--version") {
            std::cout << "velmora-demo-service " VELMORA_VERSION "\n";
            return 0;
        }
    }
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that needs a value but comes last matches none of the branches below and ends
        // in the final error.
        const bool hasValue = i + 1 < argc;
        if ((arg == "--ports" || arg == "--public-ports") && hasValue) {
            char* end = nullptr;
            // The end pointer exposes trailing characters, so "18080x" is refused; an empty value
            // reads as 0 and fails the lower bound. The upper bound is 65535 - 22 = 65513.
            const long base = std::strtol(argv[++i], &end, 10);
            // The highest port is base + 22.
            if (*end != '\0' || base < 1024 || base > 65535 - 22) {
                std::cerr << "velmora-demo-service: " << arg
                          << " needs a number from 1024 to 65513\n";
                return kUsageError;
            }
            (arg == "--ports" ? options.basePort : options.publicBase) = static_cast<int>(base);
        } else if (arg == "--stop" && hasValue) {
            options.stopMessage = argv[++i];
        } else if (arg == "--log" && hasValue) {
            options.logPath = argv[++i];
        } else if (arg == "--cert-dir" && hasValue) {
            options.certDir = argv[++i];
        } else if (arg == "--media-dir" && hasValue) {
            options.mediaDir = argv[++i];
        } else if (arg == "--home" && hasValue) {
            options.homePage = argv[++i];
            // The configuration page holds it between brackets, as one word.
            if (options.homePage.empty() ||
                options.homePage.find_first_of("[] \t\r\n") != std::string::npos) {
                std::cerr << "velmora-demo-service: --home needs an address without brackets or "
                             "white space\n";
                return kUsageError;
            }
        } else if (arg == "--delay" && hasValue) {
            const std::string value = argv[++i];
            // The last equals sign splits the value, since a prefix may hold a query:
            // "/get_playsource?id=a=500" delays "/get_playsource?id=a" by 500 ms.
            const auto equals = value.rfind('=');
            char* end = nullptr;
            // With no equals sign or nothing after it, strtol is not called and end stays null.
            // The test below therefore has to check for a negative number before it reads *end.
            // Delays go up to 3600000 ms, one hour.
            const long ms = equals == std::string::npos || equals + 1 == value.size()
                                ? -1
                                : std::strtol(value.c_str() + equals + 1, &end, 10);
            if (ms < 0 || ms > 3600000 || *end != '\0') {
                std::cerr << "velmora-demo-service: --delay needs PATH_PREFIX=MS\n";
                return kUsageError;
            }
            options.rules.delays.emplace_back(value.substr(0, equals), static_cast<int>(ms));
        } else if (arg == "--stall" && hasValue) {
            options.rules.stalls.emplace_back(argv[++i]);
        } else if (arg == "--drop" && hasValue) {
            options.rules.drops.emplace_back(argv[++i]);
        } else {
            std::cerr << "velmora-demo-service: unknown option or missing value: " << arg << "\n"
                      << kUsage;
            return kUsageError;
        }
    }
    return -1;
}

std::string ExecutableDir() {
    // The link names the running executable, so the folder is found whatever the working directory
    // is. If it cannot be read, the current directory stands in.
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string(".") : self.parent_path().string();
}

// Returns the first value of the key exactly as sent, with no percent-decoding. A missing key and
// an empty value both give an empty string, which callers that want a page number turn into 0 with
// atoi.
std::string QueryValue(const std::string& target, const std::string& key) {
    const auto query = target.find('?');
    if (query == std::string::npos) {
        return {};
    }
    size_t pos = query + 1;
    // The position may equal the length, as after a trailing "&", where substr gives an empty
    // pair; the next step then moves past the end and stops the loop.
    while (pos <= target.size()) {
        size_t end = target.find('&', pos);
        if (end == std::string::npos) {
            end = target.size();
        }
        const std::string pair = target.substr(pos, end - pos);
        // Adding "=" and testing at the pair's start makes the key match whole: in
        // "?showid=ab&page=2" the key "page" gives "2", while "id" finds nothing.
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
        // The 404 page is sent as HTML whatever type was asked for, since the type describes only
        // a body that exists.
        res.status = 404;
        res.set_content("<html><body>404</body></html>", kHtml);
    }
}

// The demo video's files, read once at start: only these names are ever served, so no request
// can reach another file. A missing file is left out (and answers 404).
class DemoMedia {
public:
    void Load(const std::string& directory) {
        const std::pair<const char*, const char*> files[] = {
            {"demo.mp4", "video/mp4"},
            {"stream/stream.m3u8", "application/vnd.apple.mpegurl"},
            {"stream/init.mp4", "video/mp4"},
            {"stream/seg0.m4s", "video/iso.segment"},
            {"stream/seg1.m4s", "video/iso.segment"},
            {"stream/seg2.m4s", "video/iso.segment"},
            {"stream/seg3.m4s", "video/iso.segment"},
            {"stream/seg4.m4s", "video/iso.segment"},
            {"player.js", "text/javascript; charset=utf-8"},
        };
        for (const auto& [name, type] : files) {
            std::ifstream file(directory + "/" + name, std::ios::binary);
            if (!file) {
                std::cerr << "velmora-demo-service: no " << directory << "/" << name
                          << ": the demo video will not play\n";
                continue;
            }
            std::ostringstream bytes;
            bytes << file.rdbuf();
            // The key is the full request path, subfolder included, such as
            // "/media/stream/seg0.m4s", so a lookup needs no path handling. The whole file is kept
            // in memory.
            m_files[std::string("/media/") + name] = {bytes.str(), type};
        }
    }
    // Answers a GET of `path`; byte ranges are cut by the server library.
    void Answer(const std::string& path, httplib::Response& res) const {
        // Connection threads search the map at once without a lock, which holds only because Load
        // has finished before the first server starts and nothing changes the map later.
        const auto found = m_files.find(path);
        if (found == m_files.end()) {
            res.status = 404;
            res.set_content("<html><body>404</body></html>", kHtml);
            return;
        }
        res.set_content(found->second.first, found->second.second);
    }

private:
    // Request path to the file's bytes and MIME type; the types point at string literals, which
    // live as long as the program.
    std::map<std::string, std::pair<std::string, const char*>> m_files;
};

// Routes of one port, registered on its plain server and, for site ports, its TLS server.
using Routes = std::function<void(httplib::Server&)>;

// One row of the table in main. The port is the one really listened on, not the public one, and
// routes may be called twice, once for each server of a two-scheme port.
struct Port {
    int port;
    bool bothSchemes;
    Routes routes;
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    // Zero is an exit status too (--help, --version), so only a negative result lets the service
    // go on.
    if (const int status = ParseOptions(argc, argv, options); status >= 0) {
        return status;
    }
    if (options.certDir.empty()) {
        options.certDir = ExecutableDir();
    }
    if (options.mediaDir.empty()) {
        options.mediaDir = ExecutableDir() + "/demo-media";
    }
    DemoMedia media;
    // A missing media file is only reported and the service still starts, unlike a log that cannot
    // be opened, which ends it.
    media.Load(options.mediaDir);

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
    // This has to precede the creation of any thread: one started earlier would leave the signals
    // unblocked, and their default action would end the process without the orderly stop.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Writing to a connection the client has closed then returns an error instead of killing the
    // process. Relay asks for this on each send; the setting covers writes made elsewhere.
    signal(SIGPIPE, SIG_IGN);

    // These ports are for listening, while the catalogue gets the public ones, because the links
    // in its pages have to lead through a relay when there is one.
    const DemoPorts ports{options.basePort};
    const int publicBase = options.publicBase ? options.publicBase : options.basePort;
    const DemoCatalogue catalogue(DemoPorts{publicBase});
    const auto stop = options.stopMessage;
    const std::string home = options.homePage;

    std::vector<Port> table;
    // Handlers keep references to the catalogue and media, which stay in main until the servers
    // have ended, and their own copies of the stop message and home page.
    table.push_back(
        {ports.Config(), false, [&catalogue, stop, home](httplib::Server& s) {
             s.Get("/web.html",
                   [&catalogue, stop, home](const httplib::Request&, httplib::Response& res) {
                       res.set_content(catalogue.ConfigPage(stop, home), "text/html");
                   });
             s.Get("/", [&catalogue](const httplib::Request&, httplib::Response& res) {
                 res.set_content(catalogue.HomePage(), kHtml);
             });
             s.Get("/official", [&catalogue](const httplib::Request&, httplib::Response& res) {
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
    table.push_back(
        {ports.Resolver(), false, [&catalogue, &media](httplib::Server& s) {
             s.Get("/", [&catalogue](const httplib::Request& req, httplib::Response& res) {
                 // The page address follows "url=" unescaped, query and all.
                 const std::string prefix = "/?url=";
                 const std::string page = req.target.rfind(prefix, 0) == 0
                                              ? req.target.substr(prefix.size())
                                              : std::string();
                 res.set_content(catalogue.PlayerPage(page), kHtml);
             });
             // The pattern accepts any path below /media/, but the lookup is by exact name, so the
             // rest gets a 404.
             s.Get(R"(/media/.*)", [&media](const httplib::Request& req, httplib::Response& res) {
                 media.Answer(req.path, res);
             });
             s.Get("/bench/video",
                   [&catalogue](const httplib::Request& req, httplib::Response& res) {
                       const bool natural = req.get_param_value("size") == "natural";
                       res.set_content(catalogue.VideoBenchPage(natural), kHtml);
                   });
             // The request log is the report's only reader.
             s.Get("/report",
                   [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
         }});
    table.push_back({ports.Iqiyi(), true, [&catalogue](httplib::Server& s) {
                         s.Get(R"(/v_.*)",
                               [&catalogue](const httplib::Request& req, httplib::Response& res) {
                                   Answer(res, catalogue.IqiyiPage(req.path));
                               });
                     }});
    table.push_back({ports.IqiyiAlbumApi(), false, [&catalogue](httplib::Server& s) {
                         // The two groups are the album and the page number: "/jp/avlist/205/3/"
                         // asks for page 3 of album 205. The closing slash is part of the pattern,
                         // and a path without it finds no route.
                         s.Get(R"(/jp/avlist/(\w+)/(\d+)/)",
                               [&catalogue](const httplib::Request& req, httplib::Response& res) {
                                   res.set_content(
                                       catalogue.IqiyiAlbumList(
                                           req.matches[1], std::atoi(req.matches[2].str().c_str())),
                                       "application/json; charset=utf-8");
                               });
                     }});
    table.push_back({ports.Youku(), true, [&catalogue](httplib::Server& s) {
                         s.Get(R"(/v_show/.*)",
                               [&catalogue](const httplib::Request& req, httplib::Response& res) {
                                   Answer(res, catalogue.YoukuPage(req.path));
                               });
                     }});
    table.push_back({ports.YoukuPlaylistApi(), true, [&catalogue](httplib::Server& s) {
                         s.Get("/page/playlist", [&catalogue](const httplib::Request& req,
                                                              httplib::Response& res) {
                             res.set_content(catalogue.YoukuPlaylist(
                                                 QueryValue(req.target, "showid"),
                                                 std::atoi(QueryValue(req.target, "page").c_str())),
                                             "application/json; charset=utf-8");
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
                                   // The request carries a TLS session only when it came through
                                   // the TLS server, which is how the catalogue learns the scheme
                                   // although both share one public port.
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
                         // The id may be empty in this pattern, so the catalogue can be asked for
                         // an empty cid.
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
    // Both files are needed. With either one absent, no TLS server is made and the two-scheme
    // ports still open, for plain requests only.
    const bool haveTls = std::filesystem::exists(cert) && std::filesystem::exists(key);
    if (!haveTls) {
        std::cerr << "velmora-demo-service: no " << cert << ": site ports serve http only\n";
    }

    std::vector<std::unique_ptr<httplib::Server>> servers;
    std::vector<std::thread> threads;
    std::vector<std::unique_ptr<SchemeSwitch>> switches;
    std::atomic<bool> stopping{false};

    // Builds a server, hooks in the rules and routes, and stores it; null comes back only when the
    // certificate or key cannot be used. The vector owns the servers, and the returned pointer
    // stays valid as it grows, because only the owning pointers move.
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
        server->new_task_queue = [] { return new ThreadPerConnection; };
        server->set_pre_routing_handler([&log, &rules = options.rules, publicPort](
                                            const httplib::Request& req, httplib::Response&) {
            // Logging comes first, so stalled and dropped requests are recorded too. After it a
            // stall wins over a drop, and a drop over a delay. Handled ends the request without
            // its route; Unhandled lets the route answer, after the delay if there is one.
            log.Write(publicPort, req);
            if (PathRules::Matches(rules.stalls, req.target)) {
                Stall(req);
                return httplib::Server::HandlerResponse::Handled;
            }
            if (PathRules::Matches(rules.drops, req.target)) {
                // With the socket shut, the library's answer goes nowhere.
                const int fd = ConnectionOf(req);
                if (fd >= 0) {
                    shutdown(fd, SHUT_RDWR);
                }
                return httplib::Server::HandlerResponse::Handled;
            }
            if (const int ms = rules.DelayFor(req.target); ms > 0) {
                Pause(ms);
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
        routes(*server);
        servers.push_back(std::move(server));
        return servers.back().get();
    };

    for (const Port& entry : table) {
        // The public number keeps the row's offset: with --ports 19080 and --public-ports 18080,
        // port 19090 is logged as 18090.
        httplib::Server* plain =
            makeServer(false, entry.port - ports.base + publicBase, entry.routes);
        if (!entry.bothSchemes) {
            if (!plain->bind_to_port("127.0.0.1", entry.port)) {
                std::cerr << "velmora-demo-service: port " << entry.port << " is in use\n";
                // Leaves at once without destructors, since destroying the threads already started
                // without joining them would call std::terminate.
                std::_Exit(1);
            }
            threads.emplace_back([plain] { plain->listen_after_bind(); });
            continue;
        }
        // The real port belongs to the SchemeSwitch, so the server behind it takes whatever port
        // the system offers. A failure shows as a negative number and is checked below together
        // with the public socket.
        const int plainPort = plain->bind_to_any_port("127.0.0.1");
        int tlsPort = -1;
        if (haveTls) {
            httplib::Server* tls =
                makeServer(true, entry.port - ports.base + publicBase, entry.routes);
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
        // Held by pointer, so the address given to the thread stays good while the vector grows.
        switches.push_back(std::make_unique<SchemeSwitch>(fd, plainPort, tlsPort));
        SchemeSwitch* sw = switches.back().get();
        threads.emplace_back([sw, &stopping] { sw->Run(stopping); });
    }

    // Printed only once the ports have been opened, and std::endl flushes it, so a script reading
    // a pipe can wait for this line. The span shows the ports listened on, for example
    // 18080-18102, while the home page address uses the public base.
    std::cout << "velmora-demo-service: listening on 127.0.0.1 ports " << ports.Config() << "-"
              << ports.Bilibili() << "; home page http://"
              << catalogue.Ports().Host(catalogue.Ports().Config()) << "/"
              << (options.stopMessage ? " (stopped version)" : "") << std::endl;

    int received = 0;
    // Main sleeps here until one of the two blocked signals arrives.
    sigwait(&signals, &received);
    // Both flags go up before the servers are stopped and joined: a stalled or delayed handler
    // still waiting would keep its server's queue, and so the join, from finishing.
    stopping = true;
    g_stopping = true;
    for (auto& server : servers) {
        server->stop();
    }
    // Waits for the server and accept threads. The detached relays are not waited for, and use
    // nothing that main owns.
    for (auto& thread : threads) {
        thread.join();
    }
    return 0;
}
