// velmora-net-relay: stands between clients and the demo service on the loopback interface and
// makes every connection behave as if the service were a round trip away.
//
//   velmora-net-relay --listen FIRST-LAST --to BASE --rtt MS [--rate KBIT]
//                     [--stall-port PORT]... [--drop-port PORT]... [--drop-every N] [--verbose]
//
// Port FIRST + i forwards to port BASE + i. A connection's first bytes towards the service leave
// one and a half round trips after it was accepted (the handshake's round trip, then half a round
// trip on the way), every later chunk half a round trip after it was read, in both directions.
// Bytes of one direction keep their order; a slow connection never holds up another. --rate
// sends each direction through one shared link of that many kbit/s. --stall-port accepts and
// reads but never answers nor forwards; --drop-port and every N-th connection (--drop-every)
// are closed one round trip after they were accepted, with nothing sent.
//
// The kernel here has no netem queueing discipline, so the delays are made here instead.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "loopback_socket.h"

namespace {

using Clock = std::chrono::steady_clock;
using Duration = Clock::duration;

volatile sig_atomic_t g_stop = 0;

void OnSignal(int) {
    g_stop = 1;
}

// Stop reading a side once this much waits to be sent on its behalf.
constexpr size_t kQueueLimit = 4 << 20;

struct Options {
    int first = 0;
    int last = -1;
    int to = 0;
    Duration rtt{};
    long rateKbit = 0;
    std::set<int> stallPorts;
    std::set<int> dropPorts;
    long dropEvery = 0;
    bool verbose = false;
};

struct Chunk {
    Clock::time_point due;
    std::string bytes;  // empty: the end of the stream
};

struct Direction {
    int from = -1;
    int to = -1;
    std::deque<Chunk> queue;
    size_t queued = 0;
    size_t sentOfHead = 0;
    bool readOpen = true;   // more may come from `from`
    bool finished = false;  // the end has been passed on to `to`
    bool blocked = false;   // `to` took only part of the head; wait for it to drain
};

struct Connection {
    long number = 0;
    int port = 0;
    Clock::time_point accepted;
    Direction up;    // client to service
    Direction down;  // service to client
    enum class Kind { kRelay, kStall, kDrop } kind = Kind::kRelay;
    bool dead = false;
};

// One shared link per direction when a rate is set: a chunk leaves when the link is free and
// takes its length's time on it.
struct Link {
    Clock::time_point freeAt{};
};

bool ParsePort(const char* text, int& port) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*end != '\0' || end == text || value < 1 || value > 65535) {
        return false;
    }
    port = static_cast<int>(value);
    return true;
}

bool ParseOptions(int argc, char** argv, Options& options) {
    bool haveTo = false;
    bool haveRtt = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--verbose") {
            options.verbose = true;
        } else if (!hasValue) {
            return false;
        } else if (arg == "--listen") {
            const std::string range = argv[++i];
            const auto dash = range.find('-');
            if (dash == std::string::npos ||
                !ParsePort(range.substr(0, dash).c_str(), options.first) ||
                !ParsePort(range.substr(dash + 1).c_str(), options.last) ||
                options.last < options.first) {
                return false;
            }
        } else if (arg == "--to") {
            haveTo = ParsePort(argv[++i], options.to);
        } else if (arg == "--rtt") {
            char* end = nullptr;
            const double ms = std::strtod(argv[++i], &end);
            if (*end != '\0' || ms < 0 || ms > 60000) {
                return false;
            }
            options.rtt =
                std::chrono::duration_cast<Duration>(std::chrono::duration<double, std::milli>(ms));
            haveRtt = true;
        } else if (arg == "--rate") {
            options.rateKbit = std::strtol(argv[++i], nullptr, 10);
            if (options.rateKbit <= 0) {
                return false;
            }
        } else if (arg == "--stall-port" || arg == "--drop-port") {
            int port = 0;
            if (!ParsePort(argv[++i], port)) {
                return false;
            }
            (arg == "--stall-port" ? options.stallPorts : options.dropPorts).insert(port);
        } else if (arg == "--drop-every") {
            options.dropEvery = std::strtol(argv[++i], nullptr, 10);
            if (options.dropEvery <= 0) {
                return false;
            }
        } else {
            return false;
        }
    }
    return haveTo && haveRtt && options.last >= options.first &&
           options.to + (options.last - options.first) <= 65535;
}

int Listen(int port) {
    return velmora::tools::ListenLoopback(port, 128, SOCK_NONBLOCK);
}

// The service is on the same loopback interface, so a blocking connect returns at once.
int ConnectService(int port) {
    const int fd = velmora::tools::ConnectLoopback(port);
    if (fd >= 0) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    return fd;
}

void SetNoDelay(int fd) {
    const int yes = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

// Closes with a reset rather than a clean end, as a broken connection would.
void Abort(int fd) {
    if (fd < 0) {
        return;
    }
    const linger hard{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close(fd);
}

class Relay {
public:
    explicit Relay(const Options& options) : m_options(options) {}

    bool Bind() {
        for (int port = m_options.first; port <= m_options.last; ++port) {
            const int fd = Listen(port);
            if (fd < 0) {
                std::cerr << "velmora-net-relay: port " << port << " is in use\n";
                return false;
            }
            m_listeners.push_back({fd, port});
        }
        return true;
    }

    void Run() {
        std::vector<pollfd> fds;
        while (!g_stop) {
            fds.clear();
            for (const auto& [fd, port] : m_listeners) {
                fds.push_back({fd, POLLIN, 0});
            }
            const auto now = Clock::now();
            Clock::time_point next = now + std::chrono::seconds(1);
            for (const auto& c : m_connections) {
                // A side with nothing to wait for is left out: a closed socket would report a
                // hang-up on every turn.
                const short client = Interest(c->up, c->down);
                const short service = Interest(c->down, c->up);
                fds.push_back({client ? c->up.from : -1, client, 0});
                fds.push_back({service ? c->down.from : -1, service, 0});
                for (const Direction* d : {&c->up, &c->down}) {
                    if (!d->queue.empty() && !d->blocked) {
                        next = std::min(next, d->queue.front().due);
                    }
                }
                if (c->kind == Connection::Kind::kDrop) {
                    next = std::min(next, c->accepted + m_options.rtt);
                }
            }
            const auto wait = std::max(Duration::zero(), next - now);
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
            const timespec timeout{
                static_cast<time_t>(seconds.count()),
                static_cast<long>(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(wait - seconds).count())};
            if (ppoll(fds.data(), fds.size(), &timeout, nullptr) < 0 && errno != EINTR) {
                break;
            }
            for (size_t i = 0; i < m_listeners.size(); ++i) {
                if (fds[i].revents & POLLIN) {
                    Accept(m_listeners[i].first, m_listeners[i].second);
                }
            }
            // Connections accepted just now were not polled: their fds come after these.
            const size_t polled = (fds.size() - m_listeners.size()) / 2;
            for (size_t i = 0; i < polled; ++i) {
                Connection& c = *m_connections[i];
                const short clientEvents = fds[m_listeners.size() + 2 * i].revents;
                const short serviceEvents = fds[m_listeners.size() + 2 * i + 1].revents;
                if (clientEvents & (POLLIN | POLLHUP | POLLERR)) {
                    Read(c, c.up);
                }
                if (c.down.from >= 0 && (serviceEvents & (POLLIN | POLLHUP | POLLERR))) {
                    Read(c, c.down);
                }
                if (clientEvents & POLLOUT) {
                    c.down.blocked = false;
                }
                if (serviceEvents & POLLOUT) {
                    c.up.blocked = false;
                }
            }
            const auto after = Clock::now();
            for (auto& c : m_connections) {
                if (c->kind == Connection::Kind::kDrop && after >= c->accepted + m_options.rtt) {
                    Note(*c, "dropped");
                    // A plain end with nothing sent, not a reset.
                    c->up.finished = c->down.finished = true;
                    c->dead = true;
                }
                Flush(*c, c->up, after);
                Flush(*c, c->down, after);
                if (c->up.finished && c->down.finished) {
                    c->dead = true;
                }
                if (c->dead) {
                    Close(*c);
                }
            }
            std::erase_if(m_connections, [](const auto& c) { return c->dead; });
        }
        for (auto& c : m_connections) {
            Close(*c);
        }
        for (const auto& [fd, port] : m_listeners) {
            close(fd);
        }
    }

private:
    short Interest(const Direction& mine, const Direction& other) const {
        short events = 0;
        if (mine.readOpen && mine.queued < kQueueLimit) {
            events |= POLLIN;
        }
        if (other.blocked) {
            events |= POLLOUT;
        }
        return events;
    }

    void Accept(int listener, int port) {
        while (true) {
            const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client < 0) {
                return;
            }
            SetNoDelay(client);
            auto c = std::make_unique<Connection>();
            c->number = ++m_accepted;
            c->port = port;
            c->accepted = Clock::now();
            c->up.from = client;
            c->down.to = client;
            if (m_options.stallPorts.count(port)) {
                c->kind = Connection::Kind::kStall;
            } else if (m_options.dropPorts.count(port) ||
                       (m_options.dropEvery > 0 && c->number % m_options.dropEvery == 0)) {
                c->kind = Connection::Kind::kDrop;
            } else {
                const int service = ConnectService(m_options.to + (port - m_options.first));
                if (service < 0) {
                    // Nothing behind this port: the client learns it a round trip later.
                    c->kind = Connection::Kind::kDrop;
                } else {
                    SetNoDelay(service);
                    c->up.to = service;
                    c->down.from = service;
                }
            }
            Note(*c, c->kind == Connection::Kind::kStall  ? "accepted (stalled)"
                     : c->kind == Connection::Kind::kDrop ? "accepted (to be dropped)"
                                                          : "accepted");
            m_connections.push_back(std::move(c));
        }
    }

    void Read(Connection& c, Direction& d) {
        if (!d.readOpen || d.from < 0) {
            return;
        }
        char buffer[65536];
        const ssize_t n = recv(d.from, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            return;
        }
        if (c.kind != Connection::Kind::kRelay) {
            // Read and thrown away; the connection ends when the client closes it.
            if (n <= 0) {
                Note(c, "closed by the client");
                d.readOpen = false;
                c.dead = true;
            }
            return;
        }
        const auto now = Clock::now();
        Clock::time_point due = now + m_options.rtt / 2;
        if (&d == &c.up) {
            due = std::max(due, c.accepted + m_options.rtt + m_options.rtt / 2);
        }
        if (n <= 0) {
            d.readOpen = false;
        }
        if (n > 0 && m_options.rateKbit > 0) {
            Link& link = &d == &c.up ? m_upLink : m_downLink;
            const auto onLink = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(
                static_cast<double>(n) * 8.0 / (static_cast<double>(m_options.rateKbit) * 1000.0)));
            due = std::max(due, link.freeAt) + onLink;
            link.freeAt = due;
        }
        if (!d.queue.empty()) {
            due = std::max(due, d.queue.back().due);
        }
        d.queue.push_back({due, n > 0 ? std::string(buffer, static_cast<size_t>(n)) : ""});
        d.queued += n > 0 ? static_cast<size_t>(n) : 0;
    }

    void Flush(Connection& c, Direction& d, Clock::time_point now) {
        while (!d.blocked && !d.queue.empty() && d.queue.front().due <= now) {
            Chunk& head = d.queue.front();
            if (head.bytes.empty()) {
                shutdown(d.to, SHUT_WR);
                d.finished = true;
                d.queue.pop_front();
                continue;
            }
            const ssize_t m = send(d.to, head.bytes.data() + d.sentOfHead,
                                   head.bytes.size() - d.sentOfHead, MSG_NOSIGNAL);
            if (m < 0 && errno == EAGAIN) {
                d.blocked = true;
                return;
            }
            if (m < 0) {
                Note(c, "broken");
                c.dead = true;
                return;
            }
            d.sentOfHead += static_cast<size_t>(m);
            if (d.sentOfHead < head.bytes.size()) {
                d.blocked = true;
                return;
            }
            d.queued -= head.bytes.size();
            d.sentOfHead = 0;
            d.queue.pop_front();
        }
    }

    void Close(Connection& c) {
        for (const int fd : {c.up.from, c.down.from}) {
            if (fd < 0) {
                continue;
            }
            if (c.up.finished && c.down.finished) {
                close(fd);
            } else {
                Abort(fd);
            }
        }
        c.up.from = c.down.from = -1;
        Note(c, "closed");
    }

    void Note(const Connection& c, const char* what) {
        if (!m_options.verbose) {
            return;
        }
        const double ms =
            std::chrono::duration<double, std::milli>(Clock::now() - c.accepted).count();
        std::fprintf(stderr, "velmora-net-relay: #%ld port %d %s at +%.1f ms\n", c.number, c.port,
                     what, ms);
    }

    const Options& m_options;
    std::vector<std::pair<int, int>> m_listeners;  // fd, port
    std::vector<std::unique_ptr<Connection>> m_connections;
    long m_accepted = 0;
    Link m_upLink;
    Link m_downLink;
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::cerr << "usage: velmora-net-relay --listen FIRST-LAST --to BASE --rtt MS "
                     "[--rate KBIT] [--stall-port PORT]... [--drop-port PORT]... "
                     "[--drop-every N] [--verbose]\n";
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    struct sigaction stop {};
    stop.sa_handler = OnSignal;
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);

    Relay relay(options);
    if (!relay.Bind()) {
        return 1;
    }
    std::cout << "velmora-net-relay: ports " << options.first << "-" << options.last << " to "
              << options.to << "-" << options.to + (options.last - options.first) << ", round trip "
              << std::chrono::duration<double, std::milli>(options.rtt).count() << " ms"
              << std::endl;
    relay.Run();
    return 0;
}
