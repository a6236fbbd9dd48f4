// GBK texts at the Qt boundary.
#include "qtext/gbk_qstring.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

// Failures show the text, not QString's bytes.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << "\" (" << text.size() << " units)";
}

namespace velmora {
namespace {

// Checks the conversion between GBK bytes and QString in both directions, with tables that pair
// byte strings with UTF-16 units. The expected QString is built here from the units and their
// count, so it does not depend on the conversion under test, and a zero in the middle stays part
// of the text.
QString Units(std::u16string_view units) {
    return QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size()));
}

struct DecodeCase {
    const char* name;
    std::string gbk;
    std::u16string expected;
};

TEST(GbkQStringTest, FromGbkDecodesEveryByte) {
    using namespace std::string_literals;
    const DecodeCase cases[] = {
        {"empty", "", u""},
        {"ASCII", "abc", u"abc"},
        {"Chinese", "\xD6\xD0\xCE\xC4", u"中文"},
        {"0x80 alone is the euro sign", "\x80", u"€"},
        {"embedded zero", "a\0b"s, u"a\0b"s},
        {"lead byte at the end", "a\x81", u"a\uFFFD"},
        {"lead byte before ASCII keeps the ASCII", "\x81 x", u"\uFFFD x"},
        {"0xFF is the code page's private-use character", "\xFF", u"\uF8F5"},
    };
    for (const DecodeCase& c : cases) {
        // The view carries its length, so the row "a\0b"s is decoded as three bytes; a bare
        // pointer would end at the zero.
        EXPECT_EQ(FromGbk(std::string_view(c.gbk)), Units(c.expected)) << c.name;
    }
}

TEST(GbkQStringTest, FromGbkOfCTextStopsAtZeroAndTakesNull) {
    // The b after the zero must not show up in the result.
    EXPECT_EQ(FromGbk(static_cast<const char*>("\xD6\xD0\0b")), Units(u"中"));
    const char* none = nullptr;
    EXPECT_TRUE(FromGbk(none).isEmpty());
}

struct EncodeCase {
    const char* name;
    std::u16string text;
    std::string expected;
};

TEST(GbkQStringTest, ToGbkWritesAQuestionMarkForWhatGbkCannotHold) {
    using namespace std::string_literals;
    const EncodeCase cases[] = {
        {"Chinese and ASCII", u"中文 ok", "\xD6\xD0\xCE\xC4 ok"},
        {"euro sign", u"€", "\x80"},
        {"embedded zero", u"a\0b"s, "a\0b"s},
        // ICU's own substitution would drop it; the text layer keeps a mark.
        {"zero-width space", u"a\u200Bb", "a?b"},
        {"character outside the plane, one mark", u"a\U0001F600b", "a?b"},
        {"lone surrogate", u"a\xD800"s + u"b", "a?b"},
    };
    for (const EncodeCase& c : cases) {
        // One mark stands for one character, not one unit: U+1F600 takes two UTF-16 units and
        // gives a single "?", and so does the lone unit D800.
        EXPECT_EQ(ToGbk(Units(c.text)), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace velmora
