// The pool of idle easy handles, each with the connections it keeps, and the shares that carry
// TLS sessions and name lookups between them.
#include "http/handle_pool.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <deque>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace velmora::detail {

namespace {

// One libcurl share object with its own mutexes, through which all handles of one trust exchange
// TLS sessions and name lookups. Connections are not shared; they stay with each handle's multi.
// When set-up fails, Get() returns null and handles simply run without sharing.
class Share {
public:
    Share() : m_share(curl_share_init()) {
        if (m_share == nullptr) {
            return;
        }
        // The chain stops at the first refused option, and a half-configured share is discarded
        // whole, so no handle ever uses one that lacks its locks.
        const bool ok =
            curl_share_setopt(m_share, CURLSHOPT_LOCKFUNC, Lock) == CURLSHE_OK &&
            curl_share_setopt(m_share, CURLSHOPT_UNLOCKFUNC, Unlock) == CURLSHE_OK &&
            curl_share_setopt(m_share, CURLSHOPT_USERDATA, this) == CURLSHE_OK &&
            curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK &&
            curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK;
        if (!ok) {
            curl_share_cleanup(m_share);
            m_share = nullptr;
        }
    }
    // libcurl holds `this` as the callbacks' user pointer, so the object must stay at one address.
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

    CURLSH* Get() const { return m_share; }

private:
    // Each kind of shared data has its own mutex, so a name lookup does not wait on the session
    // cache. An index outside the array falls back to mutex 0.
    static std::mutex& LockFor(void* user, curl_lock_data data) {
        auto& locks = static_cast<Share*>(user)->m_locks;
        const auto index = static_cast<std::size_t>(data);
        return locks[index < locks.size() ? index : 0];
    }
    // The access mode is ignored: readers lock exclusively too, which lets Unlock, which is not
    // told the mode, always do the same thing.
    static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        LockFor(user, data).lock();
    }
    static void Unlock(CURL*, curl_lock_data data, void* user) { LockFor(user, data).unlock(); }

    CURLSH* m_share;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> m_locks;
};

constexpr std::size_t kOriginsKept = 5;  // curl's own default number of kept connections
constexpr std::size_t kIdleHandles = 8;
// 1 MiB, compared with a buffer's capacity rather than its length.
constexpr std::size_t kLargestSpare = 1u << 20;

class HandlePool {
public:
    // A handle for the trust `trust`, preferably one with a connection to `origin`; null when
    // none can be made.
    IdleHandle Take(const std::string& trust, const std::string& origin) {
        {
            std::lock_guard lock(m_mutex);
            auto best = m_idle.end();
            for (auto it = m_idle.rbegin(); it != m_idle.rend(); ++it) {
                if (it->trust != trust) {
                    continue;
                }
                if (std::find(it->origins.begin(), it->origins.end(), origin) !=
                    it->origins.end()) {
                    // A reverse iterator's base() lies one element past the one it refers to, so
                    // stepping on first gives the forward iterator to this very element, as erase
                    // needs.
                    best = std::next(it).base();
                    break;
                }
                // Only the first trust match is remembered; as the scan runs from the back, that
                // is the most recently used one.
                if (best == m_idle.end()) {
                    best = std::next(it).base();
                }
            }
            if (best != m_idle.end()) {
                IdleHandle taken = std::move(*best);
                m_idle.erase(best);
                return taken;
            }
        }
        IdleHandle fresh;
        fresh.trust = trust;
        fresh.handle = curl_easy_init();
        fresh.multi = curl_multi_init();
        if (fresh.handle == nullptr || fresh.multi == nullptr) {
            // Close nulls both pointers, so a failure of either one reaches the caller as a null
            // handle.
            Close(fresh);
            return fresh;
        }
        // ShareFor locks m_mutex itself, so this must stay outside the locked block above; the
        // mutex is not recursive.
        if (CURLSH* share = ShareFor(trust)) {
            curl_easy_setopt(fresh.handle, CURLOPT_SHARE, share);
        }
        return fresh;
    }

    void Give(IdleHandle idle) {
        // Evicted handles are closed after the lock is released, so that tearing down connections
        // does not hold up other threads. With eight idle, a ninth pushes out the front one, the
        // longest unused.
        std::vector<IdleHandle> surplus;
        {
            std::lock_guard lock(m_mutex);
            m_idle.push_back(std::move(idle));
            while (m_idle.size() > kIdleHandles) {
                surplus.push_back(std::move(m_idle.front()));
                m_idle.pop_front();
            }
        }
        for (IdleHandle& handle : surplus) {
            Close(handle);
        }
    }

    static void Close(IdleHandle& idle) {
        // The multi handle first: it holds the connections, the easy handle only points at it.
        if (idle.multi != nullptr) {
            curl_multi_cleanup(idle.multi);
            idle.multi = nullptr;
        }
        if (idle.handle != nullptr) {
            curl_easy_cleanup(idle.handle);
            idle.handle = nullptr;
        }
    }

private:
    CURLSH* ShareFor(const std::string& trust) {
        std::lock_guard lock(m_mutex);
        std::unique_ptr<Share>& share = m_shares[trust];
        if (!share) {
            share = std::make_unique<Share>();
        }
        return share->Get();
    }

    std::mutex m_mutex;
    std::deque<IdleHandle> m_idle;  // the most recently used last
    // Shares live as long as the process: a handle may still point at one whose trust is gone.
    std::map<std::string, std::unique_ptr<Share>> m_shares;
};

HandlePool& Pool() {
    static auto* pool = new HandlePool();  // never destroyed: handles may be in use at exit
    return *pool;
}

}  // namespace

Lease::Lease(const std::string& trust, const std::string& origin)
    : m_idle(Pool().Take(trust, origin)) {}

Lease::~Lease() {
    // A lease that got no handle has nothing to return, which keeps null handles out of the pool.
    if (m_idle.handle != nullptr) {
        Pool().Give(std::move(m_idle));
    }
}

// Up to the limit, the page gets a copy and the receive buffer is kept as the spare for the next
// exchange; a larger buffer is moved out, so an idle handle does not hold on to it.
void Lease::TakePage(std::string& received, std::string& page) {
    if (received.capacity() > kLargestSpare) {
        page = std::move(received);
        received = std::string();
        return;
    }
    page.assign(received);
    m_idle.spare = std::move(received);
}

void Lease::Used(const std::string& origin, curl_socket_t kept) {
    auto& origins = m_idle.origins;
    // Removing the origin first prevents duplicates and also forgets it when no connection was
    // kept. With a, b, c, d, e listed, using f leaves f, a, b, c, d; using c leaves c, a, b, d, e.
    std::erase(origins, origin);
    m_idle.keptSocket = kept;
    if (kept == CURL_SOCKET_BAD) {
        return;
    }
    origins.insert(origins.begin(), origin);
    if (origins.size() > kOriginsKept) {
        origins.resize(kOriginsKept);
    }
}

}  // namespace velmora::detail
