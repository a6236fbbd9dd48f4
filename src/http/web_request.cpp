// The full request routine: builds the header block, runs one exchange, reports the status text,
// cookies and location of the final response, and converts a page that declares another charset.
#include "http/web_request.h"

#include <algorithm>

#include "http/endpoint.h"
#include "http/exchange.h"
#include "http/headers.h"
#include "http/set_cookies.h"
#include "http/transport.h"
#include "text/ascii_case.h"
#include "text/encoding.h"
#include "text/gbk_text.h"
#include "text/pending_messages.h"
#include "text/regex_object.h"

namespace velmora {

namespace {

// Status texts, GBK bytes.
constexpr const char* kStatusNoService =
    "700 \xB5\xB1\xC7\xB0\xCF\xB5\xCD\xB3\xB2\xBB\xD6\xA7\xB3\xD6WinHttp\xB7\xFE\xCE\xF1!";
constexpr const char* kStatusBadUrl = "701 \xBD\xE2\xCE\xF6URL\xB5\xD8\xD6\xB7\xCA\xA7\xB0\xDC!";
constexpr const char* kStatusNoSession =
    "702 \xB4\xB4\xBD\xA8WinHttp\xBB\xE1\xBB\xB0\xCA\xA7\xB0\xDC!";
constexpr const char* kStatusBadHeaders =
    "710 \xC9\xE8\xD6\xC3\xD0\xAD\xD2\xE9\xCD\xB7\xCA\xA7\xB0\xDC!";
constexpr const char* kStatusSendFailed = "711 \xB7\xA2\xCB\xCD\xC7\xEB\xC7\xF3\xCA\xA7\xB0\xDC!";
constexpr const char* kStatusNoResponse = "712 \xB7\xFE\xCE\xF1\xC6\xF7\xCE\xB4\xCF\xEC\xD3\xA6!";
constexpr const char* kStatusReadFailed = "713 \xB6\xC1\xC8\xA1\xCA\xFD\xBE\xDD\xCA\xA7\xB0\xDC!";

constexpr std::string_view kCrLf = "\r\n";

struct DefaultLine {
    std::string_view key;
    std::string_view line;
    bool postOnly;
};

constexpr DefaultLine kDefaultLines[] = {
    {"User-Agent: ",
     "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)", false},
    {"Accept: ", "Accept: text/html, application/xhtml+xml, */*", false},
    {"Accept-Encoding: ", "Accept-Encoding: gbk, GB2312", false},
    {"Accept-Language: ", "Accept-Language: zh-cn", false},
    {"Content-Type:", "Content-Type: application/x-www-form-urlencoded", true},
    {"Cache-Control: ", "Cache-Control: no-cache", false},
};

void SetStatus(const WebRequestOptions& options, const char* text) {
    if (options.status != nullptr) {
        *options.status = text;
    }
}

std::string Fail(const WebRequestOptions& options, const char* text) {
    SetStatus(options, text);
    LetPendingMessagesRun();
    return {};
}

std::string BuildHeaderBlock(const WebRequestOptions& options, int method) {
    std::string block;
    if (!options.headers.empty()) {
        block = options.headers;
        block += kCrLf;
    }
    if (options.addDefaultHeaders) {
        for (const DefaultLine& entry : kDefaultLines) {
            if (entry.postOnly && method != 1) {
                continue;
            }
            if (SearchForward(block, entry.key, 1, true) == -1) {
                block += entry.line;
                block += kCrLf;
            }
        }
    }
    if (options.normaliseHeaders) {
        block = NormaliseHeaders(block);
    }
    // Keep-alive is the transport's default already.
    if (block.find("Connection") != std::string::npos &&
        GetHeaderValue(block, "Connection") == "keep-alive") {
        block = ReplaceAll(block, "Connection: keep-alive\r\n", "");
    }
    const std::string cookies = options.cookies != nullptr ? *options.cookies : std::string();
    if (SearchForward(block, "Cookie:", 1, true) == -1 && !cookies.empty()) {
        block += kCrLf;
        if (SearchForward(cookies, "Cookie:", 1, true) == -1) {
            block += "Cookie: ";
        }
        block += cookies;
        block += kCrLf;
    }
    return block;
}

// Any match of the declaration pattern holds "<meta" and "charset=" in ASCII letters of either
// case (no character GBK can hold folds to one of those letters), so a head without them is
// spared the pattern's compilation and the decoding of the head.
bool MayDeclareCharset(std::string_view head) {
    return ContainsNoCase(head, "<meta") && ContainsNoCase(head, "charset=");
}

// The first 1024 bytes of the page may name its charset in a meta tag; anything but GBK itself
// is converted. A name the converter does not know leaves the text as it is. The text is the
// bytes up to the first zero byte; unless the caller keeps the bytes too, they become the text
// without a copy.
std::string PageText(std::string& bytes, bool keepBytes) {
    const std::string_view text = std::string_view(bytes).substr(0, bytes.find('\0'));
    const std::string_view head = text.substr(0, 1024);
    RegexObject regex;
    if (MayDeclareCharset(head) && regex.Execute("<meta.+?charset=[^\\w]?([-\\w]+)", head)) {
        const std::string charset = regex.SubMatchText(1, 1);
        if (!charset.empty() && charset != "gbk" && charset != "gb2312") {
            std::string converted;
            if (CharsetBytesToAnsi(bytes, charset, converted)) {
                regex.Destroy();
                converted.resize(std::min(converted.size(), converted.find('\0')));
                return converted;
            }
        }
    }
    regex.Destroy();
    if (keepBytes) {
        return std::string(text);
    }
    std::string page = std::move(bytes);
    page.resize(text.size());
    return page;
}

}  // namespace

const char* MethodName(int method) {
    static constexpr const char* kNames[] = {"GET",     "POST",   "HEAD",  "PUT",
                                             "OPTIONS", "DELETE", "TRACE", "CONNECT"};
    return (method >= 0 && method <= 7) ? kNames[method] : kNames[0];
}

std::string WebRequest(std::string_view url, const WebRequestOptions& options) {
    if (!detail::TransportAvailable()) {
        return Fail(options, kStatusNoService);
    }
    detail::ExchangeRequest request;
    if (!detail::CrackUrl(url, request.endpoint)) {
        return Fail(options, kStatusBadUrl);
    }
    const int method = (options.method >= 0 && options.method <= 7) ? options.method : 0;
    request.method = MethodName(method);
    request.proxy = options.proxy;
    // Below 1 means 30 s; huge values are capped where a millisecond count still fits.
    request.stageTimeoutMs =
        options.timeoutSeconds > 0 ? std::min(options.timeoutSeconds, 2000000) * 1000 : 30000;
    request.deadlineMs =
        options.deadlineMs > 0
            ? options.deadlineMs
            : static_cast<int>(std::min(3LL * request.stageTimeoutMs, 2000000000LL));
    request.maxBodyBytes = options.maxBodyBytes > 0 ? options.maxBodyBytes : kDefaultBodyLimit;
    if (!options.userName.empty() && !options.password.empty()) {
        request.userName = options.userName;
        request.password = options.password;
    }
    if (!options.proxy.empty() && !options.proxyUser.empty() && !options.proxyPassword.empty()) {
        request.proxyUser = options.proxyUser;
        request.proxyPassword = options.proxyPassword;
    }
    request.followRedirects = !options.noRedirect;
    request.allowHttpsToHttp = false;

    const std::string block = BuildHeaderBlock(options, method);
    for (std::string& line : SplitLines(block)) {
        if (!line.empty()) {
            request.headerLines.push_back(std::move(line));
        }
    }
    request.body = !options.bytesBody.empty() ? options.bytesBody : options.body;
    // POST and PUT always announce their length, even an empty one; other methods only when
    // there is something to send. HEAD never carries a body.
    request.sendBody =
        method != 2 && (!request.body.empty() || request.method == std::string_view("POST") ||
                        request.method == std::string_view("PUT"));

    detail::ExchangeResult result = detail::PerformExchange(request);
    switch (result.outcome) {
        case detail::ExchangeOutcome::kSetupFailed:
            return Fail(options, kStatusNoSession);
        case detail::ExchangeOutcome::kSendFailed:
            return Fail(options, kStatusSendFailed);
        case detail::ExchangeOutcome::kNoResponse:
            return Fail(options, kStatusNoResponse);
        case detail::ExchangeOutcome::kUnsafeRequest:
            return Fail(options, kStatusBadHeaders);
        case detail::ExchangeOutcome::kBodyIncomplete:
            // Part of a page is no page: a cut list or configuration must not pass for a whole
            // one.
            return Fail(options, kStatusReadFailed);
        case detail::ExchangeOutcome::kComplete:
            break;
    }

    const std::string& headers = result.headerBlock;
    if (options.responseHeaders != nullptr) {
        *options.responseHeaders = headers;
    }
    const std::string statusLine = headers.substr(0, headers.find("\r\n"));
    SetStatus(options, statusLine.size() > 9 ? statusLine.c_str() + 9 : "");

    std::string localCookies;
    std::string& returned =
        options.returnedCookies != nullptr ? *options.returnedCookies : localCookies;
    for (const std::string& line : SplitLines(headers)) {
        std::string single;
        detail::CollectSetCookies(line, single);
        returned += single;
        if (options.location != nullptr && line.size() >= 10 &&
            SearchForward(std::string_view(line).substr(0, 10), "Location: ", 1, true) == 1) {
            *options.location = line.substr(10);
        }
        LetPendingMessagesRun();
    }
    if (returned.size() >= 2 && returned.compare(returned.size() - 2, 2, "; ") == 0) {
        returned.resize(returned.size() - 2);
    }
    if (options.mergeCookies && options.cookies != nullptr && !options.cookies->empty()) {
        returned = MergeCookies(*options.cookies, returned);
    }

    const bool keepBytes = options.responseBytes != nullptr;
    std::string text = PageText(result.body, keepBytes);
    if (keepBytes) {
        *options.responseBytes = std::move(result.body);
    }
    LetPendingMessagesRun();
    LetPendingMessagesRun();
    return text;
}

}  // namespace velmora
