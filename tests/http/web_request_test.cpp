// WebRequest against loopback servers: the request as it goes out on the wire, and what the
// routine makes of the response.
#include "http/web_request.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "http/raw_server.h"
#include "text/encoding.h"
#include "text/pending_messages.h"

namespace velmora {
namespace {

using testing::Ok;
using testing::RawReply;
using testing::RawRequest;
using testing::RawServer;
using testing::Reply;
using testing::Response;

// Runs WebRequest against RawServer instances on the loopback address and compares both sides of
// the exchange with exact values. A handler turns each request into a reply and the server keeps
// the requests, while WebRequest returns the page text and writes status, headers, cookies and
// bytes through pointers in WebRequestOptions. Those pointers refer to strings owned by the test,
// which must outlive the call. Two parameterised tables cover the header block sent and the
// charset conversion; single tests cover redirects, cookies, failures and timeouts. The constants
// here are the default header lines the sent-request table expects, so a changed default has to be
// changed here too.
const std::string kAgent =
    "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)";
const std::string kAccept = "Accept: text/html, application/xhtml+xml, */*";
const std::string kEncoding = "Accept-Encoding: gbk, GB2312";
const std::string kLanguage = "Accept-Language: zh-cn";
const std::string kCache = "Cache-Control: no-cache";
const std::string kForm = "Content-Type: application/x-www-form-urlencoded";

// The status texts as the program writes them, from their UTF-8 spelling.
std::string Status(std::string_view utf8) {
    // The Chinese status texts are compared as ANSI bytes, so a UTF-8 literal would not match
    // without this conversion. Plain ASCII such as "200 OK" is the same in both, which is why
    // other tests compare it directly.
    return Utf8BytesToAnsi(utf8);
}

// One request and its exact form on the wire. setUp may be null, which leaves the options at their
// defaults. The comparison of lines is sensitive to order and to letter case.
struct SentCase {
    std::string name;
    std::string path;  // appended to http://127.0.0.1:port
    std::function<void(WebRequestOptions&)> setUp;
    std::string requestLine;
    std::vector<std::string> lines;  // every header line but Host, in order
    std::string body;
};

class WebRequestSentTest : public ::testing::TestWithParam<SentCase> {};

TEST_P(WebRequestSentTest, SendsExactlyTheBuiltRequest) {
    const SentCase& c = GetParam();
    RawServer server([](const RawRequest&) { return Ok(); });
    WebRequestOptions options;
    std::string cookies;
    // Must point at a live string before setUp runs, because cases such as CookieLineAdded assign
    // through *o.cookies.
    options.cookies = &cookies;
    if (c.setUp) {
        c.setUp(options);
    }
    std::string status;
    options.status = &status;
    WebRequest("http://127.0.0.1:" + std::to_string(server.Port()) + c.path, options);
    EXPECT_EQ(status, "200 OK");
    const std::vector<RawRequest> requests = server.Requests();
    // ASSERT rather than EXPECT, since the lines below index requests[0]. The count of one also
    // shows that the request was not sent twice.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].RequestLine(), c.requestLine);
    // The Host line holds a port known only at run time, so it is left out of the table and
    // checked separately below.
    EXPECT_EQ(requests[0].LinesWithoutHost(), c.lines);
    EXPECT_EQ(requests[0].body, c.body);
    const std::vector<std::string> all = requests[0].Lines();
    ASSERT_FALSE(all.empty());
    // Host has to be the first header line, ahead of the caller's own lines, and has to carry the
    // port.
    EXPECT_EQ(all[0], "Host: 127.0.0.1:" + std::to_string(server.Port()));
}

std::vector<SentCase> SentCases() {
    // 1100 * 1024 is 1126400, the Content-Length written out in the LargePostNoExpect row; change
    // the two together.
    const std::string big(1100 * 1024, 'x');  // past the size where curl would ask for 100-continue
    // The caller's lines come first, then the defaults, then the Cookie line, with Content-Length
    // last. A default is dropped when the caller already sends that header in any letter case, but
    // "User-Agent:X" without a space is not recognised, so both agent lines go out. Names are
    // capitalised on the way: "user-agent: X" leaves as "User-Agent: X". Methods 9, -1 and 12 go
    // out as GET.
    return {
        {"Defaults",
         "/",
         nullptr,
         "GET / HTTP/1.1",
         {kAgent, kAccept, kEncoding, kLanguage, kCache},
         ""},
        {"LowerCaseAgentSuppressesDefault",
         "/",
         [](WebRequestOptions& o) { o.headers = "user-agent: X"; },
         "GET / HTTP/1.1",
         {"User-Agent: X", kAccept, kEncoding, kLanguage, kCache},
         ""},
        {"AgentWithoutSpaceKeepsDefault",
         "/",
         [](WebRequestOptions& o) { o.headers = "User-Agent:X"; },
         "GET / HTTP/1.1",
         {"User-Agent:X", kAgent, kAccept, kEncoding, kLanguage, kCache},
         ""},
        {"KeepAliveRemoved",
         "/",
         [](WebRequestOptions& o) { o.headers = "Connection: keep-alive"; },
         "GET / HTTP/1.1",
         {kAgent, kAccept, kEncoding, kLanguage, kCache},
         ""},
        {"CloseKept",
         "/",
         [](WebRequestOptions& o) { o.headers = "Connection: close"; },
         "GET / HTTP/1.1",
         {"Connection: close", kAgent, kAccept, kEncoding, kLanguage, kCache},
         ""},
        {"CookieLineAdded",
         "/",
         [](WebRequestOptions& o) { *o.cookies = "a=1"; },
         "GET / HTTP/1.1",
         {kAgent, kAccept, kEncoding, kLanguage, kCache, "Cookie: a=1"},
         ""},
        {"CookieTextWithItsOwnName",
         "/",
         [](WebRequestOptions& o) { *o.cookies = "Cookie: a=1"; },
         "GET / HTTP/1.1",
         {kAgent, kAccept, kEncoding, kLanguage, kCache, "Cookie: a=1"},
         ""},
        {"CookieLineInHeadersWins",
         "/",
         [](WebRequestOptions& o) {
             // A cookie line in the headers beats options.cookies even in lower case: "Cookie:
             // z=9" is sent in its early place and a=1 is not sent at all.
             o.headers = "cookie: z=9";
             *o.cookies = "a=1";
         },
         "GET / HTTP/1.1",
         {"Cookie: z=9", kAgent, kAccept, kEncoding, kLanguage, kCache},
         ""},
        {"PostGetsFormType",
         "/form",
         [](WebRequestOptions& o) {
             // Method 1 is POST. With no content type from the caller, the form type is inserted
             // between the language and cache lines, and "x=1" gives Content-Length 3.
             o.method = 1;
             o.body = "x=1";
         },
         "POST /form HTTP/1.1",
         {kAgent, kAccept, kEncoding, kLanguage, kForm, kCache, "Content-Length: 3"},
         "x=1"},
        {"PostOwnTypeKept",
         "/",
         [](WebRequestOptions& o) {
             o.method = 1;
             // The lower-case name still counts as the caller's own type, so the form type is not
             // added beside it.
             o.headers = "content-type: text/plain";
             o.body = "x";
         },
         "POST / HTTP/1.1",
         {"Content-Type: text/plain", kAgent, kAccept, kEncoding, kLanguage, kCache,
          "Content-Length: 1"},
         "x"},
        {"LargePostNoExpect",
         "/",
         [big](WebRequestOptions& o) {
             // big is captured by value because this lambda runs after SentCases has returned and
             // its local string is gone.
             o.method = 1;
             o.body = big;
         },
         "POST / HTTP/1.1",
         {kAgent, kAccept, kEncoding, kLanguage, kForm, kCache, "Content-Length: 1126400"},
         big},
        {"BytesBodyWins",
         "/",
         [](WebRequestOptions& o) {
             // Method 3 is PUT, which gets no form type here. Both bodies are set, and the three
             // raw bytes are sent instead of "text".
             o.method = 3;
             o.body = "text";
             // The explicit length is needed because the data starts with a zero byte; built from
             // the literal alone, the string would be empty.
             o.bytesBody = std::string("\x00\x01\xFF", 3);
         },
         "PUT / HTTP/1.1",
         {kAgent, kAccept, kEncoding, kLanguage, kCache, "Content-Length: 3"},
         std::string("\x00\x01\xFF", 3)},
        {"Method9IsGet",
         "/",
         [](WebRequestOptions& o) { o.method = 9; },
         "GET / HTTP/1.1",
         {kAgent, kAccept, kEncoding, kLanguage, kCache},
         ""},
        {"MethodMinus1IsGet",
         "/",
         [](WebRequestOptions& o) { o.method = -1; },
         "GET / HTTP/1.1",
         {kAgent, kAccept, kEncoding, kLanguage, kCache},
         ""},
        {"Method12IsGet",
         "/",
         [](WebRequestOptions& o) { o.method = 12; },
         "GET / HTTP/1.1",
         {kAgent, kAccept, kEncoding, kLanguage, kCache},
         ""},
        {"Method7IsConnect",
         "/list?p=2",
         [](WebRequestOptions& o) { o.method = 7; },
         "CONNECT /list?p=2 HTTP/1.1",
         {kAgent, kAccept, kEncoding, kLanguage, kCache},
         ""},
        {"Method5IsDelete",
         "/x",
         [](WebRequestOptions& o) { o.method = 5; },
         "DELETE /x HTTP/1.1",
         {kAgent, kAccept, kEncoding, kLanguage, kCache},
         ""},
        {"NoPathDropsQuery",
         "?x=1",
         nullptr,
         "GET / HTTP/1.1",
         {kAgent, kAccept, kEncoding, kLanguage, kCache},
         ""},
        {"PathAndQueryKept",
         "/a?b=1",
         nullptr,
         "GET /a?b=1 HTTP/1.1",
         {kAgent, kAccept, kEncoding, kLanguage, kCache},
         ""},
        {"FragmentNotSent",
         "/a?b=1#top",
         nullptr,
         "GET /a?b=1 HTTP/1.1",
         {kAgent, kAccept, kEncoding, kLanguage, kCache},
         ""},
        {"NoDefaults",
         "/",
         [](WebRequestOptions& o) {
             // The caller's two lines are all that remains, still with capitalised names. libcurl
             // by itself reads "Name:" without a value as an order to leave that header out, so
             // this row guards that an empty header really reaches the wire.
             o.addDefaultHeaders = false;
             o.headers = "x-a: 1\r\nX-Empty:";
         },
         "GET / HTTP/1.1",
         {"X-A: 1", "X-Empty:"},
         ""},
        {"NotNormalised",
         "/",
         [](WebRequestOptions& o) {
             // The name stays "x-a" as written, yet the defaults and the Cookie line are still
             // added: the two switches are independent.
             o.normaliseHeaders = false;
             o.headers = "x-a: 1";
             *o.cookies = "a=1";
         },
         "GET / HTTP/1.1",
         {"x-a: 1", kAgent, kAccept, kEncoding, kLanguage, kCache, "Cookie: a=1"},
         ""},
    };
}

// The name field becomes part of the test name, so it must be unique within the table and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, WebRequestSentTest, ::testing::ValuesIn(SentCases()),
                         [](const auto& info) { return info.param.name; });

TEST(WebRequestTest, ServerCredentialsGoOutAsBasic) {
    RawServer server([](const RawRequest&) { return Ok(); });
    WebRequestOptions options;
    options.userName = "user";
    options.password = "pw";
    WebRequest(server.Url("/"), options);
    const std::vector<std::string> lines = server.LastRequest().Lines();
    // Basic authentication joins name and password with a colon and sends "user:pw" in Base64.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Authorization: Basic dXNlcjpwdw=="),
              lines.end());

    // One of the two alone sends nothing.
    options.password.clear();
    // The server has now seen two requests, and LastRequest below has to be this one, sent with a
    // user name but an empty password.
    WebRequest(server.Url("/"), options);
    for (const std::string& line : server.LastRequest().Lines()) {
        EXPECT_EQ(line.find("Authorization"), std::string::npos) << line;
    }
}

TEST(WebRequestTest, RedirectNotFollowedReportsStatusAndLocation) {
    RawServer server([](const RawRequest&) {
        return Reply(Response("HTTP/1.1 302 Found", "Location: /b\r\n", "moved"));
    });
    WebRequestOptions options;
    options.noRedirect = true;
    std::string status, location, headers;
    options.status = &status;
    options.location = &location;
    options.responseHeaders = &headers;
    // With noRedirect the 302 is the final answer, so its own body comes back as the page text.
    EXPECT_EQ(WebRequest(server.Url("/a"), options), "moved");
    EXPECT_EQ(status, "302 Found");
    // The location is the header value as the server wrote it, not completed to a full address.
    EXPECT_EQ(location, "/b");
    // The block runs from the status line to the closing blank line. Content-Length is added by
    // Response after the given lines; 5 is the length of "moved".
    EXPECT_EQ(headers, "HTTP/1.1 302 Found\r\nLocation: /b\r\nContent-Length: 5\r\n\r\n");
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(WebRequestTest, RedirectFollowedReportsTheFinalResponse) {
    RawServer server([](const RawRequest& request) {
        // The redirect is answered for /a alone. The follow-up to /b falls through to the final
        // reply, so the exchange ends after two requests.
        if (request.RequestLine() == "GET /a HTTP/1.1") {
            return Reply(
                Response("HTTP/1.1 302 Found", "Location: /b\r\nSet-Cookie: first=1\r\n", "moved"));
        }
        return Reply(Response("HTTP/1.1 200 OK", "Set-Cookie: final=2\r\n", "arrived"));
    });
    WebRequestOptions options;
    // location starts with a marker because the final response has no Location header. Seeing "/b"
    // here would mean that the redirect's header had leaked into the result.
    std::string status, location = "untouched", headers, returned;
    options.status = &status;
    options.location = &location;
    options.responseHeaders = &headers;
    options.returnedCookies = &returned;
    EXPECT_EQ(WebRequest(server.Url("/a"), options), "arrived");
    EXPECT_EQ(status, "200 OK");
    EXPECT_EQ(location, "untouched");
    EXPECT_EQ(headers, "HTTP/1.1 200 OK\r\nSet-Cookie: final=2\r\nContent-Length: 7\r\n\r\n");
    // first=1 was set by the redirect itself and is not reported; the cookies come from the final
    // response, like the headers above.
    EXPECT_EQ(returned, "final=2");
    const std::vector<RawRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].RequestLine(), "GET /b HTTP/1.1");
    // The second request carries the same header block.
    EXPECT_EQ(requests[1].LinesWithoutHost(), requests[0].LinesWithoutHost());
}

TEST(WebRequestTest, PostRedirectedBy302BecomesGet) {
    RawServer server([](const RawRequest& request) {
        // rfind with position 0 is a starts-with test. If the second request were still a POST, it
        // would be redirected again and "done" would not come back.
        if (request.RequestLine().rfind("POST", 0) == 0) {
            return Reply(Response("HTTP/1.1 302 Found", "Location: /done\r\n", ""));
        }
        return Ok("done");
    });
    WebRequestOptions options;
    options.method = 1;
    options.body = "k=v";
    EXPECT_EQ(WebRequest(server.Url("/form"), options), "done");
    const std::vector<RawRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].RequestLine(), "GET /done HTTP/1.1");
    // The body "k=v" must be dropped together with the method.
    EXPECT_EQ(requests[1].body, "");
}

TEST(WebRequestTest, CredentialsAndCookiesStayWithTheirOwnSite) {
    // other is declared first because the handler of first refers to it; locals are destroyed in
    // reverse order, so it outlives that handler. Both servers share one address and differ only
    // in port, which already counts as another site here.
    RawServer other([](const RawRequest&) { return Ok("other"); });
    RawServer first([&other](const RawRequest&) {
        return Reply(Response("HTTP/1.1 302 Found", "Location: " + other.Url("/x") + "\r\n", ""));
    });
    WebRequestOptions options;
    options.userName = "user";
    options.password = "pw";
    std::string cookies = "sid=secret";
    options.cookies = &cookies;
    // Getting "other" back proves that the redirect was followed; without that, the missing
    // headers below would prove nothing.
    EXPECT_EQ(WebRequest(first.Url("/"), options), "other");
    for (const std::string& line : other.LastRequest().Lines()) {
        EXPECT_EQ(line.find("Authorization"), std::string::npos) << line;
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    }
}

TEST(WebRequestTest, CookiesLocationAndMerging) {
    // Two headers are in lower case on purpose. "set-cookie: c=3" appears in none of the results
    // below, while "location: /next" is found, so the two lookups treat letter case differently.
    // Attributes such as path=/ are cut off.
    RawServer server([](const RawRequest&) {
        return Reply(Response("HTTP/1.1 200 OK",
                              "Set-Cookie: a=1; path=/\r\n"
                              "Set-Cookie: b=2\r\n"
                              "set-cookie: c=3\r\n"
                              "location: /next\r\n",
                              "body"));
    });
    {
        SCOPED_TRACE("no cookies held");
        WebRequestOptions options;
        std::string returned, location;
        options.returnedCookies = &returned;
        options.location = &location;
        WebRequest(server.Url(), options);
        EXPECT_EQ(returned, "a=1; b=2");
        EXPECT_EQ(location, "/next");
    }
    {
        SCOPED_TRACE("new cookies appended to what the variable holds");
        WebRequestOptions options;
        // The text ends with "; " because the new cookies are appended directly, without a
        // separator in front of the first one.
        std::string returned = "old=0; ";
        options.returnedCookies = &returned;
        // Merging is switched off, so the held cookies stay at b=9 although the server sent b=2.
        options.mergeCookies = false;
        std::string cookies = "b=9";
        options.cookies = &cookies;
        WebRequest(server.Url(), options);
        EXPECT_EQ(returned, "old=0; a=1; b=2");
        EXPECT_EQ(cookies, "b=9");
    }
    {
        SCOPED_TRACE("merged into the held cookies");
        WebRequestOptions options;
        std::string returned;
        // The server's b=2 replaces b=9, and z=26, which the server did not mention, is kept
        // behind the new cookies. The merged list is written to both strings.
        std::string cookies = "b=9; z=26";
        options.returnedCookies = &returned;
        options.cookies = &cookies;
        WebRequest(server.Url(), options);
        EXPECT_EQ(returned, "a=1; b=2; z=26");
        EXPECT_EQ(cookies, "a=1; b=2; z=26");
    }
}

TEST(WebRequestTest, MergeReplacesAndDeletes) {
    struct Case {
        std::string setCookies;
        std::string held;
        std::string merged;
    };
    // New cookies go in front of the held ones, so b=3 replaces b=2 and also moves ahead of a=1. A
    // cookie set to "deleted" with a past expiry is removed from the list. The last row shows that
    // held duplicates collapse even when the server sets nothing.
    const std::vector<Case> cases = {
        {"Set-Cookie: b=3\r\n", "a=1; b=2", "b=3; a=1"},
        {"Set-Cookie: a=deleted; expires=Thu, 01-Jan-1970 00:00:01 GMT\r\n", "a=1; b=2", "b=2"},
        {"", "a=1; a=1", "a=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setCookies + c.held);
        // Each row gets its own server. Its handler refers to c, which lives until the end of the
        // loop pass, after the server is gone.
        RawServer server([&c](const RawRequest&) {
            return Reply(Response("HTTP/1.1 200 OK", c.setCookies, ""));
        });
        WebRequestOptions options;
        std::string returned;
        // A copy, because the merge overwrites the string it is given and the row itself is const.
        std::string cookies = c.held;
        options.returnedCookies = &returned;
        options.cookies = &cookies;
        WebRequest(server.Url(), options);
        EXPECT_EQ(returned, c.merged);
        EXPECT_EQ(cookies, c.merged);
    }
}

TEST(WebRequestTest, ErrorStatusBodyIsReturned) {
    RawServer server([](const RawRequest&) {
        return Reply(Response("HTTP/1.1 404 Not Found", "", "no such page"));
    });
    std::string status;
    WebRequestOptions options;
    options.status = &status;
    // An HTTP error is not a failed request: the page text is returned, and the status is the
    // server's own line rather than one of the program's 7xx texts.
    EXPECT_EQ(WebRequest(server.Url("/missing"), options), "no such page");
    EXPECT_EQ(status, "404 Not Found");
}

TEST(WebRequestTest, ZeroByteEndsTheTextButNotTheBytes) {
    // Five bytes with the zero in the middle; without the length the literal would end after "ab"
    // and the test would show nothing.
    const std::string body("ab\0cd", 5);
    RawServer server([&body](const RawRequest&) { return Ok(body); });
    std::string bytes;
    WebRequestOptions options;
    options.responseBytes = &bytes;
    // The returned text stops at the zero byte, so a caller that needs binary data has to read
    // responseBytes.
    EXPECT_EQ(WebRequest(server.Url(), options), "ab");
    EXPECT_EQ(bytes, body);
}

TEST(WebRequestTest, HeadReturnsHeadersWithoutWaitingForABody) {
    RawServer server(
        [](const RawRequest&) { return Reply("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n"); });
    std::string status;
    WebRequestOptions options;
    options.method = 2;
    options.status = &status;
    // A client that waited for the promised body would run into this limit and lose the "200 OK"
    // expected below.
    options.timeoutSeconds = 5;
    EXPECT_EQ(WebRequest(server.Url(), options), "");
    EXPECT_EQ(status, "200 OK");
    EXPECT_EQ(server.LastRequest().RequestLine(), "HEAD / HTTP/1.1");
}

// One address that must fail. statuses lists every text accepted for it, since a failure can be
// noticed at more than one stage.
struct FailureCase {
    std::string name;
    std::function<std::string()> url;  // made when the case runs
    std::vector<std::string> statuses;
};

TEST(WebRequestTest, FailuresLeaveOutputsAndGiveStatusTexts) {
    // A port that was free a moment ago: nothing listens there.
    int closedPort = 0;
    {
        // The probe exists only to obtain a port number. It is destroyed at the end of the block,
        // before any request is made.
        RawServer probe([](const RawRequest&) { return Ok(); });
        closedPort = probe.Port();
    }
    const std::string badUrl = Status("701 解析URL地址失败!");
    // A refused connection may be reported either as a failed send or as a missing answer, so both
    // texts are accepted.
    const std::vector<std::string> unreachable = {Status("711 发送请求失败!"),
                                                  Status("712 服务器未响应!")};
    // WebRequest is stricter than the address helpers: an address without a scheme is rejected
    // here, although UrlHost and UrlPort accept one. 99999 lies above the highest port, 65535, and
    // "8o" ends in a letter.
    const std::vector<FailureCase> cases = {
        {"no scheme", [] { return std::string("127.0.0.1/x"); }, {badUrl}},
        {"other scheme", [] { return std::string("ftp://127.0.0.1/"); }, {badUrl}},
        {"no host", [] { return std::string("http:///x"); }, {badUrl}},
        {"port out of range", [] { return std::string("http://127.0.0.1:99999/"); }, {badUrl}},
        {"port not a number", [] { return std::string("http://127.0.0.1:8o/"); }, {badUrl}},
        {"empty", [] { return std::string(); }, {badUrl}},
        {"closed port",
         [closedPort] { return "http://127.0.0.1:" + std::to_string(closedPort) + "/"; },
         unreachable},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The outputs start with "kept" so that even clearing them would show. status starts empty
        // because it is the one output a failure must write.
        std::string status, headers = "kept", location = "kept", returned = "kept", bytes = "kept",
                            cookies = "a=1";
        WebRequestOptions options;
        options.status = &status;
        options.responseHeaders = &headers;
        options.location = &location;
        options.returnedCookies = &returned;
        options.responseBytes = &bytes;
        options.cookies = &cookies;
        EXPECT_EQ(WebRequest(c.url(), options), "");
        // The status must be one of the accepted texts; it is streamed into the message because
        // find alone would not show what arrived.
        EXPECT_NE(std::find(c.statuses.begin(), c.statuses.end(), status), c.statuses.end())
            << status;
        EXPECT_EQ(headers, "kept");
        EXPECT_EQ(location, "kept");
        EXPECT_EQ(returned, "kept");
        EXPECT_EQ(bytes, "kept");
        // The held cookies must survive a failure as well, or one bad request would lose the
        // caller's session.
        EXPECT_EQ(cookies, "a=1");
    }
}

TEST(WebRequestTest, StalledServerRunsIntoTheTimeout) {
    // The server holds its answer far longer than the one-second limit; a limit that did not
    // work would see the late "200 OK".
    RawServer server([](const RawRequest&) {
        // bytes is left unset, so not even a status line goes out before the stall. That makes
        // this the 712 case; a stall after the headers gives 713, as the next test shows.
        RawReply reply;
        reply.stallAfter = true;
        reply.stall = std::chrono::seconds(20);
        reply.afterStall = Response("HTTP/1.1 200 OK", "", "late");
        return reply;
    });
    std::string status;
    WebRequestOptions options;
    options.timeoutSeconds = 1;
    options.status = &status;
    EXPECT_EQ(WebRequest(server.Url(), options), "");
    EXPECT_EQ(status, Status("712 服务器未响应!"));
}

TEST(WebRequestTest, BodyBreakingOffFailsWithTheReadStatusAndLeavesTheOutputs) {
    RawServer server([](const RawRequest&) {
        RawReply reply;
        // The headers and 7 of the 100 promised bytes arrive at once, so the request fails while
        // reading the body and not while waiting for an answer.
        reply.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial";
        reply.stallAfter = true;
        reply.stall = std::chrono::seconds(20);
        // "partial" and these 93 bytes add up to the promised 100. If the time limit did not work,
        // the page would therefore complete and the test would see "200 OK".
        reply.afterStall = std::string(93, 'x');
        return reply;
    });
    std::string status, bytes = "kept", headers = "kept";
    WebRequestOptions options;
    options.timeoutSeconds = 1;
    options.status = &status;
    options.responseBytes = &bytes;
    options.responseHeaders = &headers;
    // Part of a page would pass for a whole one to every caller, which reads only the text.
    EXPECT_EQ(WebRequest(server.Url(), options), "");
    EXPECT_EQ(status, Status("713 读取数据失败!"));
    // The 7 bytes that did arrive must not show up here, and the headers, though complete, are not
    // handed out either.
    EXPECT_EQ(bytes, "kept");
    EXPECT_EQ(headers, "kept");
}

// body is what the server sends and expected is the returned text. They differ when a conversion
// took place or a zero byte cut the text short.
struct CharsetCase {
    std::string name;
    std::string body;
    std::string expected;
};

class WebRequestCharsetTest : public ::testing::TestWithParam<CharsetCase> {};

TEST_P(WebRequestCharsetTest, DeclaredCharsetIsConvertedToGbk) {
    const CharsetCase& c = GetParam();
    RawServer server([&c](const RawRequest&) { return Ok(c.body); });
    std::string bytes;
    WebRequestOptions options;
    options.responseBytes = &bytes;
    EXPECT_EQ(WebRequest(server.Url(), options), c.expected);
    // Conversion applies to the returned text alone; responseBytes must still hold the page
    // exactly as it was sent.
    EXPECT_EQ(bytes, c.body);
}

// "中文" in UTF-8, Big5 and GBK.
const std::string kUtf8Text = "\xE4\xB8\xAD\xE6\x96\x87";
const std::string kBig5Text = "\xA4\xA4\xA4\xE5";
const std::string kGbkText = "\xD6\xD0\xCE\xC4";

std::vector<CharsetCase> CharsetCases() {
    // 1100 spaces push the declaration past the first 1024 bytes, where it is no longer looked
    // for, so that page comes back unconverted.
    const std::string padding(1100, ' ');
    // A converted page keeps its meta tag as written, so the text still says utf-8 although it is
    // now GBK. An unknown charset or a missing declaration leaves the bytes alone. In the last row
    // the text ends at the zero byte, while the test still expects the tail in responseBytes.
    return {
        {"Utf8", "<meta charset=\"utf-8\">" + kUtf8Text, "<meta charset=\"utf-8\">" + kGbkText},
        {"Utf8Capitals",
         "<META http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">" + kUtf8Text,
         "<META http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">" + kGbkText},
        {"Big5", "<meta charset=big5>" + kBig5Text, "<meta charset=big5>" + kGbkText},
        {"Gbk", "<meta charset=\"gbk\">" + kGbkText, "<meta charset=\"gbk\">" + kGbkText},
        {"Gb2312", "<meta charset=gb2312>" + kGbkText, "<meta charset=gb2312>" + kGbkText},
        {"PastFirst1024Bytes", padding + "<meta charset=\"utf-8\">" + kUtf8Text,
         padding + "<meta charset=\"utf-8\">" + kUtf8Text},
        {"UnknownCharset", "<meta charset=\"x-no-such-set\">" + kUtf8Text,
         "<meta charset=\"x-no-such-set\">" + kUtf8Text},
        {"NoDeclaration", kUtf8Text, kUtf8Text},
        {"Utf8ZeroByte", "<meta charset=utf-8>" + kUtf8Text + std::string("\0tail", 5),
         "<meta charset=utf-8>" + kGbkText},
    };
}

// CharsetCases builds the rows, and their names follow the same rule as those of the sent-request
// table.
INSTANTIATE_TEST_SUITE_P(Cases, WebRequestCharsetTest, ::testing::ValuesIn(CharsetCases()),
                         [](const auto& info) { return info.param.name; });

TEST(WebRequestTest, LetsPendingMessagesRun) {
    int runs = 0;
    // The hook refers to the local counter, so it has to be removed before this test returns.
    SetPendingMessagesHook([&runs] { ++runs; });
    RawServer server(
        [](const RawRequest&) { return Reply(Response("HTTP/1.1 200 OK", "X-A: 1\r\n", "body")); });
    WebRequest(server.Url());
    // The status line, X-A and Content-Length make three runs and the charset step a fourth. The
    // check is a lower bound, so additional runs do not fail it.
    EXPECT_GE(runs, 4);  // one per response header line, then after the charset step
    runs = 0;
    WebRequest("not a url");
    // A rejected address never reaches a server, yet pending messages still run exactly once.
    EXPECT_EQ(runs, 1);
    // Without this reset, a later WebRequest in the same process would increment a counter that no
    // longer exists.
    SetPendingMessagesHook({});
}

}  // namespace
}  // namespace velmora
