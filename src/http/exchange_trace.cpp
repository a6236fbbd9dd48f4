// The log line of an exchange: what went out, what came back and how long it took, or which
// failure it was, for the log seam's readers.
#include <chrono>
#include <string>

#include "http/exchange.h"
#include "text/log.h"

namespace velmora::detail {
namespace {

const char* Stage(ExchangeOutcome outcome) {
    switch (outcome) {
        case ExchangeOutcome::kComplete:
            return "complete";
        case ExchangeOutcome::kBodyIncomplete:
            return "the body did not arrive whole";
        case ExchangeOutcome::kSendFailed:
            return "nothing could be sent";
        case ExchangeOutcome::kNoResponse:
            return "no usable response";
        case ExchangeOutcome::kSetupFailed:
            return "the transport could not be set up";
        case ExchangeOutcome::kUnsafeRequest:
            return "refused";
    }
    return "unknown";
}

// A line of the log stays one line, whatever an address or a server's words hold.
std::string OneLine(std::string text) {
    for (char& c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            c = '?';
        }
    }
    return text;
}

}  // namespace

void LogExchange(const ExchangeRequest& request, const ExchangeResult& result,
                 std::chrono::milliseconds elapsed) {
    const auto ms = elapsed.count();
    const Endpoint& to = request.endpoint;
    std::string line = request.method + " " + (to.secure ? "https://" : "http://") + to.host + ":" +
                       std::to_string(to.port) + to.target;
    const std::string statusLine = result.headerBlock.substr(0, result.headerBlock.find("\r\n"));
    if (result.outcome == ExchangeOutcome::kComplete) {
        LogInfo(LogCategory::kHttp,
                OneLine(line + " -> " + statusLine + " (" + std::to_string(ms) + " ms)"));
    } else {
        line += " failed after " + std::to_string(ms) + " ms: " + Stage(result.outcome);
        if (!result.cause.empty()) {
            line += ": " + result.cause;
        }
        if (!statusLine.empty()) {
            line += " (" + statusLine + ")";
        }
        LogFailure(LogCategory::kHttp, OneLine(std::move(line)));
    }
}

}  // namespace velmora::detail
