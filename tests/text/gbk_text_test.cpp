// GBK text operations: searches over two-byte characters, cuts between markers, line lists.
#include "text/gbk_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "text/pending_messages.h"

namespace velmora {
namespace {

// GBK bytes of a few characters used below.
const std::string kJi = "\xBC\xAF";              // 集
// Stands for one double quote inside the markers given to TextBetween; CollectTextsBetween takes
// it literally.
const std::string kQuote = "#\xD2\xFD\xBA\xC5";  // #引号
const std::string kZhong = "\xD6\xD0";           // 中 (trail byte 0xD0)
const std::string kHighTrailA = "\x81\x41";      // a character whose trail byte is 'A'

// Positions count bytes from 1, not characters, and -1 means not found.
struct SearchCase {
    const char* name;
    std::string text;
    std::string needle;
    int start;
    bool ignoreCase;
    int expected;
};

TEST(SearchForwardTest, Table) {
    // The search walks whole characters from start. In D6 D0 D6 D0 the bytes D0 D6 stand at
    // position 2, on a trail byte, so they are not found. In the long run, 999 bytes B0 make 499
    // pairs and a lead left over; that lead takes the first 'A' as its trail, so the hit is the
    // second one, at 1001. Ignoring case folds no high bytes: C1 and E1 differ by 0x20 just as 'A'
    // and 'a' do, yet stay different.
    const std::vector<SearchCase> cases = {
        {"first occurrence", "abcabc", "c", 1, false, 3},
        {"from a later start", "abcabc", "c", 4, false, 6},
        {"start zero counts as one", "abcabc", "a", 0, false, 1},
        {"negative start counts as one", "abcabc", "b", -5, false, 2},
        {"start past the end", "abc", "c", 4, false, -1},
        {"start on the last byte", "abc", "c", 3, false, 3},
        {"not found", "abc", "d", 1, false, -1},
        {"needle longer than the rest", "abc", "bcd", 1, false, -1},
        {"empty needle yields one", "abc", "", 2, false, 1},
        {"empty needle on empty text", "", "", 1, false, -1},
        {"case differs", "ABC", "b", 1, false, -1},
        {"ignoring ASCII case", "xABC", "bc", 1, true, 3},
        {"ignoring case leaves high bytes exact", "\xC1\xE1", "\xE1\xE1", 1, true, -1},
        {"trail byte is never a start", kHighTrailA + "A", "A", 1, false, 3},
        {"trail byte is never a start ignoring case", kHighTrailA + "a", "a", 1, true, 3},
        {"pair split across two characters", kZhong + kZhong, "\xD0\xD6", 1, false, -1},
        {"whole character found", "ab" + kZhong + kJi, kJi, 1, false, 5},
        {"lead byte before a zero is a single byte", std::string("\xD6\0A", 3), "A", 1, false, 3},
        {"lead byte at the very end is one byte", "ab\xD6", "\xD6", 1, false, 3},
        {"start inside a pair treats it as a boundary", kZhong + "x", "\xD0x", 2, false, 2},
        {"long run of pairs then a misaligned hit", std::string(999, '\xB0') + "A" + "A", "A", 1,
         false, 1001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SearchForward(c.text, c.needle, c.start, c.ignoreCase), c.expected);
    }
}

TEST(SearchForwardTest, NeverStartsOnATrailByteOfLongChineseText) {
    // Every GBK pair here contains the bytes of the needle shifted by one.
    std::string text;
    // 5000 pairs fill 10000 bytes, and A1 B0 occurs only across pair borders. The pair appended
    // later begins at 10001.
    for (int i = 0; i < 5000; ++i) {
        text += "\xB0\xA1";
    }
    EXPECT_EQ(SearchForward(text, "\xA1\xB0"), -1);
    text += "\xA1\xB0";  // now a real two-byte character at the end (odd alignment avoided)
    EXPECT_EQ(SearchForward(text, "\xA1\xB0"), 10001);
}

struct BackwardCase {
    const char* name;
    std::string text;
    std::string needle;
    // An exclusive limit: start n searches only the first n - 1 bytes. No value searches the whole
    // text, which differs from passing its length: in "abcabc", 6 misses the final c and finds 3,
    // while no value finds 6.
    std::optional<int> start;
    int expected;
};

TEST(SearchBackwardTest, Table) {
    const std::vector<BackwardCase> cases = {
        {"start six excludes the last byte", "abcabc", "c", 6, 3},
        {"no start searches everything", "abcabc", "c", std::nullopt, 6},
        {"start past the end searches everything", "abcabc", "c", 100, 6},
        {"start one leaves nothing", "abcabc", "a", 1, -1},
        {"start zero leaves nothing", "abcabc", "a", 0, -1},
        {"match must fit inside the part", "abcabc", "bc", 6, 2},
        {"not found", "abc", "x", std::nullopt, -1},
        {"trail byte is never a start", "A" + kHighTrailA, "A", std::nullopt, 1},
        {"last of several pairs", kJi + "x" + kJi + "y", kJi, std::nullopt, 4},
        {"empty text", "", "a", std::nullopt, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SearchBackward(c.text, c.needle, c.start), c.expected);
    }
    EXPECT_EQ(SearchBackward("xABx", "ab", std::nullopt, true), 2);
}

struct CutCase {
    const char* name;
    std::string text;
    std::string first;
    // The TextLeftOf and TextRightOf tables leave this empty; there first is the separator.
    std::string second;
    int start;
    std::string expected;
};

TEST(TextBetweenTest, Table) {
    // An empty result can mean a missing marker or nothing between the two, so a caller cannot
    // tell them apart. The end marker counts only after the start marker. Start 2 in "[1][2]"
    // skips the bracket at 1 and takes the one at 4.
    const std::vector<CutCase> cases = {
        {"plain", "a<b>c</b>", "<b>", "</b>", 1, "c"},
        {"end marker never follows", "a</b><b>c", "<b>", "</b>", 1, ""},
        {"start marker at the very end", "xx<b>", "<b>", "</b>", 1, ""},
        {"start marker missing", "abc", "<b>", "</b>", 1, ""},
        {"markers adjacent", "<b></b>", "<b>", "</b>", 1, ""},
        {"quote marker in both markers", "x id=\"42\"", "id=" + kQuote, kQuote, 1, "42"},
        {"every quote marker replaced", "k=\"\"v\"", "=" + kQuote + kQuote, kQuote, 1, "v"},
        {"start zero", "[1][2]", "[", "]", 0, "1"},
        {"later start", "[1][2]", "[", "]", 2, "2"},
        {"chinese text between", "t=" + kZhong + kJi + ";", "t=", ";", 1, kZhong + kJi},
        {"empty end marker gives empty", "abc", "a", "", 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextBetween(c.text, c.first, c.second, c.start), c.expected);
    }
    EXPECT_EQ(TextBetween("<B>x</b>", "<b>", "</B>", 1, true), "x");
}

TEST(TextLeftOfTest, Table) {
    const std::string line = "1" + kJi + "----u/1";
    // The sign of the start picks the direction. A positive one searches forward: from 3 in
    // "a/b/c" the slash at 4 comes first, leaving "a/b". A negative one searches backward: in
    // "a/b/c/d/e", with slashes at 2, 4, 6 and 8, the cut falls at 8 for -1, at 6 for -2 and at 4
    // for -3.
    const std::vector<CutCase> cases = {
        {"episode line", line, "----", "", 0, "1" + kJi},
        {"separator missing", "abc", "----", "", 0, ""},
        {"separator at position one", "----abc", "----", "", 0, ""},
        {"positive start searches from there", "a/b/c", "/", "", 3, "a/b"},
        {"minus one: last occurrence before the last byte", "a/b/c/d/e", "/", "", -1, "a/b/c/d"},
        {"minus one ignores the very last byte", "a/b/", "/", "", -1, "a"},
        {"minus two skips the last two bytes", "a/b/c/d/e", "/", "", -2, "a/b/c"},
        {"minus three", "a/b/c/d/e", "/", "", -3, "a/b"},
        {"minus beyond the length", "a/b", "/", "", -10, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextLeftOf(c.text, c.first, c.start), c.expected);
    }
}

TEST(TextRightOfTest, Table) {
    const std::string line = "1" + kJi + "----u/1";
    // The directions are swapped against TextLeftOf: zero and positive starts search backward,
    // negative ones forward from that position. In "a/b/c", -1 cuts at the slash at 2 and -3 at
    // the one at 4. The backward search leaves out the last byte, so "a/b/" is cut at 2 and gives
    // "b/".
    const std::vector<CutCase> cases = {
        {"episode line", line, "----", "", 0, "u/1"},
        {"occurrence on the last byte is not considered", "a/b/", "/", "", 0, "b/"},
        {"only separator on the last byte", "abc/", "/", "", 0, ""},
        {"separator missing", "abc", "/", "", 0, ""},
        {"positive start shortens the part", "a/b/c/d", "/", "", 2, "c/d"},
        {"minus one: first occurrence", "a/b/c", "/", "", -1, "b/c"},
        {"minus three: first occurrence from position three", "a/b/c", "/", "", -3, "c"},
        {"minus beyond the length", "a/b", "/", "", -10, ""},
        {"start beyond the length", "a/b", "/", "", 10, ""},
        {"two-byte separator", "k: v: w", ": ", "", 0, "w"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextRightOf(c.text, c.first, c.start), c.expected);
    }
}

TEST(CollectTextsBetweenTest, CollectsEveryItemAndYieldsThreeTimesPerItem) {
    int yields = 0;
    // The hook refers to the local counter and stays installed after the call, so it has to be
    // emptied before the test returns. The checks in between are EXPECT, which do not leave the
    // test early.
    SetPendingMessagesHook([&yields] { ++yields; });
    // The old entry shows that the call replaces the list instead of adding to it.
    std::vector<std::string> results = {"stale"};
    EXPECT_EQ(CollectTextsBetween("<n>1</n><n>2</n>", "<n>", "</n>", results), 2);
    EXPECT_EQ(results, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(yields, 6);
    SetPendingMessagesHook({});
}

TEST(CollectTextsBetweenTest, Table) {
    struct Case {
        const char* name;
        std::string text;
        std::string first;
        std::string second;
        std::vector<std::string> expected;
    };
    // After an item the search goes on behind its start marker, not behind its end marker, so
    // items can overlap: "<a>x<a>y</a>" gives "x<a>y" and then "y". A start marker without an end
    // adds nothing.
    const std::vector<Case> cases = {
        {"no start marker", "abc", "<n>", "</n>", {}},
        {"last item unterminated", "<n>1</n><n>2", "<n>", "</n>", {"1"}},
        {"next search starts after the start marker",
         "<a>x<a>y</a>",
         "<a>",
         "</a>",
         {"x<a>y", "y"}},
        {"quote marker has no meaning", kQuote + "1" + kQuote, kQuote, kQuote, {"1"}},
        {"empty item", "<n></n>", "<n>", "</n>", {""}},
        {"empty start marker collects nothing", "abc", "", "c", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> results;
        EXPECT_EQ(CollectTextsBetween(c.text, c.first, c.second, results),
                  static_cast<int>(c.expected.size()));
        EXPECT_EQ(results, c.expected);
    }
}

TEST(RemoveDuplicateLinesTest, Table) {
    // The first copy of a line stays, empty lines are dropped, and each line kept ends in CR LF
    // even if the input's last one did not. A lone LF is part of its line.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a\r\nb\r\na\r\n\r\nc", "a\r\nb\r\nc\r\n"},
        {"", ""},
        {"a\r\n", "a\r\n"},
        {"a\r\na\r\na\r\n", "a\r\n"},
        {"\r\n\r\n", ""},
        {"x\ny\r\nx\ny", "x\ny\r\n"},
        {kJi + "\r\n" + kJi, kJi + "\r\n"},
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(input);
        // The function changes its argument and returns the same text, so both are compared.
        std::string lines = input;
        EXPECT_EQ(RemoveDuplicateLines(lines), expected);
        EXPECT_EQ(lines, expected);
    }
}

TEST(SplitLinesTest, Table) {
    // A CR LF at the end closes the last line and does not open another: "a\r\n" is one line,
    // "a\r\n\r\n" two. Unlike in RemoveDuplicateLines, empty lines are kept.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"\r\n", {""}},
        {"a\r\n\r\n", {"a", ""}},
        {"a\nb\r\nc", {"a\nb", "c"}},
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(SplitLines(input), expected);
    }
    EXPECT_EQ(SplitText("a----b----", "----"), (std::vector<std::string>{"a", "b"}));
}

TEST(ReplaceAllTest, Table) {
    // Matches are taken from the left without overlap, so "aaa" gives one "b" and the 'a' left
    // over. Replaced text is not searched again; otherwise putting "\." for "." would never end.
    EXPECT_EQ(ReplaceAll("aaa", "aa", "b"), "ba");
    EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
    EXPECT_EQ(ReplaceAll("a.b.c", ".", "\\."), "a\\.b\\.c");
    EXPECT_EQ(ReplaceAll("", "a", "b"), "");
}

TEST(PagesForTest, Table) {
    // The rows fit adding one and cutting the fraction toward zero: 2.5 becomes 3.5 and then 3,
    // -2.5 becomes -1.5 and then -1. Zero and values next to it give 0 instead of 1, and a result
    // too large for int stops at 2147483647.
    const std::vector<std::pair<float, int>> cases = {
        {0.0f, 0},   {0.4f, 1},  {1.0f, 2},   {2.5f, 3},     {2.0f, 3},          {1e-8f, 0},
        {-1e-8f, 0}, {-0.5f, 0}, {-2.5f, -1}, {99.99f, 100}, {3e9f, 2147483647},
    };
    for (const auto& [x, expected] : cases) {
        SCOPED_TRACE(x);
        EXPECT_EQ(PagesFor(x), expected);
    }
    // Converting NaN straight to int is undefined behaviour in C++, so it needs a result of its
    // own.
    EXPECT_EQ(PagesFor(std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST(LeadingNumberTest, Table) {
    // Spaces, a sign and then digits are read up to the first other character; no digits give 0.
    // Numbers beyond the range stop at its ends. The lowest value is written as a subtraction
    // because 9223372036854775808 does not fit in a long long.
    const std::vector<std::pair<std::string, long long>> cases = {
        {"42", 42},
        {"  -7x", -7},
        {"+3", 3},
        {"abc", 0},
        {"", 0},
        {"99999999999999999999999", 9223372036854775807LL},
        {"-99999999999999999999999", -9223372036854775807LL - 1},
        {"12 34", 12},
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(LeadingNumber(input), expected);
    }
}

}  // namespace
}  // namespace velmora
