// The one libcurl seam under the three request routines: sends a request exactly as built by the
// caller (method, target, header lines, body) and follows redirects itself, so that the request
// line, the header block and the redirect policy stay under the routine's control.
#pragma once

#include <chrono>
#include <string>

#include "http/exchange_request.h"

namespace velmora::detail {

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

// The exchange, traced through the log seam (velmora.http): each one with its status and time, a
// failure with its cause.
ExchangeResult PerformExchange(const ExchangeRequest& request);
// The exchange itself, untraced.
ExchangeResult PerformUntracedExchange(const ExchangeRequest& request);
// The one log line of a finished exchange, with the time it took.
void LogExchange(const ExchangeRequest& request, const ExchangeResult& result,
                 std::chrono::milliseconds elapsed);

}  // namespace velmora::detail
