// Every exchange of the three request routines passes here, so one place says what went out, what
// came back and how long it took, for the log seam's readers.
#include <chrono>
#include <string>

#include "http/exchange.h"
#include "text/log.h"

namespace velmora::detail {
namespace {

const char* Cause(ExchangeOutcome outcome) {
    switch (outcome) {
        case ExchangeOutcome::kComplete:
            return "complete";
        case ExchangeOutcome::kBodyIncomplete:
            return "the body broke off, stalled, ran past the deadline or past the size limit";
        case ExchangeOutcome::kSendFailed:
            return "nothing could be sent (name, connection, TLS, proxy or time-out)";
        case ExchangeOutcome::kNoResponse:
            return "no usable response (closed, timed out or too many redirects)";
        case ExchangeOutcome::kSetupFailed:
            return "the transport could not be set up";
        case ExchangeOutcome::kUnsafeRequest:
            return "a header line or the target holds CR, LF or NUL; nothing was sent";
    }
    return "unknown";
}

}  // namespace

ExchangeResult PerformExchange(const ExchangeRequest& request) {
    if (!LogEnabled()) {
        return PerformUntracedExchange(request);
    }
    const auto started = std::chrono::steady_clock::now();
    ExchangeResult result = PerformUntracedExchange(request);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - started)
                        .count();
    const Endpoint& to = request.endpoint;
    std::string line = request.method + " " + (to.secure ? "https://" : "http://") + to.host + ":" +
                       std::to_string(to.port) + to.target;
    const std::string statusLine = result.headerBlock.substr(0, result.headerBlock.find("\r\n"));
    if (result.outcome == ExchangeOutcome::kComplete) {
        LogInfo(LogCategory::kHttp,
                line + " -> " + statusLine + " (" + std::to_string(ms) + " ms)");
    } else {
        line += " failed after " + std::to_string(ms) + " ms: " + Cause(result.outcome);
        if (!statusLine.empty()) {
            line += " (" + statusLine + ")";
        }
        LogFailure(LogCategory::kHttp, line);
    }
    return result;
}

}  // namespace velmora::detail
