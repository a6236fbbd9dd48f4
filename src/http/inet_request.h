// The second, smaller request routine and the address and percent-encoding utilities.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "http/transport.h"

namespace velmora {

// Parameters 2 to 13. `cookies` supplied (non-null, even empty) switches the routine's own cookie
// handling on; `headers` and `bytesBody` are in/out when supplied.
struct InetRequestOptions {
    int method = 0;
    std::string body;
    std::string* cookies = nullptr;
    std::string* returnedCookies = nullptr;
    std::string* headers = nullptr;
    std::string* responseHeaders = nullptr;
    bool noRedirect = false;
    std::string* bytesBody = nullptr;
    std::string proxy;
    bool mergeCookies = true;
    bool addDefaultHeaders = true;
    bool normaliseHeaders = true;
    // Limits as those of HttpGetBytes: one stage, the whole exchange, the body.
    int stageTimeoutMs = 30000;
    int deadlineMs = 60000;
    std::size_t maxBodyBytes = kDefaultBodyLimit;
};

// The response body bytes; empty when no request could be made and when the body did not arrive
// whole (cut short, stalled, past the deadline or the body limit).
std::string InetRequest(std::string_view url, const InetRequestOptions& options = {});

std::string UrlHost(std::string_view url, bool keepPort = false);
int UrlPort(std::string_view url);
std::string UrlPath(std::string_view url);
std::string ValueAfterColon(std::string_view text);
std::string UrlEncode(std::string_view text, bool keepSafe = false, bool asUtf8 = false);

}  // namespace velmora
