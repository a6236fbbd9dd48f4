// Full HTTP/HTTPS exchanges (method, body, headers, cookies, credentials, proxy, time-outs,
// redirects, status text, charset step) over libcurl; connections and TLS sessions are kept for
// the next call, the bytes sent stay the same.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

// Method codes: 0 GET, 1 POST, 2 HEAD, 3 PUT, 4 OPTIONS, 5 DELETE, 6 TRACE, 7 CONNECT; any other
// value is GET.
const char* MethodName(int method);

// Parameters 2 to 21 of the request routine. Pointers are the caller's output variables
// (nullptr = left out); `cookies` is in/out.
struct WebRequestOptions {
    int method = 0;
    std::string body;
    std::string* cookies = nullptr;
    std::string* returnedCookies = nullptr;
    std::string headers;
    std::string* responseHeaders = nullptr;
    bool noRedirect = false;
    std::string userName;
    std::string password;
    std::string proxy;
    std::string proxyUser;
    std::string proxyPassword;
    int timeoutSeconds = 0;
    std::string* location = nullptr;
    std::string* status = nullptr;
    std::string* responseBytes = nullptr;
    bool mergeCookies = true;
    bool addDefaultHeaders = true;
    std::string bytesBody;
    bool normaliseHeaders = true;
    // Limits on top of the stage time-out. The whole exchange, redirects included, ends within
    // `deadlineMs` (below 1: three stage time-outs, one each for connecting, awaiting the answer
    // and reading it); a body longer than `maxBodyBytes` (0: kDefaultBodyLimit) fails it.
    int deadlineMs = 0;
    std::size_t maxBodyBytes = 0;
};

// The response body as GBK text (converted when a meta charset other than gbk/gb2312 is declared in
// the first 1024 bytes); the empty text on every failure. A body that does not arrive whole (cut
// short, stalled, past the deadline or the body limit) is a failure with the status "713 ...".
std::string WebRequest(std::string_view url, const WebRequestOptions& options = {});

}  // namespace velmora
