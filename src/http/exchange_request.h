// What one exchange sends, apart from the exchange itself: the redirect policy rewrites it hop by
// hop, so it stands on its own.
#pragma once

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

}  // namespace velmora::detail
