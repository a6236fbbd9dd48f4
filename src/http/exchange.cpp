// One request/response exchange over a libcurl easy handle, with redirects followed here rather
// than inside curl so that every request line and header block is the one the routine built.
#include "http/exchange.h"

#include <curl/curl.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>

#include "http/handle_pool.h"
#include "http/redirects.h"
#include "http/transport.h"
#include "http/trust_store.h"
#include "text/ascii_case.h"
#include "text/log.h"

namespace velmora::detail {

namespace {

using Clock = std::chrono::steady_clock;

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

// Verifies the peer with the store shared by every handle, not one curl loads for each.
CURLcode OnSslContext(CURL* handle, void* sslContext, void* user) {
    (void)handle;
    return VerifyWithSharedStore(sslContext, *static_cast<const std::string*>(user))
               ? CURLE_OK
               : CURLE_SSL_CACERT_BADFILE;
}

// Where a kept connection leads: scheme, host, port and proxy.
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
    std::string cause;                     // which failure, when it failed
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

// Which of the limits below ended a transfer, if one did.
enum class LimitHit { kNone, kStage, kDeadline };

// Runs the prepared transfer to its end. Setting up the connection (name, TCP, TLS, proxy
// tunnel) may take one stage time-out; after that no pause in either direction may last longer
// than one, and nothing may run past `deadline`. The clock is checked whenever the socket or one
// of curl's timers wakes the loop and at each limit itself, so a limit holds to within a few
// milliseconds. `kept` receives the connection left open, if any, and `hit` the limit that ended
// the transfer.
CURLcode Drive(CURLM* multi, CURL* handle, long stageMs, Clock::time_point deadline,
               curl_socket_t& kept, LimitHit& hit) {
    kept = CURL_SOCKET_BAD;
    hit = LimitHit::kNone;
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
            hit = now >= deadline ? LimitHit::kDeadline : LimitHit::kStage;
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

// What every request of one exchange shares, redirects included.
struct Session {
    Lease& curl;
    const std::string& caFile;  // the TLS callback reads it while a transfer runs
    Clock::time_point deadline;
    bool callersDeadline;  // the deadline is the thread's ExchangeDeadlineScope's
};

bool IsUnsafe(const ExchangeRequest& hop) {
    return HasLineBreak(hop.endpoint.target) || HasLineBreak(hop.userAgent) ||
           std::any_of(hop.headerLines.begin(), hop.headerLines.end(),
                       [](const std::string& line) { return HasLineBreak(line); });
}

// Receives into the buffer the handle's last exchange left, on the connection it kept, if any.
void StartState(TransferState& state, const ExchangeRequest& hop, Lease& curl) {
    state.body = std::move(curl.Spare());
    state.body.clear();
    state.socket = curl.KeptSocket();
    state.maxBodyBytes = hop.maxBodyBytes;
    state.expectBody = hop.method != "HEAD";
}

// The request in the form curl takes it; it must outlive the transfer.
struct CurlRequest {
    std::string url;
    std::string target;
    Slist headers;
    Slist proxyHeaders;
};

// False when a header list cannot be built.
bool BuildCurlRequest(const ExchangeRequest& hop, CurlRequest& out) {
    const Endpoint& endpoint = hop.endpoint;
    out.url = Origin(endpoint) + "/";
    const std::string origin = WireTarget(endpoint.target);
    // Through a plain http proxy the request line carries the absolute address; an https
    // exchange is tunnelled and keeps the origin form.
    const bool viaProxy = !hop.proxy.empty() && !endpoint.secure;
    out.target = origin;
    if (viaProxy) {
        out.target = "http://" + endpoint.host;
        if (endpoint.port != 80) {
            out.target += ":" + std::to_string(endpoint.port);
        }
        out.target += origin;
    }

    for (const std::string& line : hop.headerLines) {
        if (!line.empty() && !Append(out.headers, CurlHeaderLine(line))) {
            return false;
        }
    }
    // Switch off what curl would add by itself, so only the routine's block goes out.
    if (!HasLine(hop.headerLines, "Accept") && !Append(out.headers, "Accept:")) {
        return false;
    }
    if (!HasLine(hop.headerLines, "Expect") && !Append(out.headers, "Expect:")) {
        return false;
    }
    if (hop.sendBody && !HasLine(hop.headerLines, "Content-Type") &&
        !Append(out.headers, "Content-Type:")) {
        return false;
    }
    return Append(out.proxyHeaders, "Proxy-Connection:");
}

// What goes out: address, request line, headers, credentials, body and method.
bool SetRequestOptions(CURL* handle, const ExchangeRequest& hop, const CurlRequest& curlRequest) {
    bool ok = true;
    auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
    set(curl_easy_setopt(handle, CURLOPT_URL, curlRequest.url.c_str()));
    set(curl_easy_setopt(handle, CURLOPT_REQUEST_TARGET, curlRequest.target.c_str()));
    set(curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L));
    set(curl_easy_setopt(handle, CURLOPT_HTTP_VERSION,
                         hop.http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1));
    if (hop.http10 && hop.endpoint.secure) {
        // For an HTTP/1.0 request curl would offer the protocol "http/1.0", which servers that
        // hold to the offer (Go's, node's) refuse with a fatal alert. No offer at all is what
        // every server takes; the request itself stays HTTP/1.0.
        set(curl_easy_setopt(handle, CURLOPT_SSL_ENABLE_ALPN, 0L));
    }
    set(curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L));
    // An empty proxy means a direct connection, whatever the environment says.
    set(curl_easy_setopt(handle, CURLOPT_PROXY, hop.proxy.c_str()));
    set(curl_easy_setopt(handle, CURLOPT_NOPROXY, ""));
    set(curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
    set(curl_easy_setopt(handle, CURLOPT_HEADEROPT, CURLHEADER_SEPARATE));
    set(curl_easy_setopt(handle, CURLOPT_HTTPHEADER, curlRequest.headers.get()));
    set(curl_easy_setopt(handle, CURLOPT_PROXYHEADER, curlRequest.proxyHeaders.get()));
    if (!hop.userAgent.empty()) {
        set(curl_easy_setopt(handle, CURLOPT_USERAGENT, hop.userAgent.c_str()));
    }
    // A redirect to another site clears them.
    if (!hop.userName.empty() || !hop.password.empty()) {
        set(curl_easy_setopt(handle, CURLOPT_HTTPAUTH, CURLAUTH_BASIC));
        set(curl_easy_setopt(handle, CURLOPT_USERNAME, hop.userName.c_str()));
        set(curl_easy_setopt(handle, CURLOPT_PASSWORD, hop.password.c_str()));
    }
    if (!hop.proxy.empty() && !hop.proxyUser.empty()) {
        set(curl_easy_setopt(handle, CURLOPT_PROXYAUTH, CURLAUTH_BASIC));
        set(curl_easy_setopt(handle, CURLOPT_PROXYUSERNAME, hop.proxyUser.c_str()));
        set(curl_easy_setopt(handle, CURLOPT_PROXYPASSWORD, hop.proxyPassword.c_str()));
    }
    if (hop.sendBody) {
        set(curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(hop.body.size())));
        set(curl_easy_setopt(handle, CURLOPT_POSTFIELDS, hop.body.data()));
    } else {
        set(curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L));
    }
    if (hop.method == "HEAD") {
        set(curl_easy_setopt(handle, CURLOPT_NOBODY, 1L));
    } else {
        set(curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, hop.method.c_str()));
    }
    return ok;
}

// The stage limit and the callbacks that fill `state`.
bool SetTransferOptions(CURL* handle, const ExchangeRequest& hop, TransferState& state) {
    bool ok = true;
    auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
    // Our own loop enforces the stage limit; curl's is a backstop for a stage it runs alone.
    set(curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(hop.stageTimeoutMs)));
    // A name lookup runs on a thread of curl's, which a transfer ended at its deadline would
    // otherwise wait for, up to the system resolver's own time-out (10 s and more). Left behind,
    // it ends by itself. A libcurl without the option only waits as before.
    curl_easy_setopt(handle, CURLOPT_QUICK_EXIT, 1L);
    set(curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L));
    set(curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, OnProgress));
    set(curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &state));
    set(curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, OnHeader));
    set(curl_easy_setopt(handle, CURLOPT_HEADERDATA, &state));
    set(curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, OnBody));
    set(curl_easy_setopt(handle, CURLOPT_WRITEDATA, &state));
    set(curl_easy_setopt(handle, CURLOPT_SOCKOPTFUNCTION, OnSocket));
    set(curl_easy_setopt(handle, CURLOPT_SOCKOPTDATA, &state));
    return ok;
}

// The shared trusted store for an https exchange; `caFile` must outlive the transfer.
bool SetTrustOptions(CURL* handle, const Endpoint& endpoint, const std::string& caFile) {
    if (!endpoint.secure) {
        return true;
    }
    if (curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, OnSslContext) != CURLE_OK) {
        return caFile.empty();  // else the extra CA file could not be honoured
    }
    bool ok = true;
    auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
    set(curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, &caFile));
    // The callback installs the whole trusted store, so curl need not load its own.
    set(curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr));
    set(curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr));
    return ok;
}

ExchangeOutcome Classify(CURL* handle, CURLcode result, const TransferState& state) {
    if (result == CURLE_OK && state.headersDone && !state.tooLarge) {
        return ExchangeOutcome::kComplete;
    }
    if (state.headersDone) {
        return ExchangeOutcome::kBodyIncomplete;
    }
    curl_off_t connected = 0;
    curl_easy_getinfo(handle, CURLINFO_PRETRANSFER_TIME_T, &connected);
    const bool beforeSend =
        IsConnectFailure(result) || (result == CURLE_OPERATION_TIMEDOUT && connected == 0);
    return beforeSend ? ExchangeOutcome::kSendFailed : ExchangeOutcome::kNoResponse;
}

// Which failure ended the transfer, in a few words.
std::string Describe(CURL* handle, CURLcode result, LimitHit hit, const Session& session,
                     const ExchangeRequest& hop, const TransferState& state,
                     const char* curlMessage) {
    if (state.tooLarge) {
        return "the body ran past its limit of " + std::to_string(hop.maxBodyBytes) + " bytes";
    }
    if (hit == LimitHit::kDeadline) {
        return session.callersDeadline ? "the caller's deadline for its requests passed"
                                       : "the exchange's deadline passed";
    }
    const std::string stage = std::to_string(hop.stageTimeoutMs) + " ms";
    if (hit == LimitHit::kStage) {
        curl_off_t resolved = 0;
        curl_off_t connected = 0;
        curl_easy_getinfo(handle, CURLINFO_NAMELOOKUP_TIME_T, &resolved);
        curl_easy_getinfo(handle, CURLINFO_PRETRANSFER_TIME_T, &connected);
        if (resolved == 0) {
            return "no answer to the name lookup within " + stage;
        }
        if (connected == 0) {
            return "no connection within " + stage;
        }
        return state.headersDone ? "the body stalled for " + stage
                                 : "no answer within " + stage + " of the request";
    }
    if (result == CURLE_OK) {
        return "the response ended before its header block did";
    }
    if (result == CURLE_GOT_NOTHING) {
        return "the server closed the connection before answering";
    }
    if (curlMessage != nullptr && curlMessage[0] != '\0') {
        return curlMessage;
    }
    return curl_easy_strerror(result);
}

// One request of the exchange: the first, or the one a redirect led to.
Attempt RunOnce(const Session& session, const ExchangeRequest& hop) {
    Attempt attempt{ExchangeOutcome::kSetupFailed, {}, CURL_SOCKET_BAD, {}};
    if (IsUnsafe(hop)) {
        attempt.outcome = ExchangeOutcome::kUnsafeRequest;
        attempt.cause = "a header line or the target holds CR, LF or NUL; nothing was sent";
        return attempt;
    }
    attempt.cause = "the transport refused an option";
    StartState(attempt.state, hop, session.curl);
    CURL* handle = session.curl.Handle();
    curl_easy_reset(handle);
    CurlRequest curlRequest;
    if (!BuildCurlRequest(hop, curlRequest)) {
        return attempt;
    }
    bool ok = SetRequestOptions(handle, hop, curlRequest);
    ok = SetTransferOptions(handle, hop, attempt.state) && ok;
    if (!SetTrustOptions(handle, hop.endpoint, session.caFile) || !ok) {
        return attempt;
    }
    // curl's own words on a failure, which name the host, the address or the certificate.
    char curlMessage[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, curlMessage);
    LimitHit hit = LimitHit::kNone;
    const CURLcode result =
        Drive(session.curl.Multi(), handle, static_cast<long>(hop.stageTimeoutMs), session.deadline,
              attempt.kept, hit);
    attempt.outcome = Classify(handle, result, attempt.state);
    attempt.cause = attempt.outcome == ExchangeOutcome::kComplete
                        ? std::string()
                        : Describe(handle, result, hit, session, hop, attempt.state, curlMessage);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
    return attempt;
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

// The request's own deadline, or the thread's if that comes first (`callers` says which).
Clock::time_point DeadlineOf(const ExchangeRequest& request, bool& callers) {
    Clock::time_point deadline = Clock::time_point::max();
    callers = false;
    if (request.deadlineMs > 0) {
        deadline = Clock::now() + std::chrono::milliseconds(request.deadlineMs);
    }
    if (const auto scope = ExchangeDeadlineScope::Current(); scope && *scope < deadline) {
        deadline = *scope;
        callers = true;
    }
    return deadline;
}

// The final answer goes to the caller; its buffer may stay with the handle.
void Deliver(Lease& curl, TransferState& state, ExchangeResult& result) {
    result.headerBlock = std::move(state.headerBlock);
    curl.TakePage(state.body, result.body);
}

}  // namespace

ExchangeResult PerformExchange(const ExchangeRequest& request) {
    if (!LogEnabled()) {
        return PerformUntracedExchange(request);
    }
    const auto started = std::chrono::steady_clock::now();
    ExchangeResult result = PerformUntracedExchange(request);
    LogExchange(request, result,
                std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - started));
    return result;
}

ExchangeResult PerformUntracedExchange(const ExchangeRequest& request) {
    ExchangeResult result;
    if (!IsHostName(request.endpoint.host)) {
        // As a name lookup would: such a host cannot be reached, and no other host is tried in
        // its place.
        result.outcome = ExchangeOutcome::kSendFailed;
        result.cause = "the address's host is no host name";
        return result;
    }
    if (!TransportAvailable()) {
        result.cause = "libcurl could not be initialised";
        return result;
    }
    bool callersDeadline = false;
    const Clock::time_point deadline = DeadlineOf(request, callersDeadline);
    if (Clock::now() >= deadline) {
        result.outcome = ExchangeOutcome::kSendFailed;
        result.cause = "the caller's deadline for its requests had passed";
        return result;
    }
    const std::string caFile = ExtraCaFile();
    Lease curl(TrustKey(caFile), PoolOrigin(request.endpoint, request.proxy));
    if (curl.Handle() == nullptr || curl.Multi() == nullptr) {
        result.cause = "no libcurl handle could be made";
        return result;
    }
    const Session session{curl, caFile, deadline, callersDeadline};
    // The request as the next attempt sends it: redirects change its address, its method and
    // body, and what of it goes to another site.
    ExchangeRequest hop = request;
    for (int redirects = 0;; ++redirects) {
        Attempt attempt = RunOnce(session, hop);
        curl.Used(PoolOrigin(hop.endpoint, hop.proxy), attempt.kept);
        result.outcome = attempt.outcome;
        result.cause = std::move(attempt.cause);
        if (attempt.outcome != ExchangeOutcome::kComplete) {
            if (attempt.outcome == ExchangeOutcome::kBodyIncomplete) {
                Deliver(curl, attempt.state, result);
            }
            return result;
        }
        const int status = attempt.state.statusCode;
        Endpoint next;
        if (!RedirectTarget(hop, status, attempt.state.headerBlock, next)) {
            Deliver(curl, attempt.state, result);
            return result;
        }
        if (redirects >= hop.maxRedirects) {
            result.outcome = ExchangeOutcome::kNoResponse;
            result.cause = "more than " + std::to_string(hop.maxRedirects) + " redirects";
            return result;
        }
        FollowRedirect(hop, status, std::move(next));
        curl.Spare() = std::move(attempt.state.body);
    }
}

}  // namespace velmora::detail
