// A loopback HTTP server on raw sockets that records every request byte for byte and answers
// with whatever the test scripts, including answers that stall or break off.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::testing {

// Accepts loopback connections on one thread and gives each accepted connection a worker thread of
// its own. A worker cuts requests out of the byte stream, records each one, asks the handler for a
// reply and plays that reply out, then reads the next request or closes. Tests read the recorded
// requests under the mutex that also guards the list of open connections. Stop ends the acceptor
// first and the workers after it, and the destructor calls it.
struct RawRequest {
    std::string head;  // request line and header lines, each ended by CR LF, without the empty line
    std::string body;
    int connection = 0;  // which accepted connection carried it, counted from 0

    // An empty head gives an empty string, so this also works on what LastRequest returns before
    // any request came.
    std::string RequestLine() const { return head.substr(0, head.find("\r\n")); }
    // The header lines after the request line, in the order sent.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::size_t start = head.find("\r\n");
        // The head ends with CR LF, so the last match has nothing behind it and ends the loop
        // without an empty line. With "GET / HTTP/1.1", "A: b" and their line ends (22 bytes),
        // matches fall at 14 and 20, and 20 + 2 is the size.
        while (start != std::string::npos && start + 2 < head.size()) {
            start += 2;
            const std::size_t end = head.find("\r\n", start);
            lines.push_back(head.substr(start, end - start));
            start = end;
        }
        return lines;
    }
    // The header lines without Host, which the transport always adds.
    std::vector<std::string> LinesWithoutHost() const {
        std::vector<std::string> lines;
        for (std::string& line : Lines()) {
            if (line.rfind("Host: ", 0) != 0) {
                lines.push_back(std::move(line));
            }
        }
        return lines;
    }
};

// What the server does with one request.
struct RawReply {
    std::string bytes;        // written as they are
    bool stallAfter = false;  // then send nothing more for `stall` (until the server stops
                              // when zero) and then `afterStall`
    std::chrono::milliseconds stall{0};
    std::string afterStall;
    bool close = false;  // close the connection after writing
    // After `bytes`: one byte of `trickleByte` every `trickle` (when non-zero), `trickleCount`
    // times or, when zero, until the client goes or the server stops.
    std::chrono::milliseconds trickle{0};
    std::size_t trickleCount = 0;
    char trickleByte = 'x';
    // After `bytes`: blocks of `endlessByte` as fast as the client takes them, until it goes.
    bool endless = false;
    char endlessByte = 'x';
};

class RawServer {
public:
    using Handler = std::function<RawReply(const RawRequest&)>;

    explicit RawServer(Handler handler) : m_handler(std::move(handler)) {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        int yes = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;  // a free port
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listen, 64);
        socklen_t length = sizeof address;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // Started last, when the socket listens and the port is known. The kernel queues clients
        // that connect before the first accept.
        m_acceptor = std::thread([this] { AcceptLoop(); });
    }

    ~RawServer() { Stop(); }
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    void Stop() {
        // Only the first call does the work, so the destructor may follow an explicit Stop.
        if (m_stopping.exchange(true)) {
            return;
        }
        m_stopCondition.notify_all();
        ::shutdown(m_listen, SHUT_RDWR);
        ::close(m_listen);
        // Once the acceptor has ended, no connection or worker can be added, so the lists below
        // are final.
        if (m_acceptor.joinable()) {
            m_acceptor.join();
        }
        std::vector<std::thread> workers;
        {
            std::lock_guard lock(m_mutex);
            // The sockets are shut down, not closed: that ends a worker's blocked recv or send,
            // and the worker closes its own descriptor in Finish.
            for (int fd : m_connections) {
                ::shutdown(fd, SHUT_RDWR);
            }
            // Taken out so that the joins run without the mutex, which each worker still needs in
            // Finish; joining under it would deadlock.
            workers.swap(m_workers);
        }
        for (std::thread& worker : workers) {
            worker.join();
        }
    }

    int Port() const { return m_port; }
    std::string Url(std::string_view path = "/") const {
        return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
    }

    std::vector<RawRequest> Requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    RawRequest LastRequest() const {
        std::lock_guard lock(m_mutex);
        return m_requests.empty() ? RawRequest{} : m_requests.back();
    }

private:
    void AcceptLoop() {
        while (!m_stopping) {
            const int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0) {
                return;
            }
            std::lock_guard lock(m_mutex);
            // Checked again under the lock, for a connection accepted while Stop was beginning.
            if (m_stopping) {
                ::close(fd);
                return;
            }
            m_connections.push_back(fd);
            const int index = m_accepted++;
            m_workers.emplace_back([this, fd, index] { Serve(fd, index); });
        }
    }

    static bool ReadMore(int fd, std::string& buffer) {
        char chunk[4096];
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        // Zero means the client closed its side, a negative value an error; both end the
        // connection.
        if (got <= 0) {
            return false;
        }
        buffer.append(chunk, static_cast<std::size_t>(got));
        return true;
    }

    static std::size_t ContentLength(const std::string& head) {
        std::size_t start = 0;
        // Begins at the end of the request line, so only header lines are compared. The name must
        // match in case and be followed by one space, 16 characters in all; without such a line
        // the body counts as empty.
        while ((start = head.find("\r\n", start)) != std::string::npos) {
            start += 2;
            if (head.compare(start, 16, "Content-Length: ") == 0) {
                return std::stoul(head.substr(start + 16));
            }
        }
        return 0;
    }

    void Serve(int fd, int connection) {
        std::string buffer;
        for (;;) {
            std::size_t end;
            while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
                if (!ReadMore(fd, buffer)) {
                    return Finish(fd);
                }
            }
            RawRequest request;
            // Keeps the CR LF of the last header line and drops the empty line: with the blank
            // line found at 20, the head is 22 bytes and 24 leave the buffer.
            request.head = buffer.substr(0, end + 2);
            buffer.erase(0, end + 4);
            const std::size_t length = ContentLength(request.head);
            while (buffer.size() < length) {
                if (!ReadMore(fd, buffer)) {
                    return Finish(fd);
                }
            }
            request.body = buffer.substr(0, length);
            request.connection = connection;
            // Bytes past the body stay in the buffer as the start of the next request on this
            // connection.
            buffer.erase(0, length);
            {
                // Recorded before the handler runs, so a client that has seen any of the reply
                // finds its request in Requests.
                std::lock_guard lock(m_mutex);
                m_requests.push_back(request);
            }
            // Called without the lock, so a handler may read Requests; handlers of different
            // connections can run at the same time.
            const RawReply reply = m_handler(request);
            std::size_t sent = 0;
            // send may take only part of the bytes. MSG_NOSIGNAL turns a vanished client into an
            // error instead of a SIGPIPE that would end the test process.
            while (sent < reply.bytes.size()) {
                const ssize_t n =
                    ::send(fd, reply.bytes.data() + sent, reply.bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) {
                    return Finish(fd);
                }
                sent += static_cast<std::size_t>(n);
            }
            // The modes are tried in the order trickle, endless, stall, and each closes the
            // connection when done, whatever `close` says.
            if (reply.trickle.count() > 0) {
                for (std::size_t n = 0; reply.trickleCount == 0 || n < reply.trickleCount; ++n) {
                    std::unique_lock lock(m_mutex);
                    // The wait comes before each byte and doubles as a sleep that stopping can cut
                    // short: a count of 3 at 100 ms sends at about 100, 200 and 300 ms.
                    if (m_stopCondition.wait_for(lock, reply.trickle,
                                                 [this] { return m_stopping.load(); })) {
                        break;
                    }
                    // Released before send, which may block while Stop needs the mutex to shut the
                    // socket down.
                    lock.unlock();
                    if (::send(fd, &reply.trickleByte, 1, MSG_NOSIGNAL) != 1) {
                        break;
                    }
                }
                return Finish(fd);
            }
            if (reply.endless) {
                const std::string block(64 * 1024, reply.endlessByte);
                while (!m_stopping && ::send(fd, block.data(), block.size(), MSG_NOSIGNAL) > 0) {
                }
                return Finish(fd);
            }
            if (reply.stallAfter) {
                std::unique_lock lock(m_mutex);
                const auto stopped = [this] { return m_stopping.load(); };
                if (reply.stall.count() > 0) {
                    m_stopCondition.wait_for(lock, reply.stall, stopped);
                } else {
                    m_stopCondition.wait(lock, stopped);
                }
                const bool stopping = m_stopping;
                lock.unlock();
                // A stall cut short by stopping sends no `afterStall`.
                if (!stopping && !reply.afterStall.empty()) {
                    ::send(fd, reply.afterStall.data(), reply.afterStall.size(), MSG_NOSIGNAL);
                }
                return Finish(fd);
            }
            if (reply.close) {
                return Finish(fd);
            }
        }
    }

    void Finish(int fd) {
        std::lock_guard lock(m_mutex);
        // Removed and closed under one lock, so Stop cannot shut down a descriptor number that has
        // since been reused.
        std::erase(m_connections, fd);
        ::close(fd);
    }

    Handler m_handler;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    // Guards the connections, their count, the workers and the requests; mutable for the const
    // readers.
    mutable std::mutex m_mutex;
    std::condition_variable m_stopCondition;
    std::vector<int> m_connections;
    int m_accepted = 0;
    std::vector<std::thread> m_workers;
    std::vector<RawRequest> m_requests;
    std::thread m_acceptor;
};

// A complete response with a Content-Length, for handlers that just answer.
inline std::string Response(std::string_view statusLine, std::string_view headerLines,
                            std::string_view body) {
    std::string out(statusLine);
    out += "\r\n";
    out += headerLines;
    // Each header line passed in must bring its own CR LF. No header lines and the body "ok" give
    // "Content-Length: 2" straight after the status line.
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    out += body;
    return out;
}

// Writes `bytes`; with `close` the connection ends after them.
inline RawReply Reply(std::string bytes, bool close = false) {
    RawReply reply;
    reply.bytes = std::move(bytes);
    reply.close = close;
    return reply;
}

// Leaves the connection open, so the client may send its next request on it.
inline RawReply Ok(std::string_view body = "ok") {
    return Reply(Response("HTTP/1.1 200 OK", "", body));
}

}  // namespace velmora::testing
