// The second request routine (body bytes only, no status texts) and the address and
// percent-encoding utilities it rests on.
#include "http/inet_request.h"

#include <algorithm>
#include <climits>

#include "http/exchange.h"
#include "http/headers.h"
#include "http/set_cookies.h"
#include "http/web_request.h"
#include "text/ascii_case.h"
#include "text/encoding.h"
#include "text/gbk_text.h"

namespace velmora {

namespace {

// Turns an address and a set of options into one ExchangeRequest, runs it through PerformExchange
// and hands back the body, plus the header and cookie strings the caller asked for. UrlPort and
// UrlPath both start from the lower-cased host that UrlHost cuts out. InetRequest prepares the
// header block in a fixed order: normalise, read the agent, add defaults, add cookies, split into
// lines. It edits the caller's strings in place, so they can change even when no body is returned.
constexpr std::string_view kCrLf = "\r\n";

// Lower-cases ASCII letters only and steps over two-byte characters, whose trail bytes may look
// like letters.
std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto byte = static_cast<unsigned char>(out[i]);
        if (byte >= 0x81 && i + 1 < out.size()) {
            ++i;
        } else {
            out[i] = AsciiLower(out[i]);
        }
    }
    return out;
}

// One line to supply when `key` is nowhere in the block, for postOnly lines only with method 1.
// The views do not own their text, so the strings behind them must outlive the table.
struct DefaultLine {
    std::string_view key;
    std::string_view text;
    bool postOnly;
};

// Appends the standard lines the block lacks; each goes in front with its CR LF, so the block
// never ends with one.
void CompleteHeaders(std::string& headers, std::string_view url, int method) {
    // The lines added below each start with CR LF, so an empty block needs a first line without
    // one or it would open with a blank line.
    if (headers.empty()) {
        headers = "Accept: */*";
    }
    const std::string referer = "Referer: " + std::string(url);
    const DefaultLine lines[] = {
        {"Accept:", "Accept: */*", false},
        {"Referer:", referer, false},
        {"Accept-Language:", "Accept-Language: zh-cn", false},
        {"Content-Type:", "Content-Type: application/x-www-form-urlencoded", true},
    };
    for (const DefaultLine& line : lines) {
        if (line.postOnly && method != 1) {
            continue;
        }
        // The colon in the key keeps an "Accept-Language:" line from passing for "Accept:".
        if (SearchForward(headers, line.key, 1, true) == -1) {
            headers += kCrLf;
            headers += line.text;
        }
    }
}

std::string AgentFor(const std::string& headers) {
    if (SearchForward(headers, "User-Agent:", 1, true) == -1) {
        return "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
    }
    // The added CR LF gives an agent on the block's last line an end to be found by.
    std::string agent = TrimText(TextBetween(headers + std::string(kCrLf), "User-Agent:", kCrLf));
    if (agent.empty()) {
        agent = ValueAfterColon(headers);
    }
    // The agent is one header value: a line break in it would start a line of its own.
    return agent.substr(0, agent.find_first_of("\r\n"));
}

}  // namespace

std::string UrlHost(std::string_view url, bool keepPort) {
    std::string v = LowerAscii(url);
    if (v.empty() || v.back() != '/') {
        v += '/';
    }
    std::string_view marker = "https://";
    if (v.compare(0, 8, "https://") != 0) {
        marker = "http://";
        if (v.find("http://") == std::string::npos) {
            v.insert(0, "http://");
        }
    }
    std::string host = TextBetween(v, marker, "/");
    if (!keepPort) {
        host = host.substr(0, host.find(':'));
    }
    return host;
}

int UrlPort(std::string_view url) {
    const std::string host = UrlHost(url, true);
    const std::size_t colon = host.rfind(':');
    if (colon == std::string::npos) {
        return LowerAscii(url.substr(0, 5)) == "https" ? 443 : 80;
    }
    const long long port = LeadingNumber(std::string_view(host).substr(colon + 1));
    // Clamping stops the cast from wrapping an oversized number onto a valid port, as 4294967376
    // would become 80. Whether the port is usable is left to the caller to check.
    return static_cast<int>(std::clamp<long long>(port, INT_MIN, INT_MAX));
}

std::string UrlPath(std::string_view url) {
    const std::string host = UrlHost(url);
    int at = SearchForward(url, host, 1, true);
    if (at == -1) {
        at = 1;
    }
    const std::size_t slash = url.find('/', static_cast<std::size_t>(at - 1));
    if (slash == std::string_view::npos) {
        return "/";
    }
    return std::string(url.substr(slash));
}

std::string ValueAfterColon(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        return {};
    }
    return TrimText(text.substr(colon + 1));
}

std::string UrlEncode(std::string_view text, bool keepSafe, bool asUtf8) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    if (text.empty()) {
        return {};
    }
    const std::string bytes = asUtf8 ? AnsiToUtf8(text) : std::string(text);
    std::string out;
    out.reserve(bytes.size() * 3);
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        const bool safe = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                          (byte >= '0' && byte <= '9') || byte == '-' || byte == '.';
        // Without keepSafe letters and digits are escaped too: "a b" gives "%61%20%62", and with
        // it "a%20b".
        if (keepSafe && safe) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

std::string InetRequest(std::string_view url, const InetRequestOptions& options) {
    std::string localHeaders;
    std::string& headers = options.headers != nullptr ? *options.headers : localHeaders;
    if (options.normaliseHeaders) {
        headers = NormaliseHeaders(headers);
    }
    const int method = (options.method >= 0 && options.method <= 7) ? options.method : 0;

    detail::ExchangeRequest request;
    request.method = MethodName(method);
    request.endpoint.secure = LowerAscii(url.substr(0, 8)) == "https://";
    request.endpoint.host = UrlHost(url);
    request.endpoint.target = UrlPath(url);
    const int port = UrlPort(url);
    request.userAgent = AgentFor(headers);
    request.proxy = options.proxy;
    request.followRedirects = !options.noRedirect;
    request.allowHttpsToHttp = true;
    request.stageTimeoutMs = options.stageTimeoutMs;
    request.deadlineMs = options.deadlineMs;
    request.maxBodyBytes = options.maxBodyBytes;
    if (request.endpoint.host.empty() || port < 1 || port > 65535) {
        return {};  // no connection can be made to such an address
    }
    request.endpoint.port = port;
    if (!detail::TransportAvailable()) {
        return {};
    }

    // The defaults come after the agent was read and the address accepted, so a refused address
    // leaves the block without them.
    if (options.addDefaultHeaders) {
        CompleteHeaders(headers, url, method);
    }
    if (options.cookies != nullptr && !options.cookies->empty()) {
        headers += kCrLf;
        // Text that already contains "Cookie:" is taken as a finished header line.
        if (options.cookies->find("Cookie:") == std::string::npos) {
            headers += "Cookie: ";
        }
        headers += *options.cookies;
    }
    for (std::string& line : SplitLines(headers)) {
        // A blank line would end the header section, and one arises here when cookies are added to
        // an empty block.
        if (!line.empty()) {
            request.headerLines.push_back(std::move(line));
        }
    }

    if (method != 0) {
        std::string localBody;
        std::string& bytesBody = options.bytesBody != nullptr ? *options.bytesBody : localBody;
        // A non-empty bytesBody wins over body; an empty one is filled from body, in the caller's
        // string too.
        if (bytesBody.empty()) {
            bytesBody = options.body;
        }
        request.body = bytesBody;
        // HEAD carries no body; POST and PUT announce even an empty one.
        request.sendBody = method != 2 && (!request.body.empty() || method == 1 || method == 3);
    }

    detail::ExchangeResult result = detail::PerformExchange(request);
    // A failed setup returns before the response strings are written; an exchange that broke later
    // still fills them and then returns no body.
    if (result.outcome == detail::ExchangeOutcome::kSetupFailed) {
        return {};
    }
    // A request that was never answered leaves the 5000 spaces the header query starts from.
    const std::string responseHeaders =
        result.headerBlock.empty() ? std::string(5000, ' ') : result.headerBlock;
    if (options.responseHeaders != nullptr) {
        *options.responseHeaders = responseHeaders;
    }
    std::string returned;
    detail::CollectSetCookies(responseHeaders, returned);
    // Each cookie came with "; " behind it and the last one goes: "a=1; b=2; " becomes "a=1; b=2".
    returned.resize(returned.size() >= 2 ? returned.size() - 2 : 0);
    if (options.mergeCookies && options.cookies != nullptr) {
        // After a merge the returned text is the caller's whole updated list, not just what this
        // response set.
        returned = MergeCookies(*options.cookies, returned);
    }
    if (options.returnedCookies != nullptr) {
        *options.returnedCookies = returned;
    }
    if (result.outcome != detail::ExchangeOutcome::kComplete) {
        return {};  // part of an answer is no answer
    }
    return std::move(result.body);
}

}  // namespace velmora
