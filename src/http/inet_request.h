// The second, smaller request routine and the address and percent-encoding utilities.
#pragma once

#include <string>
#include <string_view>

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
};

// The response body bytes; empty when no request could be made.
std::string InetRequest(std::string_view url, const InetRequestOptions& options = {});

std::string UrlHost(std::string_view url, bool keepPort = false);
int UrlPort(std::string_view url);
std::string UrlPath(std::string_view url);
std::string ValueAfterColon(std::string_view text);
std::string UrlEncode(std::string_view text, bool keepSafe = false, bool asUtf8 = false);

}  // namespace velmora
