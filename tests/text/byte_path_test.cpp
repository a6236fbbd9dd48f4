// The byte paths must give what the decoded paths give: RegexObject::Execute against
// ExecuteDecoded (the byte matcher takes the site patterns' shape over the GBK bytes), and
// JsonObject::Parse of a table-decodable answer against the same answer read through UTF-16.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "text/encoding.h"
#include "text/gbk_table.h"
#include "text/json_object.h"
#include "text/regex_object.h"

namespace velmora {
namespace {

struct Outcome {
    int count = 0;
    std::vector<std::vector<std::string>> matches;
    std::string replaced;
    bool executed = false;
};

Outcome Collect(RegexObject& regex, bool executed) {
    Outcome run;
    run.executed = executed;
    run.count = regex.MatchCount();
    for (int i = 1; i <= regex.MatchCount(); ++i) {
        std::vector<std::string> one = {regex.MatchText(i)};
        for (int g = 1; g <= regex.GroupCount(); ++g) {
            one.push_back(regex.SubMatchText(i, g));
        }
        run.matches.push_back(one);
    }
    run.replaced = regex.Replace("[$1|$&|$`]");
    return run;
}

struct AgreeCase {
    const char* name;
    std::string pattern;  // GBK
    std::string subject;  // GBK
    int expectedCount;    // what both must find, so a case cannot pass by both finding nothing
    bool caseSensitive = false;
    bool multiline = true;
    bool global = true;
};

// B0 74 is one character whose second byte is "t"; B0 54 one whose second byte is "T"; 81 5C one
// whose second byte is a backslash. D6 D0 is 中.
const std::string kTrailT = "\xB0\x74";
const std::string kTrailUpperT = "\xB0\x54";
const std::string kTrailB = "\x81\x62";
const std::string kZhong = "\xD6\xD0";

TEST(BytePathTest, RegexByteMatcherAgreesWithTheDecodedPath) {
    const std::string longRun(200, '\xC4');  // 100 characters C4C4
    // Larger than the stretches the matcher copies the page in.
    std::string bigPage;
    for (int i = 0; i < 3000; ++i) {
        bigPage += "<p>" + kZhong + "</p>{\"url\":\"" + std::to_string(i) +
                   "\",\"contentType\":0,\"x\":1}\n";
    }
    const std::vector<AgreeCase> cases = {
        {"pptv entries", "\"url\":\"(.*?)\",[\\s|\\S]*?contentType\":0(.*?)\"[\\s|\\S]*?",
         "{\"url\":\"a\",\"contentType\":1}\n{\"url\":\"b\",\"contentType\":0x\"}", 1},
        {"trail byte t skipped, the real run matches", "type\":\"1(.*?),\"",
         kTrailT + "ype\":\"1a,\" type\":\"1b,\"", 1},
        {"trail byte T skipped under IgnoreCase", "type\":\"1(.*?),\"",
         kTrailUpperT + "ype\":\"1a,\" TYPE\":\"1b,\"", 1},
        {"case sensitive leaves the upper-case run", "type\":\"1(.*?),\"",
         "TYPE\":\"1a,\" type\":\"1b,\"", 1, true},
        {"lazy gap passes a trail byte b", "a(.*?)bc", "a" + kTrailB + "cbc", 1},
        {"any-character gap passes a trail byte b", "a[\\s|\\S]*?bc(.*?)d",
         "a\n" + kTrailB + "c\nbc1d", 1},
        {"long run of pairs before a trail-byte candidate", "xt(.*?)y",
         "x" + longRun + kTrailT + "ay xtby", 1},
        {"euro sign between pairs", "t(.*?)!", "\x80" + kTrailT + "\x80t1!" + kZhong + "t2!", 2},
        {"dot stops at LF", "x(.*?)y", "x1\ny x2y", 1},
        {"any-character class crosses LF", "x([\\s\\S]*?)y", "x1\ny x2y", 2},
        {"greedy dot", "<b>(.*)</b>", "<b>1</b><b>" + kZhong + "</b>\n<b>3</b>", 2},
        {"greedy any-character gap", "<b>([\\s|\\S]*)</b>", "<b>1</b>\n<b>2</b>", 1},
        {"at least one character, a pair", "a(.+?)c", "a" + kZhong + "c ac ac c", 2},
        {"at least one character, greedy", "a(.+)c", "abc\nac", 1},
        {"Chinese literal", "\xD4\xA4\xB8\xE6</p>(.*?)<", "\xD4\xA4\xB8\xE6</p>x<y", 1},
        {"escaped quote", "num\":\"(.*?)\",\"[\\s|\\S]*?\"url\":\"(.*?)\\\"",
         "{\"num\":\"1\",\"u\":1,\"url\":\"\\/a\\/\"}", 1},
        {"nested groups", "a((.*?)b)(c)", "axbc ayybc", 2},
        {"not global", "a(.*?)b", "a1b a2b", 1, false, true, false},
        {"whitespace class (decoded path only)", "a\\s+b", "a \tb a" + kZhong + "b", 1},
        {"anchors under Multiline (decoded path only)", "^a(.*?)b", "a1b\na2b", 2},
        {"anchors without Multiline (decoded path only)", "^a(.*?)b", "a1b\na2b", 1, false, false},
        {"Greek under IgnoreCase (decoded path only)", "\xA6\xC1", "\xA6\xC1\xA6\xA1", 2},
        // 81 63 is a pair ("c" as its second byte); 81 22 is a lone lead byte and a quote.
        {"malformed page: lone lead bytes and 0xFF", "a(.*?)b(.*?)c",
         "a1b\x81"
         "c a\xFF"
         "b\x81\x22"
         "c a\x81\n"
         "bc ab\x81",
         1},
        {"a lead byte before 0x7F or 0xFF is a character alone", "x(.+?)", "x\x81\x7Fz x\x81\xFFz",
         2},
        {"lead byte before a line feed", "x(.*?)y", "x\x81\ny x\x81\x7Fy", 1},
        {"long ASCII group texts ending in bytes that are no pair", "a(.*?)b",
         "a123456789\xFF"
         "b a12345678\x81\x7F"
         "b a1234567890123456" +
             kZhong + "b",
         3},
        {"empty subject", "a(.*?)b", "", 0},
        {"a page of many stretches", "\"url\":\"(.*?)\",[\\s|\\S]*?contentType\":0(.*?)\"", bigPage,
         3000},
    };
    for (const AgreeCase& c : cases) {
        SCOPED_TRACE(c.name);
        RegexObject fast;
        RegexObject decoded;
        const bool fastOk =
            fast.Execute(c.pattern, c.subject, c.caseSensitive, c.multiline, c.global);
        const bool decodedOk =
            decoded.ExecuteDecoded(c.pattern, c.subject, c.caseSensitive, c.multiline, c.global);
        const Outcome a = Collect(fast, fastOk);
        const Outcome b = Collect(decoded, decodedOk);
        EXPECT_EQ(a.executed, b.executed);
        EXPECT_EQ(a.count, c.expectedCount);
        EXPECT_EQ(a.count, b.count);
        EXPECT_EQ(a.matches, b.matches);
        EXPECT_EQ(a.replaced, b.replaced);
    }
}

// Literal runs of every length up to past two compare words, each spoiled at every one of its
// bytes: only the intact run (in upper case, under IgnoreCase) may match, first or after a gap.
TEST(BytePathTest, RegexByteMatcherComparesEveryByteOfALiteral) {
    const std::string letters = "abcdefghijklmnopqrstu";
    for (size_t length = 1; length <= letters.size(); ++length) {
        const std::string literal = letters.substr(0, length);
        std::string upper = literal;
        for (char& c : upper) {
            c = static_cast<char>(c - 'a' + 'A');
        }
        std::string page;
        for (size_t spoiled = 0; spoiled < length; ++spoiled) {
            std::string near = literal;
            near[spoiled] = '#';
            page += "q " + near + "1! ";
        }
        page += "q " + upper + "2!";
        for (const std::string& pattern :
             {literal + "(.*?)!", "q[\\s|\\S]*?" + literal + "(.*?)!"}) {
            SCOPED_TRACE(pattern);
            RegexObject fast;
            RegexObject decoded;
            fast.Execute(pattern, page);
            decoded.ExecuteDecoded(pattern, page);
            const Outcome a = Collect(fast, true);
            const Outcome b = Collect(decoded, true);
            ASSERT_EQ(a.count, 1);
            EXPECT_EQ(a.matches, b.matches);
            EXPECT_EQ(a.replaced, b.replaced);
        }
    }
}

// Random pages of site-like pieces, pairs whose second byte is ASCII, and line breaks, against
// a few site-shaped patterns.
TEST(BytePathTest, RegexByteMatcherAgreesOnRandomPages) {
    const std::vector<std::string> pieces = {
        "type\":\"1", ",\"", "vurl\":\"", "\",",        "pd\":",          "1",    "x",
        "\n",         " ",   kTrailT,     kTrailUpperT, kTrailB,          kZhong, "\x80",
        "T",          "b",   "c",         "\"url\":\"", "contentType\":0"};
    const std::vector<std::string> patterns = {
        "type\":\"1(.*?),\"[\\s|\\S]*?vurl\":\"(.*?)\",[\\s|\\S]*?pd\":(.*?),\"[\\s|\\S]*?",
        "\"url\":\"(.*?)\",[\\s|\\S]*?contentType\":0(.*?)\"[\\s|\\S]*?", "t(.*)b", "T(.+?)bc",
        "b[\\s\\S]+c"};
    std::mt19937 random(13);
    for (int round = 0; round < 400; ++round) {
        std::string page;
        const int length = static_cast<int>(random() % 60);
        for (int i = 0; i < length; ++i) {
            page += pieces[random() % pieces.size()];
        }
        for (const std::string& pattern : patterns) {
            for (bool caseSensitive : {false, true}) {
                SCOPED_TRACE(pattern + " over " + page);
                RegexObject fast;
                RegexObject decoded;
                fast.Execute(pattern, page, caseSensitive);
                decoded.ExecuteDecoded(pattern, page, caseSensitive);
                const Outcome a = Collect(fast, true);
                const Outcome b = Collect(decoded, true);
                ASSERT_EQ(a.matches, b.matches);
                ASSERT_EQ(a.replaced, b.replaced);
            }
        }
    }
}

// Gaps of both kinds one after another, whose first choices leave what follows to fail, so that
// earlier gaps must take their next choices, over random pages with runs long enough to carry a
// choice past a block of the search.
TEST(BytePathTest, RegexByteMatcherAgreesWhenGapsTakeLaterChoices) {
    const std::vector<std::string> pieces = {"a",
                                             "b",
                                             "c",
                                             "d",
                                             "\n",
                                             " ",
                                             kZhong,
                                             kTrailB,
                                             kTrailT,
                                             "xyz",
                                             std::string(29, 'q'),
                                             std::string(33, 'r')};
    const std::vector<std::string> patterns = {
        "a(.*)b(.*?)c",      "a(.*?)b(.*)c",        "a[\\s|\\S]*?b(.+?)c(.*?)d",
        "a(.*?)b[\\s\\S]*c", "a(.+)b[\\s|\\S]+?c",  "(a)(.*?)(b)(.*?)(c)",
        "a((.*?)b)(.*?)c",   "b(.*?)c(.*?)d(.*?)a", "a[\\s|\\S]*b[\\s|\\S]*?c(.*)"};
    std::mt19937 random(29);
    for (int round = 0; round < 300; ++round) {
        std::string page;
        const int length = static_cast<int>(random() % 40);
        for (int i = 0; i < length; ++i) {
            page += pieces[random() % pieces.size()];
        }
        for (const std::string& pattern : patterns) {
            SCOPED_TRACE(pattern + " over " + page);
            RegexObject fast;
            RegexObject decoded;
            fast.Execute(pattern, page);
            decoded.ExecuteDecoded(pattern, page);
            const Outcome a = Collect(fast, true);
            const Outcome b = Collect(decoded, true);
            ASSERT_EQ(a.matches, b.matches);
            ASSERT_EQ(a.replaced, b.replaced);
        }
    }
}

// A gap's literal, and a line feed, at every distance from the gap's start up to past the blocks
// looked at one by one before the search takes over.
TEST(BytePathTest, RegexByteMatcherFindsAGapsEndAtEveryDistance) {
    for (size_t distance = 0; distance <= 140; ++distance) {
        for (size_t lineFeed :
             {size_t{0}, size_t{1}, distance, distance + 1, size_t{31}, size_t{32}, size_t{33},
              size_t{64}, size_t{127}, size_t{128}, size_t{129}, size_t{300}}) {
            std::string page = "<" + std::string(distance, 'x') + ">!";
            page += std::string(40, 'y') + "<" + std::string(distance / 2, 'z') + ">!";
            if (lineFeed < page.size()) {
                page.insert(1 + lineFeed, "\n");
            }
            for (const char* pattern : {"<(.*?)>!", "<[\\s|\\S]*?>!", "<(.+?)>!"}) {
                SCOPED_TRACE(std::string(pattern) + " " + std::to_string(distance) + " " +
                             std::to_string(lineFeed));
                RegexObject fast;
                RegexObject decoded;
                fast.Execute(pattern, page);
                decoded.ExecuteDecoded(pattern, page);
                const Outcome a = Collect(fast, true);
                const Outcome b = Collect(decoded, true);
                ASSERT_EQ(a.matches, b.matches);
                ASSERT_EQ(a.replaced, b.replaced);
            }
        }
    }
}

// What the byte matcher relies on: a lead byte (0x81-0xFE) and a trail byte (0x40-0xFE but 0x7F)
// decode to one character; any other high byte, a lead byte without a trail included, to one
// character by itself, the next byte then read on its own. No high byte yields an ASCII
// character, a case partner of one (the Kelvin sign, the long s) or a line break.
TEST(BytePathTest, EveryTwoBytesDecodeAsTheByteMatcherStepsOverThem) {
    for (int first = 0x80; first <= 0xFF; ++first) {
        for (int second = 0; second <= 0xFF; ++second) {
            const std::string text = {static_cast<char>(first), static_cast<char>(second), '\n'};
            const std::u16string units = AnsiToU16(text);
            const bool pair = first >= 0x81 && first <= 0xFE && second >= 0x40 && second != 0x7F &&
                              second != 0xFF;
            SCOPED_TRACE(std::to_string(first) + " " + std::to_string(second));
            ASSERT_EQ(units.size(), pair ? 2u : 3u);
            EXPECT_GE(units[0], 0x80);
            for (char16_t unit : units) {
                EXPECT_NE(unit, 0x212A);
                EXPECT_NE(unit, 0x017F);
                EXPECT_NE(unit, 0x2028);
                EXPECT_NE(unit, 0x2029);
            }
            if (!pair) {
                if (second < 0x80) {
                    EXPECT_EQ(units[1], static_cast<char16_t>(second));
                } else {
                    EXPECT_GE(units[1], 0x80);
                }
            }
            EXPECT_EQ(units.back(), u'\n');
        }
        const std::u16string last = AnsiToU16(std::string(1, static_cast<char>(first)));
        ASSERT_EQ(last.size(), 1u);
        EXPECT_GE(last[0], 0x80);
    }
}

// Group texts come back as the page's bytes when every pair round-trips.
TEST(BytePathTest, EveryPairDecodesThroughTheTableAndBack) {
    EXPECT_TRUE(TableDecodingRoundTrips());
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F) {
                continue;
            }
            const std::string pair = {static_cast<char>(lead), static_cast<char>(trail)};
            ASSERT_TRUE(IsTableDecodable(pair)) << lead << " " << trail;
            const std::u16string unit = AnsiToU16(pair);
            ASSERT_EQ(unit.size(), 1u) << lead << " " << trail;
            EXPECT_GE(unit[0], 0x80);
            EXPECT_NE(unit[0], 0x212A);
            EXPECT_NE(unit[0], 0x017F);
            EXPECT_NE(unit[0], 0x2028);
            EXPECT_NE(unit[0], 0x2029);
            EXPECT_EQ(U16ToAnsi(unit), pair);
        }
    }
}

// The block-wise check against a plain walk, on random texts made to hit block edges, runs of
// pairs of both lengths, lone lead bytes, 0x80 and 0xFF.
TEST(BytePathTest, TableDecodableCheckAgreesWithAPlainWalk) {
    auto walk = [](const std::string& text) {
        for (size_t i = 0; i < text.size();) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c <= 0x80) {
                ++i;
                continue;
            }
            if (c == 0xFF || i + 1 >= text.size()) {
                return false;
            }
            const auto t = static_cast<unsigned char>(text[i + 1]);
            if (t < 0x40 || t == 0x7F || t == 0xFF) {
                return false;
            }
            i += 2;
        }
        return true;
    };
    const unsigned char bytes[] = {'a',  '"',  0x30, 0x40, 0x5C, 0x7E, 0x7F, 0x80,
                                   0x81, 0xB0, 0xD6, 0xD0, 0xFE, 0xFF, 0x0A, 0x62};
    std::mt19937 random(7);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 300);
        const int style = static_cast<int>(random() % 3);
        for (int i = 0; i < length; ++i) {
            unsigned char c = bytes[random() % sizeof bytes];
            if (style == 1) {
                c = random() % 9 == 0 ? 'a' : static_cast<unsigned char>(0x81 + random() % 0x7E);
            } else if (style == 2) {
                c = random() % 40 == 0 ? c : (i % 2 == 0 ? 0xD6 : 0xD0);
            }
            text += static_cast<char>(c);
        }
        ASSERT_EQ(IsTableDecodable(text), walk(text)) << round;
    }
}

// Parse reads a table-decodable answer from its bytes; appending a member the table cannot
// decode (0xFF) sends the same answer through UTF-16, and every value must come out the same.
TEST(BytePathTest, JsonFromBytesAgreesWithJsonThroughUtf16) {
    const std::vector<std::string> values = {
        "\"plain\"",
        "\"" + kZhong + "\\u4e2d\\n\"",
        "\"pair with a backslash byte " + std::string("\x81\x5C") + "\"",
        "\"CR\r inside, LF\n inside\"",
        "\"backslash before a raw CR \\\r end\"",
        "\"backslash before a raw LF \\\n end\"",
        "[1, 2.5e3, -0, true, false, null, {\"a\": [[]]}]",
        "{\"a\":1,\"b\":2,\"a\":3}",
        "{\"1\":1,\"0\":0,\"x\":2}",
        "{\"m1\":1,\"m2\":2,\"m3\":3,\"m4\":4,\"m5\":5,\"m6\":6,\"m7\":7,\"m8\":8,\"m9\":9,\"m10\":"
        "10,\"m11\":11,\"m12\":12,\"m13\":13,\"m1\":14}",
        "\"\\u12\r4\"",
        "[1,\r\n2]",
        "1\n",
        "\"raw control \x01\"",
        "\"unterminated",
        "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
    };
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        JsonObject bytes;
        JsonObject wide;
        const bool bytesOk = bytes.Parse("{\"v\":" + value + "}");
        const bool wideOk = wide.Parse("{\"v\":" + value + ",\"z\":\"\xFF\"}");
        EXPECT_EQ(bytesOk, wideOk);
        if (bytesOk && wideOk) {
            EXPECT_EQ(bytes.GetText("v", true), wide.GetText("v", true));
            EXPECT_EQ(bytes.GetText("v"), wide.GetText("v"));
        }
    }
}

}  // namespace
}  // namespace velmora
