// ASCII case folding: only A-Z and a-z change case, whatever the locale and whatever the width.
#include "text/ascii_case.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace velmora {
namespace {

// The letters' neighbours in the code table, and bytes a locale-aware tolower would fold (0xC1
// is "Á" in Latin-1, and a GBK lead byte here).
TEST(AsciiCase, OnlyTheTwentySixLettersChange) {
    struct Row {
        char in;
        bool letter;
        char lower;
        char upper;
    } rows[] = {
        {'A', true, 'a', 'A'},     {'Z', true, 'z', 'Z'},           {'a', true, 'a', 'A'},
        {'z', true, 'z', 'Z'},     {'@', false, '@', '@'},          {'[', false, '[', '['},
        {'`', false, '`', '`'},    {'{', false, '{', '{'},          {'0', false, '0', '0'},
        {'\0', false, '\0', '\0'}, {'\xC1', false, '\xC1', '\xC1'}, {'\xE1', false, '\xE1', '\xE1'},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(row.in)));
        EXPECT_EQ(IsAsciiLetter(row.in), row.letter);
        EXPECT_EQ(AsciiLower(row.in), row.lower);
        EXPECT_EQ(AsciiUpper(row.in), row.upper);
        const auto unit = static_cast<char16_t>(static_cast<unsigned char>(row.in));
        EXPECT_EQ(IsAsciiLetter(unit), row.letter);
        EXPECT_EQ(AsciiLower(unit), static_cast<char16_t>(static_cast<unsigned char>(row.lower)));
    }
    // Wide units whose case partners are ASCII letters stay as they are: the Kelvin sign, the long
    // s and the dotted capital I.
    for (const char16_t unit : {u'\u212A', u'\u017F', u'\u0130', u'\uFF21'}) {
        EXPECT_FALSE(IsAsciiLetter(unit));
        EXPECT_EQ(AsciiLower(unit), unit);
        EXPECT_EQ(AsciiUpper(unit), unit);
    }
    static_assert(AsciiLower('Q') == 'q' && AsciiUpper(u'q') == u'Q');
}

TEST(AsciiCase, ComparisonsFoldLettersOnly) {
    struct Row {
        std::string_view text;
        std::string_view other;
        bool startsWith;
        bool equal;
        bool contains;
    } rows[] = {
        {"HTTP://a", "http://", true, false, true},
        {"http://a", "HTTP://", true, false, true},
        {"Content-Length: 5", "content-length:", true, false, true},
        {"htt", "http://", false, false, false},
        {"", "", true, true, true},
        {"abc", "", true, false, true},
        {"", "a", false, false, false},
        {"Host", "hOST", true, true, true},
        {"Host", "Hosts", false, false, false},
        {"x<META charset=gbk>", "<meta", false, false, true},
        {"x<meta", "<meta charset=", false, false, false},
        // Not letters: "[" is "{" less 0x20, and 0xC1 is 0xE1 less 0x20.
        {"[", "{", false, false, false},
        {"\xC1\xA1", "\xE1\xA1", false, false, false},
        {"a\xD6\xD0", "A\xD6\xD0", true, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.text) + " / " + std::string(row.other));
        EXPECT_EQ(StartsWithNoCase(row.text, row.other), row.startsWith);
        EXPECT_EQ(EqualNoCase(row.text, row.other), row.equal);
        EXPECT_EQ(EqualNoCase(row.other, row.text), row.equal);
        EXPECT_EQ(ContainsNoCase(row.text, row.other), row.contains);
    }
}

TEST(AsciiCase, LoweredKeepsEveryOtherByte) {
    const std::string bytes("MiXeD 123 \x81\x41\xD6\xD0\0Z", 16);
    EXPECT_EQ(AsciiLowered(bytes), std::string("mixed 123 \x81\x61\xD6\xD0\0z", 16));
    EXPECT_EQ(AsciiLowered(""), "");
}

}  // namespace
}  // namespace velmora
