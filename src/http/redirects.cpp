// Redirect policy, and joining a Location onto the address it answered.
#include "http/redirects.h"

#include <curl/curl.h>

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "text/ascii_case.h"

namespace velmora::detail {

namespace {

// Decides whether an answer leads on and rewrites the request for the next hop. RedirectTarget
// comes first: it takes the first Location in the header block, blanks trimmed, and has
// JoinLocation resolve it with curl's URL parser. When it returns true, `next` goes to
// FollowRedirect, which edits the request in place, so the earlier hop's method, body and
// credentials may be gone afterwards.
std::string HeaderValue(const std::string& block, std::string_view name) {
    std::size_t start = 0;
    while (start < block.size()) {
        std::size_t end = block.find("\r\n", start);
        if (end == std::string::npos) {
            end = block.size();
        }
        std::string_view line(block.data() + start, end - start);
        if (StartsWithNoCase(line, name) && line.size() > name.size() && line[name.size()] == ':') {
            line.remove_prefix(name.size() + 1);
            while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
                line.remove_prefix(1);
            }
            while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
                line.remove_suffix(1);
            }
            return std::string(line);
        }
        start = end + 2;
    }
    return {};
}

// Owns one curl URL handle, which is null when curl could not make it; copying is off because two
// owners would free it twice.
struct CurlUrl {
    CURLU* url = curl_url();
    ~CurlUrl() {
        if (url != nullptr) {
            curl_url_cleanup(url);
        }
    }
    CurlUrl() = default;
    CurlUrl(const CurlUrl&) = delete;
    CurlUrl& operator=(const CurlUrl&) = delete;

    std::string Get(CURLUPart part, unsigned int flags = 0) const {
        char* value = nullptr;
        if (curl_url_get(url, part, &value, flags) != CURLUE_OK || value == nullptr) {
            return {};
        }
        std::string text(value);
        curl_free(value);
        return text;
    }
};

bool SameOrigin(const Endpoint& a, const Endpoint& b) {
    return a.secure == b.secure && a.port == b.port && EqualNoCase(a.host, b.host);
}

bool IsRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

bool JoinLocation(const Endpoint& from, const std::string& location, Endpoint& to) {
    CurlUrl url;
    if (url.url == nullptr) {
        return false;
    }
    const std::string base = Origin(from) + WireTarget(from.target);
    const unsigned int flags = CURLU_ALLOW_SPACE | CURLU_PATH_AS_IS | CURLU_NON_SUPPORT_SCHEME;
    if (curl_url_set(url.url, CURLUPART_URL, base.c_str(), flags) != CURLUE_OK ||
        curl_url_set(url.url, CURLUPART_URL, location.c_str(), flags) != CURLUE_OK) {
        return false;
    }
    const std::string scheme = url.Get(CURLUPART_SCHEME);
    // The flags let other schemes through the parser; they are turned away here, before `to` is
    // touched.
    if (scheme != "http" && scheme != "https") {
        return false;
    }
    to.secure = (scheme == "https");
    to.host = url.Get(CURLUPART_HOST);
    const std::string port = url.Get(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    to.port = port.empty() ? (to.secure ? 443 : 80) : std::stoi(port);
    to.target = url.Get(CURLUPART_PATH);
    if (to.target.empty()) {
        to.target = "/";
    }
    // curl returns the query without its "?". The fragment is not asked for, so it does not reach
    // the target.
    const std::string query = url.Get(CURLUPART_QUERY);
    if (!query.empty()) {
        to.target += "?" + query;
    }
    return !to.host.empty();
}

bool RedirectTarget(const ExchangeRequest& hop, int status, const std::string& headerBlock,
                    Endpoint& next) {
    const std::string location =
        IsRedirect(status) ? HeaderValue(headerBlock, "Location") : std::string();
    // The order matters: JoinLocation fills `next`, which the downgrade test then reads. `next`
    // may hold an address even when the result is false.
    return hop.followRedirects && !location.empty() && JoinLocation(hop.endpoint, location, next) &&
           !(hop.endpoint.secure && !next.secure && !hop.allowHttpsToHttp);
}

void FollowRedirect(ExchangeRequest& hop, int status, Endpoint next) {
    // 307 and 308 match neither case, so they repeat the method and body.
    if ((status == 303 && hop.method != "HEAD") ||
        ((status == 301 || status == 302) && hop.method == "POST")) {
        hop.method = "GET";
        hop.sendBody = false;
        hop.body.clear();
    }
    // Must run before the endpoint is replaced. A change of scheme or port alone counts as another
    // site, and what is removed does not come back if the chain returns.
    if (!SameOrigin(hop.endpoint, next)) {
        hop.userName.clear();
        hop.password.clear();
        std::erase_if(hop.headerLines, [](const std::string& line) {
            return StartsWithNoCase(line, "Authorization:") || StartsWithNoCase(line, "Cookie:");
        });
    }
    hop.endpoint = std::move(next);
}

}  // namespace velmora::detail
