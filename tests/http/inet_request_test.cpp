// InetRequest and HttpGetBytes against loopback servers.
#include "http/inet_request.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "http/http_get.h"
#include "http/raw_server.h"
#include "text/pending_messages.h"

namespace velmora {
namespace {

using testing::Ok;
using testing::RawReply;
using testing::RawRequest;
using testing::RawServer;
using testing::Reply;
using testing::Response;

// Expected on the wire when the caller's headers name no agent. It goes out ahead of the other
// lines but is not written back, so no headersAfter value in the table contains it.
const std::string kAgent = "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

// One request as the caller sets it up and as the server must see it. lines is compared in order,
// so a row fixes the sequence of the headers as well as their text.
struct InetSentCase {
    std::string name;
    std::string path;
    // May be empty, which leaves the options at their defaults. It runs after options.headers has
    // been set, so a row can write through that pointer.
    std::function<void(InetRequestOptions&)> setUp;
    std::string requestLine;
    // Header lines after Host; "$URL" stands for the address requested.
    std::vector<std::string> lines;
    std::string body;
    std::string headersAfter;  // what the caller's header variable holds afterwards
};

class InetRequestSentTest : public ::testing::TestWithParam<InetSentCase> {};

// The server's port is known only at run time, so the tables write $URL and the test fills in the
// address here. The first occurrence is replaced; text without the mark comes back unchanged.
std::string Expand(std::string text, const std::string& url) {
    const std::size_t at = text.find("$URL");
    if (at != std::string::npos) {
        text.replace(at, 4, url);
    }
    return text;
}

TEST_P(InetRequestSentTest, SendsTheCompletedBlock) {
    const InetSentCase& c = GetParam();
    RawServer server([](const RawRequest&) { return Ok("answer"); });
    const std::string url = server.Url(c.path);
    // Both input and output: the row may fill it beforehand, and InetRequest writes the completed
    // block back into it.
    std::string headers;
    InetRequestOptions options;
    options.headers = &headers;
    if (c.setUp) {
        c.setUp(options);
    }
    EXPECT_EQ(InetRequest(url, options), "answer");
    // Read after InetRequest has returned, when the server has the whole request.
    const RawRequest request = server.LastRequest();
    EXPECT_EQ(request.RequestLine(), c.requestLine);
    std::vector<std::string> expected;
    for (const std::string& line : c.lines) {
        expected.push_back(Expand(line, url));
    }
    EXPECT_EQ(request.LinesWithoutHost(), expected);
    EXPECT_EQ(request.body, c.body);
    // Compared apart from the wire, because the two differ: the default agent line and
    // Content-Length are sent but do not show up in the caller's variable.
    EXPECT_EQ(headers, Expand(c.headersAfter, url));
}

std::vector<InetSentCase> InetSentCases() {
    // Joined with CR LF but without a final one, so rows can append "\r\n" and a further line.
    const std::string defaults = "Accept: */*\r\nReferer: $URL\r\nAccept-Language: zh-cn";
    // Method numbers pick the verb: 1 is POST, 7 is CONNECT with the path as its target, and 12
    // falls back to GET. In AgentFromHeaders the caller's own agent line takes the place of
    // kAgent, with its name capitalised and its value, double space included, left alone.
    return {
        {"Defaults",
         "/page",
         nullptr,
         "GET /page HTTP/1.1",
         {kAgent, "Accept: */*", "Referer: $URL", "Accept-Language: zh-cn"},
         "",
         defaults},
        {"Method7IsConnectWithPathTarget",
         "/card?p=2&n=50",
         [](InetRequestOptions& o) { o.method = 7; },
         "CONNECT /card?p=2&n=50 HTTP/1.1",
         {kAgent, "Accept: */*", "Referer: $URL", "Accept-Language: zh-cn"},
         "",
         defaults},
        {"Method12IsGet",
         "/",
         [](InetRequestOptions& o) { o.method = 12; },
         "GET / HTTP/1.1",
         {kAgent, "Accept: */*", "Referer: $URL", "Accept-Language: zh-cn"},
         "",
         defaults},
        {"PostGetsFormType",
         "/f",
         [](InetRequestOptions& o) {
             o.method = 1;
             // Three bytes, hence the Content-Length of 3 in the expected lines.
             o.body = "k=v";
         },
         "POST /f HTTP/1.1",
         {kAgent, "Accept: */*", "Referer: $URL", "Accept-Language: zh-cn",
          "Content-Type: application/x-www-form-urlencoded", "Content-Length: 3"},
         "k=v",
         defaults + "\r\nContent-Type: application/x-www-form-urlencoded"},
        {"AgentFromHeaders",
         "/",
         [](InetRequestOptions& o) { *o.headers = "user-agent:  Y/1 \r\nx-a: 1"; },
         "GET / HTTP/1.1",
         {"User-Agent:  Y/1 ", "X-A: 1", "Accept: */*", "Referer: $URL", "Accept-Language: zh-cn"},
         "",
         "User-Agent:  Y/1 \r\nX-A: 1\r\n" + defaults},
        {"CookieLineAppended",
         "/",
         [](InetRequestOptions& o) {
             // Static because the options keep a pointer to it and the request runs after this
             // lambda has returned; a plain local would be gone by then.
             static std::string cookies;
             // Assigned on every run, since a static keeps what an earlier request may have merged
             // into it.
             cookies = "a=1";
             o.cookies = &cookies;
         },
         "GET / HTTP/1.1",
         {kAgent, "Accept: */*", "Referer: $URL", "Accept-Language: zh-cn", "Cookie: a=1"},
         "",
         defaults + "\r\nCookie: a=1"},
        {"NoDefaults",
         "/",
         [](InetRequestOptions& o) { o.addDefaultHeaders = false; },
         "GET / HTTP/1.1",
         {kAgent},
         "",
         ""},
    };
}

// The row's name becomes part of the test's name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, InetRequestSentTest, ::testing::ValuesIn(InetSentCases()),
                         [](const auto& info) { return info.param.name; });

TEST(InetRequestTest, SuppliedEmptyCookiesReceiveTheResponseCookies) {
    // Three cookie lines, two of which count: attributes such as path=/ are cut off, and the line
    // with the lower-case name is not picked up, so c=3 is missing from the results below.
    RawServer server([](const RawRequest&) {
        return Reply(Response("HTTP/1.1 200 OK",
                              "Set-Cookie: a=1; path=/\r\nSet-Cookie: b=2\r\nset-cookie: c=3\r\n",
                              "x"));
    });
    std::string cookies, returned, responseHeaders;
    InetRequestOptions options;
    options.cookies = &cookies;
    options.returnedCookies = &returned;
    options.responseHeaders = &responseHeaders;
    EXPECT_EQ(InetRequest(server.Url(), options), "x");
    EXPECT_EQ(returned, "a=1; b=2");
    EXPECT_EQ(cookies, "a=1; b=2");
    EXPECT_EQ(responseHeaders.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    // The block is handed over with its closing empty line, which a reader of the last header can
    // rely on.
    EXPECT_EQ(responseHeaders.substr(responseHeaders.size() - 4), "\r\n\r\n");

    // Left out, the cookie variable is not touched and no merge happens.
    InetRequestOptions plain;
    plain.returnedCookies = &returned;
    InetRequest(server.Url(), plain);
    EXPECT_EQ(returned, "a=1; b=2");
}

TEST(InetRequestTest, RedirectsFollowedOrNot) {
    // Only the first address redirects; the target gets another body, so the text returned tells
    // which of the two answers the caller received.
    RawServer server([](const RawRequest& request) {
        if (request.RequestLine() == "GET /a HTTP/1.1") {
            return Reply(Response("HTTP/1.1 302 Found", "Location: /b\r\n", "moved"));
        }
        return Ok("arrived");
    });
    EXPECT_EQ(InetRequest(server.Url("/a")), "arrived");
    std::string headers;
    InetRequestOptions options;
    // Now the 302 itself is the result: its own body and its own header block, Location line
    // included.
    options.noRedirect = true;
    options.responseHeaders = &headers;
    EXPECT_EQ(InetRequest(server.Url("/a"), options), "moved");
    EXPECT_EQ(headers.rfind("HTTP/1.1 302 Found\r\nLocation: /b\r\n", 0), 0u);
}

TEST(InetRequestTest, UnansweredRequestGivesEmptyBytesAndSpaces) {
    // The probe server takes a free port and gives it up at the end of the block, which leaves a
    // port number on which nothing should be listening.
    int closedPort = 0;
    {
        RawServer probe([](const RawRequest&) { return Ok(); });
        closedPort = probe.Port();
    }
    std::string headers, cookies = "a=1", returned = "x";
    InetRequestOptions options;
    options.responseHeaders = &headers;
    options.cookies = &cookies;
    options.returnedCookies = &returned;
    EXPECT_EQ(InetRequest("http://127.0.0.1:" + std::to_string(closedPort) + "/", options), "");
    // With no answer the header variable holds 5000 spaces, not an empty text, so callers cannot
    // test it for emptiness to detect a failure.
    EXPECT_EQ(headers, std::string(5000, ' '));
    EXPECT_EQ(returned, "a=1");  // nothing came back; the held cookies stay merged
}

TEST(InetRequestTest, LongHeaderBlocksAreRead) {
    // At 6010 bytes this line alone is longer than the 5000 spaces of the unanswered case. The
    // cookie stands behind it, so it is found only if the block is read to its end.
    const std::string longLine = "X-Long: " + std::string(6000, 'v') + "\r\n";
    RawServer server([&longLine](const RawRequest&) {
        return Reply(Response("HTTP/1.1 200 OK", longLine + "Set-Cookie: s=1\r\n", "x"));
    });
    std::string headers, returned;
    InetRequestOptions options;
    options.responseHeaders = &headers;
    options.returnedCookies = &returned;
    EXPECT_EQ(InetRequest(server.Url(), options), "x");
    EXPECT_GT(headers.size(), 6000u);
    EXPECT_EQ(returned, "s=1");
}

TEST(InetRequestTest, BodyIsBytesWhateverTheStatus) {
    // The length is given because the first byte is NUL and would end a plain literal: 3 bytes
    // plus the 10 of " not found" make 13.
    const std::string body("\x00\xFF\x01 not found", 13);
    RawServer server(
        [&body](const RawRequest&) { return Reply(Response("HTTP/1.1 404 Not Found", "", body)); });
    EXPECT_EQ(InetRequest(server.Url()), body);
}

TEST(InetRequestTest, BodyFramingsForGetAndConnect) {
    struct Framing {
        std::string name;
        RawReply reply;
    };
    // Four ways of marking the end of the same nine bytes. The chunked row splits them into 5 and
    // 4; the last two rows announce no length, so the body ends when the connection does.
    const std::vector<Framing> framings = {
        {"length", Reply(Response("HTTP/1.1 200 OK", "", "list body"))},
        {"chunked", Reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                          "5\r\nlist \r\n4\r\nbody\r\n0\r\n\r\n")},
        {"until close", Reply("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nlist body", true)},
        {"old server", Reply("HTTP/1.0 200 OK\r\n\r\nlist body", true)},
    };
    for (const Framing& framing : framings) {
        // Method 7 sends CONNECT. In HTTP a successful answer to CONNECT normally carries no body
        // but opens a tunnel, yet here the body must be read just as for GET.
        for (int method : {0, 7}) {
            SCOPED_TRACE(framing.name + " / method " + std::to_string(method));
            RawServer server([&framing](const RawRequest&) { return framing.reply; });
            InetRequestOptions options;
            options.method = method;
            EXPECT_EQ(InetRequest(server.Url("/list"), options), "list body");
        }
    }
}

TEST(InetRequestTest, HostThatIsNoHostNameIsNotContacted) {
    // Everything between the scheme and the first "/" is the host name, user part included; no
    // such name resolves, so nothing is sent, neither to the address after the "@" nor with "x"
    // as a user name.
    RawServer server([](const RawRequest&) { return Ok("reached"); });
    std::string headers;
    InetRequestOptions options;
    options.responseHeaders = &headers;
    EXPECT_EQ(InetRequest("http://x@127.0.0.1:" + std::to_string(server.Port()) + "/", options),
              "");
    EXPECT_EQ(headers, std::string(5000, ' '));
    // Empty output alone could also come from a request that failed halfway; an empty list at the
    // server proves that none arrived.
    EXPECT_TRUE(server.Requests().empty());
}

TEST(InetRequestTest, DoesNotLetPendingMessagesRun) {
    int runs = 0;
    SetPendingMessagesHook([&runs] { ++runs; });
    RawServer server([](const RawRequest&) { return Ok(); });
    InetRequest(server.Url());
    HttpGetBytes(server.Url());
    EXPECT_EQ(runs, 0);
    // The hook holds a reference to the local counter, so it must be taken out before the test
    // returns.
    SetPendingMessagesHook({});
}

TEST(HttpGetBytesTest, OldStyleRequestWithoutFragment) {
    RawServer server([](const RawRequest&) { return Ok("page"); });
    EXPECT_EQ(HttpGetBytes(server.Url("/v/1.html?x=1#comments")), "page");
    const RawRequest request = server.LastRequest();
    // The part from # on is for the client alone and must not be sent, while the query stays in
    // the target.
    EXPECT_EQ(request.RequestLine(), "GET /v/1.html?x=1 HTTP/1.0");
    EXPECT_EQ(
        request.LinesWithoutHost(),
        (std::vector<std::string>{"User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)",
                                  "Accept: */*", "Pragma: no-cache", "Cache-Control: no-cache"}));
}

TEST(HttpGetBytesTest, FollowsRedirectsAndKeepsErrorBodies) {
    RawServer server([](const RawRequest& request) {
        // The space after /old makes the whole target match, and the version behind it does not
        // matter.
        if (request.RequestLine().rfind("GET /old ", 0) == 0) {
            return Reply(Response("HTTP/1.0 301 Moved Permanently", "Location: /new\r\n", ""),
                         true);
        }
        // Six bytes with a NUL in the middle: the explicit length keeps the "!" that a plain
        // literal would lose.
        return Reply(Response("HTTP/1.0 404 Not Found", "", std::string("gone\0!", 6)), true);
    });
    EXPECT_EQ(HttpGetBytes(server.Url("/old")), std::string("gone\0!", 6));
    // ASSERT rather than EXPECT, because the next line reads the second element and must not run
    // when there is none.
    ASSERT_EQ(server.Requests().size(), 2u);
    EXPECT_EQ(server.Requests()[1].RequestLine(), "GET /new HTTP/1.0");
}

TEST(HttpGetBytesTest, FailuresGiveEmptyData) {
    int closedPort = 0;
    {
        RawServer probe([](const RawRequest&) { return Ok(); });
        closedPort = probe.Port();
    }
    // An empty address, a text that is no address and a port without a listener all end in the
    // same way, so the caller cannot tell the causes apart.
    for (const std::string& url : {std::string(), std::string("not a url"),
                                   "http://127.0.0.1:" + std::to_string(closedPort) + "/"}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(HttpGetBytes(url), "");
    }
}

}  // namespace
}  // namespace velmora
