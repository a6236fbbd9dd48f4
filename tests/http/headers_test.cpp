// Header-block, cookie-text and list utilities.
#include "http/headers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

// One table row: input goes to the routine under test and the result is compared byte for byte
// with expected. Two-byte characters are spelled as escapes, so the rows do not depend on the
// encoding of the source.
struct TextCase {
    std::string input;
    std::string expected;
};

TEST(TrimTextTest, RemovesSpacesAndIdeographicSpacesOnly) {
    // The row with a tab and CR LF comes back whole: the space and the pair A1 A1 count as blanks
    // here, other white space does not. Text made up of blanks shrinks to nothing.
    const std::vector<TextCase> cases = {
        {"  a b  ", "a b"},
        {"\xA1\xA1 x \xA1\xA1", "x"},
        {"\t x\r\n", "\t x\r\n"},
        {"   ", ""},
        {"", ""},
        // The trail byte A1 of a two-byte character followed by a lone A1 is no space.
        {"\xB0\xA1\xA1", "\xB0\xA1\xA1"},
        {"\xD6\xD0\xA1\xA1", "\xD6\xD0"},
    };
    for (const TextCase& c : cases) {
        // Names the row in a failure message. EXPECT_EQ does not stop the test, so the later rows
        // still run.
        SCOPED_TRACE(c.input);
        EXPECT_EQ(TrimText(c.input), c.expected);
    }
}

TEST(NormaliseHeadersTest, CapitalisesNamesAndDropsLinesWithoutColon) {
    const std::vector<TextCase> cases = {
        {"accept: */*\r\nuser-agent: X\r\n", "Accept: */*\r\nUser-Agent: X"},
        {"garbage\r\nhost: h", "Host: h"},
        {":odd", ":odd"},
        {"a:b", "A:b"},
        {"content-TYPE: text/html", "Content-TYPE: text/html"},
        {"x-forwarded-for:  1.2.3.4 ", "X-Forwarded-For:  1.2.3.4 "},
        {"a: b\r\n\r\nc: d\r\n", "A: b\r\nC: d"},
        {"url: http://x/y", "Url: http://x/y"},
        {"\xD6\xD0-a: 1", "\xD6\xD0-A: 1"},
        {"", ""},
        {"no colon at all", ""},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(NormaliseHeaders(c.input), c.expected);
    }
}

TEST(CapitaliseFirstTest, OnlyTheFirstAsciiLetterChanges) {
    EXPECT_EQ(CapitaliseFirst("abc"), "Abc");
    EXPECT_EQ(CapitaliseFirst("Abc"), "Abc");
    EXPECT_EQ(CapitaliseFirst("1bc"), "1bc");
    EXPECT_EQ(CapitaliseFirst(""), "");
    // E1 lies outside ASCII, so it must come back unchanged.
    EXPECT_EQ(CapitaliseFirst("\xE1"), "\xE1");
}

TEST(GetHeaderValueTest, FirstLineStartingWithTheNameCaseSensitive) {
    struct Case {
        std::string block;
        std::string name;
        std::string expected;
    };
    // The search ends at the first line that starts with the name. Connection-Id starts with
    // Connection, so that row gives an empty result although a Connection line follows.
    const std::vector<Case> cases = {
        {"Connection: keep-alive", "Connection", "keep-alive"},
        {"Connection: keep-alive", "connection", ""},
        {"A: 1\r\nConnection: close\r\n", "Connection", "close"},
        {"Connection-Id: 5\r\nConnection: close", "Connection", ""},
        {"Connection: a\r\nConnection: b", "Connection", "a"},
        {"X: 1", "Connection", ""},
        {"", "Connection", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block + " / " + c.name);
        EXPECT_EQ(GetHeaderValue(c.block, c.name), c.expected);
    }
}

TEST(MergeCookiesTest, IncomingWinsDeletedGoAndRepeatsFold) {
    struct Case {
        std::string current;
        std::string incoming;
        std::string merged;
        std::string incomingAfter;
    };
    // Incoming cookies lead and what is left of the current ones follows: a=1; b=2 with b=3 gives
    // b=3; a=1. The value "deleted" takes the cookie out of the result, and an entry without an
    // equals sign is matched by its whole text.
    const std::vector<Case> cases = {
        {"a=1; b=2", "b=3", "b=3; a=1", "b=3"},
        {"a=1;", "c=4; ", "c=4; a=1", "c=4; "},
        {"a=1", "a=deleted", "", "a=deleted"},
        {"a=1; b=2", "a=deleted", "b=2", "a=deleted"},
        {"a=1; a=1", "", "a=1", ""},
        {"", "", "", ""},
        {"", "x=1", "x=1", "x=1"},
        {" \xA1\xA1s=1 ", "", "s=1", ""},
        {" sid = 1", "sid=2", "sid=2", "sid=2"},
        {"flag; a=1", "flag", "flag; a=1", "flag"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current + " + " + c.incoming);
        // Copies, because MergeCookies writes the merged text back into its first argument and the
        // row is const. The incoming text must come out as it went in, spare separator included.
        std::string current = c.current;
        std::string incoming = c.incoming;
        EXPECT_EQ(MergeCookies(current, incoming), c.merged);
        EXPECT_EQ(current, c.merged);
        EXPECT_EQ(incoming, c.incomingAfter);
    }
}

TEST(CookieNameTest, TextBeforeTheFirstEqualsTrimmed) {
    EXPECT_EQ(CookieName(" sid = x "), "sid");
    EXPECT_EQ(CookieName("flag"), "flag");
    EXPECT_EQ(CookieName("a=b=c"), "a");
    EXPECT_EQ(CookieName(""), "");
}

TEST(HasCookieNamedTest, ComparesNamesExactly) {
    const std::vector<std::string> list = {"a=1", " Sid =2"};
    EXPECT_TRUE(HasCookieNamed(list, "a"));
    // The stored entry is " Sid =2": its name is trimmed before the comparison, but case still
    // counts.
    EXPECT_TRUE(HasCookieNamed(list, "Sid"));
    EXPECT_FALSE(HasCookieNamed(list, "sid"));
    EXPECT_FALSE(HasCookieNamed({}, "a"));
}

TEST(RemoveRepeatsTest, KeepsFirstSeenOrder) {
    struct Case {
        std::string text;
        std::string separator;
        bool bySeparator;
        std::string expected;
    };
    // With bySeparator the text is cut at the separator, otherwise into characters; either way the
    // separator joins what is left, so aab with a comma gives a,b. An empty piece in the middle
    // counts (a;;a gives a;), one after a final separator does not. The literal is broken before
    // "a" because a is a hex digit and would be read as part of the escape.
    const std::vector<Case> cases = {
        {"x; y; x", "; ", true, "x; y"},
        {"x; y; x; ", "; ", true, "x; y"},
        {"", "; ", true, ""},
        {"a;;a", ";", true, "a;"},
        {"abca", "", false, "abc"},
        {"\xD6\xD0"
         "a\xD6\xD0",
         "", false,
         "\xD6\xD0"
         "a"},
        {"aab", ",", false, "a,b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RemoveRepeats(c.text, c.separator, c.bySeparator), c.expected);
    }
}

TEST(SplitCharactersTest, TwoBytePiecesForLeadBytesAndCrLf) {
    // The old entry shows that the list is emptied before it is filled. The return value is the
    // number of pieces.
    std::vector<std::string> out = {"stale"};
    EXPECT_EQ(SplitCharacters("a\r\n\xD6\xD0", out), 3);
    EXPECT_EQ(out, (std::vector<std::string>{"a", "\r\n", "\xD6\xD0"}));
    // A lead byte at the very end and a lone CR are single pieces.
    EXPECT_EQ(SplitCharacters("\r"
                              "b\xD6",
                              out),
              3);
    EXPECT_EQ(out, (std::vector<std::string>{"\r", "b", "\xD6"}));
    EXPECT_EQ(SplitCharacters("", out), 0);
    EXPECT_TRUE(out.empty());
}

TEST(IndexOfTextTest, OneBasedOrMinusOne) {
    const std::vector<std::string> list = {"a", "b", "a"};
    EXPECT_EQ(IndexOfText(list, "a"), 1);
    EXPECT_EQ(IndexOfText(list, "b"), 2);
    EXPECT_EQ(IndexOfText(list, "c"), -1);
    // An empty list gives -1 even for the empty text.
    EXPECT_EQ(IndexOfText({}, ""), -1);
}

}  // namespace
}  // namespace velmora
