// The builders' seam over the real HTTP routines.
#include <string>
#include <string_view>

#include "episodes/fetcher.h"
#include "http/http_get.h"
#include "http/inet_request.h"
#include "http/web_request.h"
#include "text/ascii_case.h"

namespace velmora {

namespace {

// The Windows routines only ever speak http and https; libcurl would also open file:// and other
// schemes, and addresses reach these calls from page content (a search result's cover link), so
// anything else is refused rather than read from disk or elsewhere.
bool IsWebAddress(std::string_view url) {
    return StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://");
}

class CurlFetcher final : public Fetcher {
public:
    std::string GetBytes(const std::string& url) override {
        return IsWebAddress(url) ? HttpGetBytes(url) : std::string();
    }
    std::string WebGet(const std::string& url) override {
        return IsWebAddress(url) ? WebRequest(url) : std::string();
    }
    std::string InetGet(const std::string& url, int method) override {
        if (!IsWebAddress(url)) {
            return {};
        }
        InetRequestOptions options;
        options.method = method;
        return InetRequest(url, options);
    }
};

}  // namespace

Fetcher& NetworkFetcher() {
    static CurlFetcher fetcher;
    return fetcher;
}

}  // namespace velmora
