// Address splitting and percent-encoding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/inet_request.h"

namespace velmora {
namespace {

// Feeds tables of inputs through the address helpers and UrlEncode and compares each result with
// an exact string or number. An address row goes through UrlHost with and without the port,
// UrlPort and UrlPath, so it pins how all of them cut the same text. SCOPED_TRACE puts the input
// of a failing row into the message.
struct AddressCase {
    std::string url;
    std::string host;
    std::string hostWithPort;
    int port;
    std::string path;
};

TEST(UrlUtilitiesTest, HostPortAndPath) {
    // With no port written, https gives 443 and the other rows give 80, even for an empty string.
    // A colon followed by nothing or by a non-digit gives port 0, and its text stays in
    // hostWithPort. A query directly after the host is not split off: it stays in the host and the
    // path becomes "/".
    const std::vector<AddressCase> cases = {
        {"HTTP://Media.Example:8080/a", "media.example", "media.example:8080", 8080, "/a"},
        {"media.example/x", "media.example", "media.example", 80, "/x"},
        {"https://media.example", "media.example", "media.example", 443, "/"},
        {"media.example", "media.example", "media.example", 80, "/"},
        {"http://media.example", "media.example", "media.example", 80, "/"},
        {"http://media.example?q=1", "media.example?q=1", "media.example?q=1", 80, "/"},
        // A later "http://" is taken as the scheme marker.
        {"site.example/x?u=http://other.example/", "other.example", "other.example", 80, "/"},
        {"https://a.example:8443/p?q=1#frag", "a.example", "a.example:8443", 8443, "/p?q=1#frag"},
        {"http://a.example:/p", "a.example", "a.example:", 0, "/p"},
        {"http://a.example:x9/p", "a.example", "a.example:x9", 0, "/p"},
        {"http://A.EXAMPLE/Path/Case", "a.example", "a.example", 80, "/Path/Case"},
        {"", "", "", 80, "/"},
        // A GBK trail byte that looks like a capital letter is not lower-cased.
        {"http://\xB0Z.example/", "\xB0Z.example", "\xB0Z.example", 80, "/"},
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(UrlHost(c.url), c.host);
        EXPECT_EQ(UrlHost(c.url, true), c.hostWithPort);
        EXPECT_EQ(UrlPort(c.url), c.port);
        EXPECT_EQ(UrlPath(c.url), c.path);
    }
}

// The cut is at the first colon, so "a:b:c" keeps "b:c". Spaces are trimmed at both ends but kept
// inside the value.
TEST(UrlUtilitiesTest, ValueAfterColon) {
    EXPECT_EQ(ValueAfterColon("User-Agent:  X Y  "), "X Y");
    EXPECT_EQ(ValueAfterColon("a:b:c"), "b:c");
    EXPECT_EQ(ValueAfterColon("no colon"), "");
    EXPECT_EQ(ValueAfterColon(":"), "");
}

TEST(UrlEncodeTest, EveryByteOrOnlyUnsafeOnes) {
    struct Case {
        std::string text;
        bool keepSafe;
        bool asUtf8;
        std::string expected;
    };
    // Without keepSafe even letters are escaped. With it, '-' and '.' pass while '_' and '~' still
    // become %5F and %7E. The last literal is split before "a" because a hex escape would
    // otherwise take that letter as a further digit.
    const std::vector<Case> cases = {
        {"a b", true, false, "a%20b"},
        {"a b", false, false, "%61%20%62"},
        {"A-z.0_~", true, false, "A-z.0%5F%7E"},
        {"\n", true, false, "%0A"},
        {"", false, true, ""},
        // One GBK character: two bytes as they are, three as UTF-8.
        {"\xD6\xD0", false, false, "%D6%D0"},
        {"\xD6\xD0", false, true, "%E4%B8%AD"},
        {"\xD6\xD0"
         "a",
         true, true, "%E4%B8%ADa"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(UrlEncode(c.text, c.keepSafe, c.asUtf8), c.expected);
    }
}

}  // namespace
}  // namespace velmora
