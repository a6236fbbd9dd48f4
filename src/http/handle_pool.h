// Connections, TLS sessions and name lookups outlive a call: a site build makes dozens of
// requests to the same hosts in a row, and a fresh TCP and TLS handshake for each costs more than
// a local exchange itself. Idle connections stay with the easy handle that made them, and a handle
// serves one thread at a time, so a connection is never used by two threads at once; TLS sessions
// and lookups go through a share whose locks make it safe across threads. Handles and shares are
// kept apart per trust in force (the extra CA file and what it holds), so a connection or a
// session verified under other trust is never taken up again.
#pragma once

#include <curl/curl.h>

#include <string>
#include <vector>

namespace velmora::detail {

struct IdleHandle {
    CURL* handle = nullptr;
    // Drives the handle, so every limit is checked on our own clock rather than on curl's
    // once-a-second progress calls; it also holds the handle's kept connections.
    CURLM* multi = nullptr;
    curl_socket_t keptSocket = CURL_SOCKET_BAD;  // of the last exchange, while still open
    // The receive buffer of the last exchange, kept for the next. A page goes to the caller as a
    // copy of its exact size made after the transfer, which costs less than what receiving into
    // a fresh buffer does: pages freed next to the transfer's own freed buffers let the heap give
    // the memory back to the system and fault it in again for every page.
    std::string spare;
    std::string trust;
    // Where the handle last had connections: scheme, host, port and proxy of the latest exchanges.
    std::vector<std::string> origins;
};

// A pooled handle for the length of one exchange, redirects included: one for the trust `trust`
// (a TrustKey), preferably one with a connection to `origin`. Its handles are null when none can
// be made.
class Lease {
public:
    Lease(const std::string& trust, const std::string& origin);
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    CURL* Handle() const { return m_idle.handle; }
    CURLM* Multi() const { return m_idle.multi; }
    curl_socket_t KeptSocket() const { return m_idle.keptSocket; }
    std::string& Spare() { return m_idle.spare; }
    // Hands the page over to `page` and keeps the buffer it arrived in, unless it is huge: a
    // large page goes over as it is, so it is never held twice.
    void TakePage(std::string& received, std::string& page);
    // Notes whether the exchange just made with `origin` left its connection `kept` open for the
    // next.
    void Used(const std::string& origin, curl_socket_t kept);

private:
    IdleHandle m_idle;
};

}  // namespace velmora::detail
