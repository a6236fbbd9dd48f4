// The plain page fetch the site builders use: an old-style HTTP/1.0 GET that takes whatever body
// comes back.
#include "http/http_get.h"

#include "http/endpoint.h"
#include "http/exchange.h"

namespace velmora {

std::string HttpGetBytes(std::string_view url, const HttpGetLimits& limits) {
    if (url.empty()) {
        return {};
    }
    detail::ExchangeRequest request;
    if (!detail::CrackUrl(url.substr(0, url.find('#')), request.endpoint)) {
        return {};
    }
    request.http10 = true;
    request.userAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
    // What an old client sends when it must not use or store a cached copy.
    request.headerLines = {"Accept: */*", "Pragma: no-cache", "Cache-Control: no-cache"};
    request.followRedirects = true;
    request.stageTimeoutMs = limits.stageTimeoutMs;
    request.deadlineMs = limits.deadlineMs;
    request.maxBodyBytes = limits.maxBodyBytes;
    detail::ExchangeResult result = detail::PerformExchange(request);
    // A page cut short would pass for a shorter list; only a whole body counts.
    if (result.outcome != detail::ExchangeOutcome::kComplete) {
        return {};
    }
    return std::move(result.body);
}

}  // namespace velmora
