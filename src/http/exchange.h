// The one libcurl seam under the three request routines: sends a request exactly as built by the
// caller (method, target, header lines, body) and follows redirects itself, so that the request
// line, the header block and the redirect policy stay under the routine's control.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "http/endpoint.h"
#include "http/transport.h"

namespace velmora::detail {

struct ExchangeRequest {
    Endpoint endpoint;
    std::string method = "GET";
    bool sendBody = false;  // a body (possibly empty) goes out with a Content-Length
    std::string body;
    // Header lines, each without CR LF, sent in this order. Nothing else is added apart from
    // Host, Content-Length and, when `userAgent` is set and no line names one, the agent line.
    std::vector<std::string> headerLines;
    std::string userAgent;
    bool http10 = false;
    std::string userName;
    std::string password;
    std::string proxy;  // host:port, empty = direct
    std::string proxyUser;
    std::string proxyPassword;
    int stageTimeoutMs = 30000;  // connection set-up, and longest pause while sending or receiving
    // The whole exchange, redirects included; below 1 means no limit beyond the stages (and the
    // thread's ExchangeDeadlineScope, which always holds).
    int deadlineMs = 0;
    std::size_t maxBodyBytes = kDefaultBodyLimit;  // per response; a longer body fails the exchange
    bool followRedirects = true;
    bool allowHttpsToHttp = false;
    int maxRedirects = 10;
};

enum class ExchangeOutcome {
    kComplete,  // the final response arrived whole
    // The final response's headers arrived, its body did not: it broke off (shorter than its
    // Content-Length, a chunk cut off), stalled, ran past the deadline or past the body limit.
    kBodyIncomplete,
    kSendFailed,     // nothing could be sent (name, connection, TLS, proxy, time-out)
    kNoResponse,     // sent, but no usable final response came back
    kSetupFailed,    // the transport refused an option
    kUnsafeRequest,  // a header line or the target holds CR, LF or NUL: nothing was sent
};

struct ExchangeResult {
    ExchangeOutcome outcome = ExchangeOutcome::kSetupFailed;
    // Which failure it was, in a few words ("no answer to the name lookup within 1000 ms",
    // "the server closed the connection before answering"); empty when complete.
    std::string cause;
    // The final response's header block as received: status line first, each line ended by
    // CR LF, then the empty line.
    std::string headerBlock;
    std::string body;
};

// False when the transport library cannot be initialised.
bool TransportAvailable();

// The exchange, traced through the log seam (velmora.http): each one with its status and time, a
// failure with its cause.
ExchangeResult PerformExchange(const ExchangeRequest& request);
// The exchange itself, untraced.
ExchangeResult PerformUntracedExchange(const ExchangeRequest& request);
// The one log line of a finished exchange, with the time it took.
void LogExchange(const ExchangeRequest& request, const ExchangeResult& result,
                 std::chrono::milliseconds elapsed);

}  // namespace velmora::detail
