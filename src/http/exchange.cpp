// One request/response exchange over a libcurl easy handle, with redirects followed here rather
// than inside curl so that every request line and header block is the one the routine built.
#include "http/exchange.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "http/headers.h"
#include "http/transport.h"
#include "text/gbk_text.h"

namespace velmora::detail {

namespace {

using Clock = std::chrono::steady_clock;

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char a = text[i];
        char b = prefix[i];
        if (a >= 'A' && a <= 'Z') {
            a = static_cast<char>(a - 'A' + 'a');
        }
        if (b >= 'A' && b <= 'Z') {
            b = static_cast<char>(b - 'A' + 'a');
        }
        if (a != b) {
            return false;
        }
    }
    return true;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && StartsWithNoCase(a, b);
}

bool GlobalInit() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ready;
}

// Bytes a request line cannot carry (controls, space, DEL, 8-bit) go out percent-encoded.
std::string EscapeTarget(std::string_view target) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(target.size());
    for (char c : target) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F) {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

std::string DropFragment(std::string_view target) {
    // A fragment belongs to the client; it is never part of a request target on the wire.
    return std::string(target.substr(0, target.find('#')));
}

std::string Origin(const Endpoint& endpoint) {
    return std::string(endpoint.secure ? "https://" : "http://") + endpoint.host + ":" +
           std::to_string(endpoint.port);
}

struct CurlHandle {
    CURL* handle = curl_easy_init();
    ~CurlHandle() {
        if (handle != nullptr) {
            curl_easy_cleanup(handle);
        }
    }
    CurlHandle() = default;
    CurlHandle(const CurlHandle&) = delete;
    CurlHandle& operator=(const CurlHandle&) = delete;
};

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

bool Append(Slist& list, const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown == nullptr) {
        return false;
    }
    list.release();
    list.reset(grown);
    return true;
}

// What one transfer collects through curl's callbacks.
struct TransferState {
    std::string headerBlock;
    std::string body;
    int statusCode = 0;
    bool headersDone = false;
    bool expectBody = true;  // false for HEAD, whose Content-Length announces nothing to read
    std::size_t maxBodyBytes = kDefaultBodyLimit;
    bool tooLarge = false;  // the body ran, or was announced to run, past maxBodyBytes
    // The socket the answer comes in on: the one this transfer opened, else the one the handle
    // kept from its last exchange, which it goes on with when the address is the same.
    curl_socket_t socket = CURL_SOCKET_BAD;
};

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* state = static_cast<TransferState*>(user);
    const std::size_t length = size * count;
    std::string_view line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    if (StartsWithNoCase(line, "HTTP/")) {
        // A new response starts: an interim 1xx, a redirect step or the final answer.
        state->headerBlock.clear();
        state->body.clear();
        state->headersDone = false;
        state->tooLarge = false;
        state->statusCode = 0;
        const std::size_t space = line.find(' ');
        if (space != std::string_view::npos) {
            int code = 0;
            for (std::size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9';
                 ++i) {
                code = code * 10 + (line[i] - '0');
                if (code > 999) {
                    break;
                }
            }
            state->statusCode = code;
        }
    } else if (state->headersDone) {
        return length;  // trailers after a chunked body are not part of the header block
    } else if (StartsWithNoCase(line, "Content-Length:") && state->expectBody) {
        // Room for the announced body at once, so a large page is not copied while it grows; a
        // body announced past the limit fails once the header block is whole.
        const std::string digits(line.substr(15));
        const unsigned long long announced = std::strtoull(digits.c_str(), nullptr, 10);
        if (announced > state->maxBodyBytes) {
            state->tooLarge = true;
        } else if (announced > 0) {
            state->body.reserve(static_cast<std::size_t>(announced));
        }
    }
    if (line.empty()) {
        if (state->statusCode >= 100 && state->statusCode < 200) {
            state->headerBlock.clear();  // only the final response's block is reported
            state->tooLarge = false;
            return length;
        }
        state->headersDone = true;
    }
    state->headerBlock.append(line);
    state->headerBlock += "\r\n";
    if (state->headersDone && state->tooLarge) {
        return 0;  // ends the transfer before any of the body is read
    }
    return length;
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* state = static_cast<TransferState*>(user);
    const std::size_t length = size * count;
    if (length > state->maxBodyBytes - std::min(state->maxBodyBytes, state->body.size())) {
        state->tooLarge = true;
        return 0;  // anything but `length` ends the transfer
    }
    state->body.append(data, length);
    return length;
}

int OnProgress(void* user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
               curl_off_t ulNow) {
    (void)ulTotal;
    (void)ulNow;
    auto* state = static_cast<TransferState*>(user);
    if (dlTotal <= 0 || dlNow < dlTotal) {
        // A server that leaves Nagle on holds a small write back until its previous one is
        // acknowledged: the second TLS 1.3 session ticket after a handshake, or the body after
        // the header block. Our delayed ACK then puts the answer off by 40 ms. Acknowledging at
        // once while the answer is awaited takes that stall out.
        if (state->socket != CURL_SOCKET_BAD) {
            const int yes = 1;
            ::setsockopt(state->socket, IPPROTO_TCP, TCP_QUICKACK, &yes, sizeof yes);
        }
    }
    return 0;
}

// Loading and parsing the system's CA bundle costs far more than a local exchange, so the trusted
// store is built once per process and state of the extra CA file, and every TLS handshake takes a
// reference to it instead of having curl load the bundle again for each handle.
struct FileState {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    bool operator==(const FileState& other) const {
        return exists == other.exists && device == other.device && inode == other.inode &&
               size == other.size && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

FileState StateOf(const std::string& path) {
    FileState state;
    struct stat info {};
    if (!path.empty() && ::stat(path.c_str(), &info) == 0) {
        state.exists = true;
        state.device = info.st_dev;
        state.inode = info.st_ino;
        state.size = info.st_size;
        state.modified = info.st_mtim;
    }
    return state;
}

// The locations curl itself trusts by default, so the shared store follows the same system rules.
struct SystemLocations {
    std::string caInfo;
    std::string caPath;
};

const SystemLocations& DefaultLocations() {
    static const SystemLocations locations = [] {
        SystemLocations found;
        CurlHandle probe;
        char* value = nullptr;
        if (probe.handle != nullptr &&
            curl_easy_getinfo(probe.handle, CURLINFO_CAINFO, &value) == CURLE_OK &&
            value != nullptr) {
            found.caInfo = value;
        }
        value = nullptr;
        if (probe.handle != nullptr &&
            curl_easy_getinfo(probe.handle, CURLINFO_CAPATH, &value) == CURLE_OK &&
            value != nullptr) {
            found.caPath = value;
        }
        return found;
    }();
    return locations;
}

// The system's CA bundle, read into the store only when a chain needs a certificate the store
// does not hold yet: parsing the whole bundle costs more than a local TLS exchange, and a site
// whose chain ends at the extra file's CA never needs it.
struct LazyBundle {
    std::string path;
    std::once_flag loaded;
};

int LazyBundleBySubject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name,
                        X509_OBJECT* found) {
    auto* bundle = static_cast<LazyBundle*>(X509_LOOKUP_get_method_data(lookup));
    X509_STORE* store = X509_LOOKUP_get_store(lookup);
    if (bundle == nullptr || store == nullptr || type != X509_LU_X509) {
        return 0;
    }
    std::call_once(bundle->loaded, [&] {
        X509_load_cert_crl_file(lookup, bundle->path.c_str(), X509_FILETYPE_PEM);
        ERR_clear_error();
    });
    int ok = 0;
    if (X509_STORE_lock(store) == 1) {
        X509_OBJECT* match =
            X509_OBJECT_retrieve_by_subject(X509_STORE_get0_objects(store), type, name);
        ok = match != nullptr && X509_OBJECT_set1_X509(found, X509_OBJECT_get0_X509(match)) == 1;
        X509_STORE_unlock(store);
    }
    return ok;
}

void LazyBundleFree(X509_LOOKUP* lookup) {
    delete static_cast<LazyBundle*>(X509_LOOKUP_get_method_data(lookup));
}

X509_LOOKUP_METHOD* LazyBundleMethod() {
    static X509_LOOKUP_METHOD* method = [] {
        X509_LOOKUP_METHOD* made = X509_LOOKUP_meth_new("velmora lazy CA bundle");
        if (made != nullptr &&
            (X509_LOOKUP_meth_set_get_by_subject(made, LazyBundleBySubject) != 1 ||
             X509_LOOKUP_meth_set_free(made, LazyBundleFree) != 1)) {
            X509_LOOKUP_meth_free(made);
            made = nullptr;
        }
        return made;
    }();
    return method;
}

bool AddLazyBundle(X509_STORE* store, const std::string& path) {
    // An unreadable bundle fails every handshake, as curl's own loading of it would.
    if (::access(path.c_str(), R_OK) != 0 || LazyBundleMethod() == nullptr) {
        return false;
    }
    X509_LOOKUP* lookup = X509_STORE_add_lookup(store, LazyBundleMethod());
    if (lookup == nullptr) {
        return false;
    }
    auto* bundle = new LazyBundle{path, {}};
    if (X509_LOOKUP_set_method_data(lookup, bundle) != 1) {
        delete bundle;
        return false;
    }
    return true;
}

// The system's trust plus the extra file's certificates; null when the system's cannot be loaded,
// which fails the handshake just as curl's own loading would.
X509_STORE* BuildStore(const std::string& extraCaFile) {
    const SystemLocations& system = DefaultLocations();
    X509_STORE* store = X509_STORE_new();
    if (store == nullptr) {
        return nullptr;
    }
    bool ok = true;
    if (!system.caInfo.empty()) {
        ok = AddLazyBundle(store, system.caInfo);
    }
    if (ok && !system.caPath.empty()) {
        ok = X509_STORE_load_path(store, system.caPath.c_str()) == 1;
    }
    if (!ok) {
        ERR_clear_error();
        X509_STORE_free(store);
        return nullptr;
    }
    if (!extraCaFile.empty()) {
        if (FILE* file = std::fopen(extraCaFile.c_str(), "rb")) {
            // A missing or unreadable file adds nothing; the system's rules still decide.
            while (X509* cert = PEM_read_X509(file, nullptr, nullptr, nullptr)) {
                X509_STORE_add_cert(store, cert);
                X509_free(cert);
            }
            std::fclose(file);
        }
    }
    ERR_clear_error();
    // The same chain-building rules curl puts on a store it fills itself.
    X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
    return store;
}

struct CachedStore {
    FileState state;
    X509_STORE* store = nullptr;
};

// Returns a new reference to the store for `extraCaFile`, or null. Stores stay reachable from
// the cache until the process ends; a handshake under way keeps its own reference.
X509_STORE* SharedStore(const std::string& extraCaFile) {
    static std::mutex mutex;
    static auto* cache = new std::map<std::string, CachedStore>();
    const FileState state = StateOf(extraCaFile);
    std::lock_guard lock(mutex);
    CachedStore& entry = (*cache)[extraCaFile];
    if (entry.store == nullptr || !(entry.state == state)) {
        X509_STORE* built = BuildStore(extraCaFile);
        if (built == nullptr) {
            return nullptr;  // tried again on the next exchange
        }
        if (entry.store != nullptr) {
            X509_STORE_free(entry.store);
        }
        entry.store = built;
        entry.state = state;
    }
    if (X509_STORE_up_ref(entry.store) != 1) {
        return nullptr;
    }
    return entry.store;
}

// Verifies the peer with the shared store. It goes in as the verification store rather than as
// the context's own store, because curl still sets its flags on the context's store after this
// callback, and the shared one must stay untouched while other threads verify with it.
CURLcode OnSslContext(CURL* handle, void* sslContext, void* user) {
    (void)handle;
    const auto* path = static_cast<const std::string*>(user);
    X509_STORE* store = SharedStore(*path);
    if (store == nullptr) {
        return CURLE_SSL_CACERT_BADFILE;
    }
    // What SSL_CTX_set1_verify_cert_store does, without its C cast; the context takes a reference
    // of its own.
    const bool set = SSL_CTX_ctrl(static_cast<SSL_CTX*>(sslContext), SSL_CTRL_SET_VERIFY_CERT_STORE,
                                  1, store) == 1;
    X509_STORE_free(store);
    return set ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

// Connections, TLS sessions and name lookups outlive a call: a site build makes dozens of
// requests to the same hosts in a row, and a fresh TCP and TLS handshake for each costs more than
// a local exchange itself. Idle connections stay with the easy handle that made them, and a handle
// serves one thread at a time, so a connection is never used by two threads at once; TLS sessions
// and lookups go through a share whose locks make it safe across threads. Handles and shares are
// kept apart per trust in force (the extra CA file and its state on disk), so a connection or a
// session verified under other trust is never taken up again.
class Share {
public:
    Share() : m_share(curl_share_init()) {
        if (m_share == nullptr) {
            return;
        }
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
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

    CURLSH* Get() const { return m_share; }

private:
    static std::mutex& LockFor(void* user, curl_lock_data data) {
        auto& locks = static_cast<Share*>(user)->m_locks;
        const auto index = static_cast<std::size_t>(data);
        return locks[index < locks.size() ? index : 0];
    }
    static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        LockFor(user, data).lock();
    }
    static void Unlock(CURL*, curl_lock_data data, void* user) { LockFor(user, data).unlock(); }

    CURLSH* m_share;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> m_locks;
};

// Where a handle last had connections: scheme, host, port and proxy of the latest exchanges.
constexpr std::size_t kOriginsKept = 5;  // curl's own default number of kept connections
constexpr std::size_t kIdleHandles = 8;
constexpr std::size_t kLargestSpare = 1u << 20;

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
    std::vector<std::string> origins;
};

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
                    best = std::next(it).base();
                    break;
                }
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
            Close(fresh);
            return fresh;
        }
        if (CURLSH* share = ShareFor(trust)) {
            curl_easy_setopt(fresh.handle, CURLOPT_SHARE, share);
        }
        return fresh;
    }

    void Give(IdleHandle idle) {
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

// A pooled handle for the length of one exchange, redirects included.
class Lease {
public:
    Lease(const std::string& trust, const std::string& origin)
        : m_idle(Pool().Take(trust, origin)) {}
    ~Lease() {
        if (m_idle.handle != nullptr) {
            Pool().Give(std::move(m_idle));
        }
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    CURL* Handle() const { return m_idle.handle; }
    CURLM* Multi() const { return m_idle.multi; }
    curl_socket_t KeptSocket() const { return m_idle.keptSocket; }
    std::string& Spare() { return m_idle.spare; }
    // Hands the page over to `page` and keeps the buffer it arrived in, unless it is huge: a
    // large page goes over as it is, so it is never held twice.
    void TakePage(std::string& received, std::string& page) {
        if (received.capacity() > kLargestSpare) {
            page = std::move(received);
            received = std::string();
            return;
        }
        page.assign(received);
        m_idle.spare = std::move(received);
    }
    // Notes whether the exchange just made with `origin` left its connection `kept` open for the
    // next.
    void Used(const std::string& origin, curl_socket_t kept) {
        auto& origins = m_idle.origins;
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

private:
    IdleHandle m_idle;
};

std::string TrustKey(const std::string& caFile) {
    const FileState state = StateOf(caFile);
    if (!state.exists) {
        return caFile;
    }
    return caFile + '\n' + std::to_string(state.device) + ':' + std::to_string(state.inode) + ':' +
           std::to_string(state.size) + ':' + std::to_string(state.modified.tv_sec) + '.' +
           std::to_string(state.modified.tv_nsec);
}

std::string PoolOrigin(const Endpoint& endpoint, const std::string& proxy) {
    return Origin(endpoint) + ' ' + proxy;
}

int OnSocket(void* user, curl_socket_t socket, curlsocktype purpose) {
    if (purpose == CURLSOCKTYPE_IPCXN) {
        static_cast<TransferState*>(user)->socket = socket;
    }
    // A kept connection outlives the call; a program started later (the engine's processes) must
    // not inherit it and hold it open.
    const int flags = ::fcntl(socket, F_GETFD);
    if (flags != -1) {
        ::fcntl(socket, F_SETFD, flags | FD_CLOEXEC);
    }
    return CURL_SOCKOPT_OK;
}

bool HasLine(const std::vector<std::string>& lines, std::string_view name) {
    for (const std::string& line : lines) {
        if (StartsWithNoCase(line, name) && line.size() > name.size() &&
            (line[name.size()] == ':' || line[name.size()] == ' ')) {
            return true;
        }
    }
    return false;
}

// curl drops a custom "Name:" line with no value; "Name;" is its way to send one.
std::string CurlHeaderLine(const std::string& line) {
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos && colon > 0 &&
        line.find_first_not_of(" \t", colon + 1) == std::string::npos) {
        return line.substr(0, colon) + ";";
    }
    return line;
}

bool IsConnectFailure(CURLcode code) {
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SEND_ERROR:
        case CURLE_PROXY:
            return true;
        default:
            return false;
    }
}

struct Attempt {
    ExchangeOutcome outcome;
    TransferState state;
    curl_socket_t kept = CURL_SOCKET_BAD;  // the connection left open for the next exchange
};

// Bytes a line of the request must never carry: each would end the line, or the text, early and
// let whatever follows be read as further header lines or as another request.
bool HasLineBreak(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Everything that has moved so far in either direction, header bytes included.
curl_off_t BytesMoved(CURL* handle) {
    curl_off_t down = 0;
    curl_off_t up = 0;
    long headerBytes = 0;
    long requestBytes = 0;
    curl_easy_getinfo(handle, CURLINFO_SIZE_DOWNLOAD_T, &down);
    curl_easy_getinfo(handle, CURLINFO_SIZE_UPLOAD_T, &up);
    curl_easy_getinfo(handle, CURLINFO_HEADER_SIZE, &headerBytes);
    curl_easy_getinfo(handle, CURLINFO_REQUEST_SIZE, &requestBytes);
    return down + up + headerBytes + requestBytes;
}

// Runs the prepared transfer to its end. Setting up the connection (name, TCP, TLS, proxy
// tunnel) may take one stage time-out; after that no pause in either direction may last longer
// than one, and nothing may run past `deadline`. The clock is checked whenever the socket or one
// of curl's timers wakes the loop and at each limit itself, so a limit holds to within a few
// milliseconds. `kept` receives the connection left open, if any.
CURLcode Drive(CURLM* multi, CURL* handle, long stageMs, Clock::time_point deadline,
               curl_socket_t& kept) {
    kept = CURL_SOCKET_BAD;
    if (curl_multi_add_handle(multi, handle) != CURLM_OK) {
        return CURLE_FAILED_INIT;
    }
    const auto stage = std::chrono::milliseconds(stageMs);
    const Clock::time_point start = Clock::now();
    Clock::time_point lastActivity = start;
    bool connected = false;
    curl_off_t lastMoved = -1;
    CURLcode result = CURLE_OK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        bool done = false;
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == handle) {
                result = message->data.result;
                done = true;
            }
        }
        if (done) {
            if (curl_easy_getinfo(handle, CURLINFO_ACTIVESOCKET, &kept) != CURLE_OK) {
                kept = CURL_SOCKET_BAD;
            }
            break;
        }
        const Clock::time_point now = Clock::now();
        curl_off_t pretransfer = 0;
        curl_easy_getinfo(handle, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
        if (!connected && pretransfer != 0) {
            connected = true;
            lastActivity = now;
        }
        if (connected) {
            const curl_off_t moved = BytesMoved(handle);
            if (moved != lastMoved) {
                lastMoved = moved;
                lastActivity = now;
            }
        }
        const Clock::time_point limit = std::min(lastActivity + stage, deadline);
        if (now >= limit) {
            result = CURLE_OPERATION_TIMEDOUT;
            break;
        }
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(limit - now).count();
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::min<long long>(wait, 1000)),
                        nullptr);
    }
    // An unfinished transfer's connection is closed here, never handed to the next exchange.
    curl_multi_remove_handle(multi, handle);
    return result;
}

Attempt RunOnce(CURL* handle, CURLM* multi, const ExchangeRequest& request,
                const Endpoint& endpoint, const std::string& method, bool sendBody,
                const std::string& body, const std::vector<std::string>& headerLines,
                bool withCredentials, const std::string& caFile, curl_socket_t keptSocket,
                std::string& spare, Clock::time_point deadline) {
    Attempt attempt{ExchangeOutcome::kSetupFailed, {}};
    TransferState& state = attempt.state;
    if (HasLineBreak(endpoint.target) || HasLineBreak(request.userAgent) ||
        std::any_of(headerLines.begin(), headerLines.end(),
                    [](const std::string& line) { return HasLineBreak(line); })) {
        attempt.outcome = ExchangeOutcome::kUnsafeRequest;
        return attempt;
    }
    state.body = std::move(spare);
    state.body.clear();
    state.socket = keptSocket;
    state.maxBodyBytes = request.maxBodyBytes;
    state.expectBody = method != "HEAD";

    curl_easy_reset(handle);
    const std::string url = Origin(endpoint) + "/";
    const std::string origin = EscapeTarget(DropFragment(endpoint.target));
    // Through a plain http proxy the request line carries the absolute address; an https
    // exchange is tunnelled and keeps the origin form.
    const bool viaProxy = !request.proxy.empty() && !endpoint.secure;
    std::string target = origin;
    if (viaProxy) {
        target = "http://" + endpoint.host;
        if (endpoint.port != 80) {
            target += ":" + std::to_string(endpoint.port);
        }
        target += origin;
    }

    Slist headers;
    for (const std::string& line : headerLines) {
        if (!line.empty() && !Append(headers, CurlHeaderLine(line))) {
            return attempt;
        }
    }
    // Switch off what curl would add by itself, so only the routine's block goes out.
    if (!HasLine(headerLines, "Accept") && !Append(headers, "Accept:")) {
        return attempt;
    }
    if (!HasLine(headerLines, "Expect") && !Append(headers, "Expect:")) {
        return attempt;
    }
    if (sendBody && !HasLine(headerLines, "Content-Type") && !Append(headers, "Content-Type:")) {
        return attempt;
    }
    Slist proxyHeaders;
    if (!Append(proxyHeaders, "Proxy-Connection:")) {
        return attempt;
    }

    bool ok = true;
    auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
    set(curl_easy_setopt(handle, CURLOPT_URL, url.c_str()));
    set(curl_easy_setopt(handle, CURLOPT_REQUEST_TARGET, target.c_str()));
    set(curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L));
    // curl's own receive buffer size: a TLS record is at most 16 KB anyway, and a larger buffer,
    // allocated afresh for every transfer, costs more in page faults than it saves in reads.
    set(curl_easy_setopt(handle, CURLOPT_HTTP_VERSION,
                         request.http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1));
    set(curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L));
    // An empty proxy means a direct connection, whatever the environment says.
    set(curl_easy_setopt(handle, CURLOPT_PROXY, request.proxy.c_str()));
    set(curl_easy_setopt(handle, CURLOPT_NOPROXY, ""));
    set(curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
    set(curl_easy_setopt(handle, CURLOPT_HEADEROPT, CURLHEADER_SEPARATE));
    set(curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get()));
    set(curl_easy_setopt(handle, CURLOPT_PROXYHEADER, proxyHeaders.get()));
    if (!request.userAgent.empty()) {
        set(curl_easy_setopt(handle, CURLOPT_USERAGENT, request.userAgent.c_str()));
    }
    if (withCredentials) {
        set(curl_easy_setopt(handle, CURLOPT_HTTPAUTH, CURLAUTH_BASIC));
        set(curl_easy_setopt(handle, CURLOPT_USERNAME, request.userName.c_str()));
        set(curl_easy_setopt(handle, CURLOPT_PASSWORD, request.password.c_str()));
    }
    if (!request.proxy.empty() && !request.proxyUser.empty()) {
        set(curl_easy_setopt(handle, CURLOPT_PROXYAUTH, CURLAUTH_BASIC));
        set(curl_easy_setopt(handle, CURLOPT_PROXYUSERNAME, request.proxyUser.c_str()));
        set(curl_easy_setopt(handle, CURLOPT_PROXYPASSWORD, request.proxyPassword.c_str()));
    }
    if (sendBody) {
        set(curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(body.size())));
        set(curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data()));
    } else {
        set(curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L));
    }
    if (method == "HEAD") {
        set(curl_easy_setopt(handle, CURLOPT_NOBODY, 1L));
    } else {
        set(curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.c_str()));
    }
    // Our own loop enforces the stage limit; curl's is a backstop for a stage it runs alone.
    set(curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(request.stageTimeoutMs)));
    set(curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L));
    set(curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, OnProgress));
    set(curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &state));
    set(curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, OnHeader));
    set(curl_easy_setopt(handle, CURLOPT_HEADERDATA, &state));
    set(curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, OnBody));
    set(curl_easy_setopt(handle, CURLOPT_WRITEDATA, &state));
    set(curl_easy_setopt(handle, CURLOPT_SOCKOPTFUNCTION, OnSocket));
    set(curl_easy_setopt(handle, CURLOPT_SOCKOPTDATA, &state));
    if (endpoint.secure) {
        if (curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, OnSslContext) == CURLE_OK) {
            set(curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, &caFile));
            // The callback installs the whole trusted store, so curl need not load its own.
            set(curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr));
            set(curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr));
        } else if (!caFile.empty()) {
            return attempt;  // the extra CA file could not be honoured
        }
    }
    if (!ok) {
        return attempt;
    }

    const CURLcode result =
        Drive(multi, handle, static_cast<long>(request.stageTimeoutMs), deadline, attempt.kept);
    if (result == CURLE_OK && state.headersDone && !state.tooLarge) {
        attempt.outcome = ExchangeOutcome::kComplete;
    } else if (state.headersDone) {
        attempt.outcome = ExchangeOutcome::kBodyIncomplete;
    } else {
        curl_off_t connected = 0;
        curl_easy_getinfo(handle, CURLINFO_PRETRANSFER_TIME_T, &connected);
        const bool beforeSend =
            IsConnectFailure(result) || (result == CURLE_OPERATION_TIMEDOUT && connected == 0);
        attempt.outcome = beforeSend ? ExchangeOutcome::kSendFailed : ExchangeOutcome::kNoResponse;
    }
    return attempt;
}

std::string HeaderValue(const std::string& block, std::string_view name) {
    std::size_t start = 0;
    while (start < block.size()) {
        std::size_t end = block.find("\r\n", start);
        if (end == std::string::npos) {
            end = block.size();
        }
        std::string_view line(block.data() + start, end - start);
        if (StartsWithNoCase(line, name) && line.size() > name.size() && line[name.size()] == ':') {
            line.remove_prefix(name.size() + 1);
            while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
                line.remove_prefix(1);
            }
            while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
                line.remove_suffix(1);
            }
            return std::string(line);
        }
        start = end + 2;
    }
    return {};
}

struct CurlUrl {
    CURLU* url = curl_url();
    ~CurlUrl() {
        if (url != nullptr) {
            curl_url_cleanup(url);
        }
    }
    CurlUrl() = default;
    CurlUrl(const CurlUrl&) = delete;
    CurlUrl& operator=(const CurlUrl&) = delete;

    std::string Get(CURLUPart part, unsigned int flags = 0) const {
        char* value = nullptr;
        if (curl_url_get(url, part, &value, flags) != CURLUE_OK || value == nullptr) {
            return {};
        }
        std::string text(value);
        curl_free(value);
        return text;
    }
};

// Resolves a Location value against the address just requested; false when it leads nowhere
// this client goes (another scheme, an unparsable address).
bool ResolveRedirect(const Endpoint& from, const std::string& location, Endpoint& to) {
    CurlUrl url;
    if (url.url == nullptr) {
        return false;
    }
    const std::string base = Origin(from) + EscapeTarget(DropFragment(from.target));
    const unsigned int flags = CURLU_ALLOW_SPACE | CURLU_PATH_AS_IS | CURLU_NON_SUPPORT_SCHEME;
    if (curl_url_set(url.url, CURLUPART_URL, base.c_str(), flags) != CURLUE_OK ||
        curl_url_set(url.url, CURLUPART_URL, location.c_str(), flags) != CURLUE_OK) {
        return false;
    }
    const std::string scheme = url.Get(CURLUPART_SCHEME);
    if (scheme != "http" && scheme != "https") {
        return false;
    }
    to.secure = (scheme == "https");
    to.host = url.Get(CURLUPART_HOST);
    const std::string port = url.Get(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    to.port = port.empty() ? (to.secure ? 443 : 80) : std::stoi(port);
    to.target = url.Get(CURLUPART_PATH);
    if (to.target.empty()) {
        to.target = "/";
    }
    const std::string query = url.Get(CURLUPART_QUERY);
    if (!query.empty()) {
        to.target += "?" + query;
    }
    return !to.host.empty();
}

bool SameOrigin(const Endpoint& a, const Endpoint& b) {
    return a.secure == b.secure && a.port == b.port && EqualNoCase(a.host, b.host);
}

// A name or address curl would take as the whole host: no characters that end or qualify the
// authority part of an address.
bool IsHostName(std::string_view host) {
    if (host.empty()) {
        return false;
    }
    if (host.front() == '[') {
        return host.back() == ']' &&
               host.substr(1, host.size() - 2).find_first_not_of("0123456789abcdefABCDEF:.") ==
                   std::string_view::npos;
    }
    for (char c : host) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F ||
            std::string_view("/?#@:[]\\%\"<>^`{|}").find(c) != std::string_view::npos) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool TransportAvailable() {
    return GlobalInit();
}

bool JoinLocation(const Endpoint& from, const std::string& location, Endpoint& to) {
    return ResolveRedirect(from, location, to);
}

bool CrackUrl(std::string_view url, Endpoint& endpoint) {
    std::string_view rest;
    bool secure = false;
    if (StartsWithNoCase(url, "http://")) {
        rest = url.substr(7);
    } else if (StartsWithNoCase(url, "https://")) {
        rest = url.substr(8);
        secure = true;
    } else {
        return false;
    }
    const std::size_t authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    const std::string_view tail =
        authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            return false;
        }
        host = authority.substr(0, close + 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                return false;
            }
            port = after.substr(1);
        }
    } else if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty() || host.find_first_of(" \t\r\n") != std::string_view::npos) {
        return false;
    }
    int portNumber = secure ? 443 : 80;
    if (!port.empty()) {
        if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos) {
            return false;
        }
        portNumber = std::stoi(std::string(port));
        if (portNumber < 1 || portNumber > 65535) {
            return false;
        }
    }
    std::string target;
    if (!tail.empty() && tail.front() == '/') {
        target = std::string(tail);
    } else {
        target = "/";  // no path: the query is not sent
    }
    endpoint.secure = secure;
    endpoint.host = std::string(host);
    endpoint.port = portNumber;
    endpoint.target = std::move(target);
    return true;
}

ExchangeResult PerformUntracedExchange(const ExchangeRequest& request) {
    ExchangeResult result;
    if (!IsHostName(request.endpoint.host)) {
        // As a name lookup would: such a host cannot be reached, and no other host is tried in
        // its place.
        result.outcome = ExchangeOutcome::kSendFailed;
        return result;
    }
    if (!GlobalInit()) {
        return result;
    }
    Clock::time_point deadline = Clock::time_point::max();
    if (request.deadlineMs > 0) {
        deadline = Clock::now() + std::chrono::milliseconds(request.deadlineMs);
    }
    if (const auto scope = ExchangeDeadlineScope::Current()) {
        deadline = std::min(deadline, *scope);
    }
    if (Clock::now() >= deadline) {
        result.outcome = ExchangeOutcome::kSendFailed;
        return result;
    }
    const std::string caFile = ExtraCaFile();
    Lease curl(TrustKey(caFile), PoolOrigin(request.endpoint, request.proxy));
    if (curl.Handle() == nullptr || curl.Multi() == nullptr) {
        return result;
    }

    Endpoint endpoint = request.endpoint;
    std::string method = request.method;
    bool sendBody = request.sendBody;
    std::string body = request.body;
    std::vector<std::string> headerLines = request.headerLines;
    bool withCredentials = !request.userName.empty() || !request.password.empty();

    for (int redirects = 0;; ++redirects) {
        Attempt attempt = RunOnce(curl.Handle(), curl.Multi(), request, endpoint, method, sendBody,
                                  body, headerLines, withCredentials, caFile, curl.KeptSocket(),
                                  curl.Spare(), deadline);
        curl.Used(PoolOrigin(endpoint, request.proxy), attempt.kept);
        result.outcome = attempt.outcome;
        if (attempt.outcome != ExchangeOutcome::kComplete) {
            if (attempt.outcome == ExchangeOutcome::kBodyIncomplete) {
                result.headerBlock = std::move(attempt.state.headerBlock);
                curl.TakePage(attempt.state.body, result.body);
            }
            return result;
        }
        const int status = attempt.state.statusCode;
        const bool redirect =
            status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        const std::string location =
            redirect ? HeaderValue(attempt.state.headerBlock, "Location") : std::string();
        Endpoint next;
        if (!request.followRedirects || location.empty() ||
            !ResolveRedirect(endpoint, location, next) ||
            (endpoint.secure && !next.secure && !request.allowHttpsToHttp)) {
            result.headerBlock = std::move(attempt.state.headerBlock);
            curl.TakePage(attempt.state.body, result.body);
            return result;
        }
        if (redirects >= request.maxRedirects) {
            result.outcome = ExchangeOutcome::kNoResponse;
            return result;
        }
        // As browsers do: 303 turns anything but HEAD into GET, 301 and 302 turn POST into GET.
        if ((status == 303 && method != "HEAD") ||
            ((status == 301 || status == 302) && method == "POST")) {
            method = "GET";
            sendBody = false;
            body.clear();
        }
        if (!SameOrigin(endpoint, next)) {
            // Credentials and cookies meant for one site are not handed to another.
            withCredentials = false;
            std::erase_if(headerLines, [](const std::string& line) {
                return StartsWithNoCase(line, "Authorization:") ||
                       StartsWithNoCase(line, "Cookie:");
            });
        }
        curl.Spare() = std::move(attempt.state.body);
        endpoint = std::move(next);
    }
}

bool StoreAccepts(const std::string& extraCaFile, std::string_view pem) {
    if (!GlobalInit() || pem.size() > static_cast<std::size_t>(INT_MAX)) {
        return false;
    }
    X509_STORE* store = SharedStore(extraCaFile);
    if (store == nullptr) {
        return false;
    }
    bool accepted = false;
    BIO* input = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* cert = input != nullptr ? PEM_read_bio_X509(input, nullptr, nullptr, nullptr) : nullptr;
    X509_STORE_CTX* context = X509_STORE_CTX_new();
    if (cert != nullptr && context != nullptr &&
        X509_STORE_CTX_init(context, store, cert, nullptr) == 1) {
        X509_STORE_CTX_set_flags(context, X509_V_FLAG_NO_CHECK_TIME);
        accepted = X509_verify_cert(context) == 1;
    }
    X509_STORE_CTX_free(context);
    X509_free(cert);
    BIO_free(input);
    X509_STORE_free(store);
    ERR_clear_error();
    return accepted;
}

void CollectSetCookies(std::string_view block, std::string& returned) {
    for (const std::string& line : SplitLines(block)) {
        if (TextLeftOf(line, ": ") != "Set-Cookie") {
            continue;
        }
        std::string cookie;
        if (line.find(';') == std::string::npos) {
            cookie = line;
            // Every "Set-Cookie:" goes, whatever its case.
            for (int at = SearchForward(cookie, "Set-Cookie:", 1, true); at != -1;
                 at = SearchForward(cookie, "Set-Cookie:", at, true)) {
                cookie.erase(static_cast<std::size_t>(at - 1), 11);
            }
        } else {
            cookie = TextBetween(line, "Set-Cookie:", ";");
        }
        returned += TrimText(cookie);
        returned += "; ";
    }
}

}  // namespace velmora::detail
