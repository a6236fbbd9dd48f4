// GBK / UTF-8 / UTF-16 conversions: the code page as Windows defines it, "?" for what GBK cannot
// hold, U+FFFD for malformed UTF-8.
#include "text/encoding.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace velmora {
namespace {

struct Utf8Case {
    const char* name;
    std::string utf8;
    std::string gbk;
};

// A literal has to be split where a hex escape meets another hex digit: the escape takes all that
// follow, so "\x83b" would be one oversized value, not the byte 0x83 and a 'b'.
TEST(Utf8BytesToAnsiTest, Table) {
    // Malformed input gives one "?" for each broken piece. E4 B8 cut off by the end is a valid
    // beginning and counts once; in ED A0 80 the A0 cannot follow ED, so the three bytes give
    // three marks. Zero-width characters and the byte order mark also become "?" instead of
    // vanishing.
    const std::vector<Utf8Case> cases = {
        {"empty", "", ""},
        {"ascii", "abc<x>", "abc<x>"},
        {"chinese", "\xE4\xB8\xAD\xE6\x96\x87", "\xD6\xD0\xCE\xC4"},
        {"mixed",
         "a\xE9\x9B\x86"
         "1",
         "a\xBC\xAF"
         "1"},
        {"euro sign is 0x80 in code page 936", "\xE2\x82\xAC", "\x80"},
        {"character outside GBK",
         "a\xE2\x98\x83"
         "b",
         "a?b"},                                                  // U+2603
        {"emoji is one question mark", "\xF0\x9F\x98\x80", "?"},  // U+1F600
        {"zero width space",
         "a\xE2\x80\x8B"
         "b",
         "a?b"},  // U+200B
        {"zero width joiner",
         "a\xE2\x80\x8D"
         "b",
         "a?b"},  // U+200D
        {"byte order mark",
         "\xEF\xBB\xBF"
         "x",
         "?x"},  // U+FEFF
        {"soft hyphen",
         "a\xC2\xAD"
         "b",
         "a?b"},  // U+00AD
        {"malformed lead byte",
         "a\xFF"
         "b",
         "a?b"},
        {"truncated sequence at the end", "a\xE4\xB8", "a?"},
        {"overlong encoding", "\xC0\xAF", "??"},
        {"encoded surrogate", "\xED\xA0\x80", "???"},
        {"stops at the first zero", std::string("ab\0\xE4\xB8\xAD", 6), "ab"},
        {"private use maps to the user-defined area", "\xEE\x80\x80", "\xAA\xA1"},  // U+E000
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8BytesToAnsi(c.utf8), c.gbk);
    }
    // The length 7 is passed because the literal holds a zero byte that would otherwise end it.
    // Only the three bytes ahead of that zero are converted.
    EXPECT_EQ(Utf8TextToAnsi(std::string("\xE4\xB8\xAD\0\xE6\x96\x87", 7)), "\xD6\xD0");
}

TEST(AnsiConversionTest, UnicodeForms) {
    const std::string gbk = "a\xD6\xD0";  // a中
    EXPECT_EQ(AnsiToUtf8(gbk), "a\xE4\xB8\xAD");
    // UTF-16 is written low byte first, so U+4E2D becomes 2D 4E. By default a zero unit follows
    // the text, six bytes here; passing true leaves it off, four bytes.
    EXPECT_EQ(AnsiToUtf16Bytes(gbk), std::string("a\0\x2D\x4E\0\0", 6));
    EXPECT_EQ(AnsiToUtf16Bytes(gbk, true), std::string("a\0\x2D\x4E", 4));
    // The empty text is empty data with and without the terminator, not a lone zero unit.
    EXPECT_EQ(AnsiToUtf16Bytes(""), "");
    EXPECT_EQ(AnsiToUtf16Bytes("", true), "");
    // The zero unit after the second character ends the text, so the z behind it is not converted.
    EXPECT_EQ(Utf16BytesToAnsi(std::string("a\0\x2D\x4E\0\0z\0", 8)), gbk);
    EXPECT_EQ(Utf16BytesToAnsi(std::string("a\0\x2D", 3)), "a");  // odd byte left over
    EXPECT_EQ(AnsiToU16(gbk), u"a\u4E2D");
    EXPECT_EQ(U16ToAnsi(u"a\u4E2D\u2603"), gbk + "?");
    // A lone surrogate cannot be encoded.
    const char16_t lone[] = {u'x', 0xD800, u'y'};
    EXPECT_EQ(U16ToAnsi(std::u16string_view(lone, 3)), "x?y");
    // A lead byte without its trail byte does not swallow what follows.
    EXPECT_EQ(AnsiToU16("\xD6").size(), 1u);
}

// Every character code page 936 defines must survive GBK -> UTF-16 -> GBK and GBK -> UTF-8 -> GBK.
TEST(CodePage936Test, EveryCharacterRoundTrips) {
    int mapped = 0;
    // The loops visit 126 lead bytes with 190 trail bytes each, 23940 places. The count demanded
    // at the end, 23685, allows 255 gaps at most, so a decoder that lost many characters could not
    // pass by having them skipped.
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F) {
                continue;
            }
            const std::string gbk = {static_cast<char>(lead), static_cast<char>(trail)};
            const std::u16string wide = AnsiToU16(gbk);
            if (wide.size() != 1 || wide[0] == 0xFFFD || wide[0] == 0x1A) {
                continue;  // a gap of the code page
            }
            ++mapped;
            SCOPED_TRACE(lead * 256 + trail);
            ASSERT_EQ(U16ToAnsi(wide), gbk);
            ASSERT_EQ(Utf8BytesToAnsi(AnsiToUtf8(gbk)), gbk);
        }
    }
    // The single-byte range runs up to 0x80, the euro sign. Zero is left out because
    // Utf8BytesToAnsi stops at it.
    for (int byte = 0x01; byte <= 0x80; ++byte) {
        const std::string gbk(1, static_cast<char>(byte));
        SCOPED_TRACE(byte);
        ASSERT_EQ(U16ToAnsi(AnsiToU16(gbk)), gbk);
        ASSERT_EQ(Utf8BytesToAnsi(AnsiToUtf8(gbk)), gbk);
    }
    // 21886 GBK characters, of which 95 are single-byte, and the 1894 user-defined
    // places Windows maps into the private use area.
    EXPECT_GE(mapped, 21791 + 1894);
}

// The fast paths read ICU's tables once; every character must come out as ICU itself gives it.
void QuestionMark(const void*, UConverterFromUnicodeArgs* args, const UChar*, int32_t, UChar32,
                  UConverterCallbackReason reason, UErrorCode* err) {
    // Reasons above UCNV_IRREGULAR report a reset, close or clone of the converter, with no
    // character to replace, so nothing is written for them. On entry err holds the conversion
    // error; it must be cleared or the conversion would stop there.
    if (reason <= UCNV_IRREGULAR) {
        *err = U_ZERO_ERROR;
        ucnv_cbFromUWriteBytes(args, "?", 1, 0, err);
    }
}

TEST(CodePage936Test, FastPathsAgreeWithIcuForEveryCharacter) {
    UErrorCode err = U_ZERO_ERROR;
    UConverter* icu = ucnv_open("windows-936", &err);
    ASSERT_FALSE(U_FAILURE(err));
    err = U_ZERO_ERROR;
    ucnv_setFromUCallBack(icu, QuestionMark, nullptr, nullptr, nullptr, &err);
    for (uint32_t c = 1; c < 0x10000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) {
            continue;
        }
        const char16_t unit = static_cast<char16_t>(c);
        char bytes[8];
        // ICU functions do nothing when err already holds a failure, so it is reset before each
        // call.
        err = U_ZERO_ERROR;
        const int32_t n = ucnv_fromUChars(icu, bytes, sizeof bytes, &unit, 1, &err);
        SCOPED_TRACE(c);
        ASSERT_EQ(U16ToAnsi(std::u16string_view(&unit, 1)),
                  std::string(bytes, static_cast<size_t>(n)));
        // The same character through UTF-8.
        std::u16string one(1, unit);
        ASSERT_EQ(Utf8BytesToAnsi(AnsiToUtf8(U16ToAnsi(one))), U16ToAnsi(one));
    }
    // All 32768 pairs are tried, including trail bytes that cannot complete a character, so the
    // decoder must match ICU on malformed input too. The pair is passed with its length because
    // the trail may be zero.
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        for (int trail = 0x00; trail <= 0xFF; ++trail) {
            const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            UChar units[8];
            err = U_ZERO_ERROR;
            const int32_t n = ucnv_toUChars(icu, units, 8, pair, 2, &err);
            SCOPED_TRACE(lead * 256 + trail);
            ASSERT_EQ(AnsiToU16(std::string_view(pair, 2)),
                      std::u16string(units, static_cast<size_t>(n)));
        }
    }
    ucnv_close(icu);
}

// The decoder works in blocks of ASCII bytes: a two-byte character, a lone 0x80 or a lead byte
// cut off by the end must decode the same at every position around a block's edge.
TEST(CodePage936Test, DecodingAgreesWithIcuAtEveryBlockPosition) {
    UErrorCode err = U_ZERO_ERROR;
    UConverter* icu = ucnv_open("windows-936", &err);
    ASSERT_FALSE(U_FAILURE(err));
    const std::vector<std::string> inserts = {"\xD6\xD0", "\x80", "\xFF", "\xD6"};
    // Each insert is tried at 861 placements, 3444 texts in all. A lone D6 is cut off only when it
    // stands last; elsewhere the 'a' after it, 0x61, lies in the range of trail bytes.
    for (size_t length = 0; length <= 40; ++length) {
        for (size_t at = 0; at <= length; ++at) {
            for (const std::string& insert : inserts) {
                std::string text(length, 'a');
                text.insert(at, insert);
                std::vector<UChar> units(text.size() * 2 + 4);
                err = U_ZERO_ERROR;
                ucnv_reset(icu);
                const int32_t n =
                    ucnv_toUChars(icu, units.data(), static_cast<int32_t>(units.size()),
                                  text.data(), static_cast<int32_t>(text.size()), &err);
                const std::u16string expected(units.data(), static_cast<size_t>(n));
                SCOPED_TRACE(testing::Message() << "length " << length << " at " << at << " insert "
                                                << insert.size() << " bytes");
                ASSERT_EQ(AnsiToU16(text), expected);
                std::unique_ptr<char16_t[]> buffer;
                // This overload puts the units into the caller's pointer and returns their number.
                // The string is built from that number, so the test does not rely on a terminator.
                const size_t written = AnsiToU16(text, buffer);
                ASSERT_EQ(std::u16string(buffer.get(), written), expected);
            }
        }
    }
    ucnv_close(icu);
}

TEST(CharsetBytesToAnsiTest, Table) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string charset;
        bool known;
        std::string gbk;
    };
    const std::vector<Case> cases = {
        {"utf-8", "\xE4\xB8\xAD", "utf-8", true, "\xD6\xD0"},
        {"upper case name", "\xE4\xB8\xAD", "UTF-8", true, "\xD6\xD0"},
        {"big5", "\xA4\xA4", "big5", true, "\xD6\xD0"},
        {"latin-1 letter in GBK", "\xE9", "iso-8859-1", true, "\xA8\xA6"},
        {"latin-1 letter outside GBK", "\xC0", "iso-8859-1", true, "?"},
        {"gb18030 four-byte form of a GBK-less character", "\x81\x30\x81\x30", "gb18030", true,
         "?"},
        {"unknown name", "abc", "no-such-charset", false, "untouched"},
        {"empty name", "abc", "", false, "untouched"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The preset shows that an unknown charset name returns false and leaves the output as it
        // was.
        std::string out = "untouched";
        EXPECT_EQ(CharsetBytesToAnsi(c.bytes, c.charset, out), c.known);
        EXPECT_EQ(out, c.gbk);
    }
}

TEST(EncodingThreadsTest, ConvertersAreKeptPerThread) {
    std::vector<std::thread> threads;
    // These are int and not bool because vector<bool> packs its flags into shared words, so
    // threads writing neighbouring flags would race. Here each thread writes only its own element.
    std::vector<int> ok(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &ok] {
            for (int i = 0; i < 2000; ++i) {
                // A wrong result leaves the flag at 0, which the main thread checks after the
                // joins. The text holds one character GBK has and one it lacks, so mapping and
                // replacement both run.
                if (Utf8BytesToAnsi("\xE4\xB8\xAD\xE2\x98\x83") != "\xD6\xD0?") {
                    return;
                }
            }
            ok[static_cast<size_t>(t)] = 1;
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(ok, std::vector<int>(4, 1));
}

}  // namespace
}  // namespace velmora
