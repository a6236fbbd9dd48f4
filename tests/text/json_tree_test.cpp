// The JSON tree's own layout, through JsonObject: strings held inside a value or in the arena,
// one byte a unit or two, parsed containers that grow afterwards, large objects' lookups,
// numbers read the short way, and answers large enough to take many arena blocks.
#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "text/encoding.h"
#include "text/json_object.h"

namespace velmora {
namespace {

// é (\u00e9) is a one-byte unit beyond ASCII, which GBK writes in two bytes; 中 (D6 D0 in GBK,
// \u4e2d) a two-byte one.
const std::string kZhong = "\xD6\xD0";

std::string Repeat(const std::string& piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

// Strings of every length around what a value holds itself (eight one-byte units, four
// two-byte ones), as names and as values: read back plain and as JSON, found by name, replaced
// and deleted.
TEST(JsonTreeTest, StringsOfEveryLengthAroundTheShortForm) {
    struct Kind {
        const char* name;
        std::string unit;     // GBK, as GetText gives it
        std::string escaped;  // as the JSON text writes it
        std::string printed;  // as ToText writes it
    };
    const std::string e = U16ToAnsi(u"\u00e9");
    ASSERT_EQ(e.size(), 2u);
    const std::vector<Kind> kinds = {
        {"ASCII", "a", "a", "a"},
        {"beyond ASCII below U+0100", e, "\\u00e9", e},
        {"two-byte", kZhong, "\\u4e2d", kZhong},
        {"two-byte from GBK bytes", kZhong, kZhong, kZhong},
    };
    for (const Kind& kind : kinds) {
        for (size_t length = 0; length <= 10; ++length) {
            SCOPED_TRACE(std::string(kind.name) + " of " + std::to_string(length));
            const std::string name = "k" + Repeat(kind.escaped, length);
            const std::string value = Repeat(kind.escaped, length);
            JsonObject json;
            ASSERT_TRUE(json.Parse("{\"" + name + "\":\"" + value + "\",\"other\":1}"));
            const std::string path = "[\"k" + Repeat(kind.unit, length) + "\"]";
            const std::string text = Repeat(kind.unit, length);
            EXPECT_EQ(json.GetText(path), text);
            EXPECT_EQ(json.ToText(), "{\"k" + Repeat(kind.printed, length) + "\":\"" +
                                         Repeat(kind.printed, length) + "\",\"other\":1}");
            EXPECT_EQ(json.TypeOf(path), kJsonString);
            EXPECT_EQ(json.GetNumber(path + ".length"), static_cast<double>(length));
            ASSERT_TRUE(json.SetValue(path, "new"));
            EXPECT_EQ(json.GetText(path), "new");
            EXPECT_TRUE(json.DeleteMember(path));
            EXPECT_EQ(json.ToText(), "{\"other\":1}");
        }
    }
}

// A one-byte name and a two-byte one are the same name when their units are.
TEST(JsonTreeTest, NamesMatchWhateverWidthTheyAreHeldIn) {
    JsonObject json;
    ASSERT_TRUE(json.Parse("{\"\\u0061bc\":1,\"" + kZhong + "x\":2,\"\\u4e2dlonger name\":3}"));
    EXPECT_EQ(json.GetNumber("abc"), 1);
    EXPECT_EQ(json.GetNumber(kZhong + "x"), 2);
    EXPECT_EQ(json.GetNumber("[\"" + kZhong + "longer name\"]"), 3);
    ASSERT_TRUE(json.SetValue("[\"\\u0061bc\"]", "x"));
    EXPECT_EQ(json.GetText("", true),
              "{\"abc\":\"x\",\"" + kZhong + "x\":2,\"" + kZhong + "longer name\":3}");
}

// Containers parsed at their exact size, then grown, shrunk and grown again.
TEST(JsonTreeTest, ParsedContainersGrowAndShrink) {
    JsonObject json;
    ASSERT_TRUE(json.Parse(R"({"list":[1,2,3],"o":{"a":1}})"));
    std::string expected = "[1,2,3";
    for (int i = 4; i <= 40; ++i) {
        ASSERT_TRUE(json.Append(std::to_string(i), "list", true));
        expected += "," + std::to_string(i);
    }
    EXPECT_EQ(json.GetText("list", true), expected + "]");
    EXPECT_EQ(json.Count("list"), 40);
    for (int i = 0; i < 35; ++i) {
        ASSERT_TRUE(json.RemoveElement(0, "list"));
    }
    EXPECT_EQ(json.GetText("list", true), "[36,37,38,39,40]");
    ASSERT_TRUE(json.SetElement(7, "list", "x"));
    EXPECT_EQ(json.GetText("list", true), R"([36,37,38,39,40,null,null,"x"])");
    ASSERT_TRUE(json.SetNumber("list.length", 2));
    ASSERT_TRUE(json.Append("y", "list"));
    EXPECT_EQ(json.GetText("list", true), R"([36,37,"y"])");

    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(json.SetNumber("o.m" + std::to_string(i), i));
    }
    EXPECT_EQ(json.GetNumber("o.a"), 1);
    EXPECT_EQ(json.GetNumber("o.m29"), 29);
    std::vector<std::string> names;
    EXPECT_EQ(json.MemberNames(names, "o"), 31);
    EXPECT_EQ(names.front(), "a");
    EXPECT_EQ(names.back(), "m29");
}

// Objects past the size looked through member by member: names found, repeated names kept in
// their first place with their last value, members added, replaced and deleted between lookups.
TEST(JsonTreeTest, LargeObjectsFindEveryMember) {
    for (int size : {12, 13, 40, 1000}) {
        SCOPED_TRACE(size);
        std::string text = "{";
        for (int i = 0; i < size; ++i) {
            text += "\"m" + std::to_string(i) + "\":" + std::to_string(i) + ",";
        }
        text += "\"m0\":\"again\"}";
        JsonObject json;
        ASSERT_TRUE(json.Parse(text));
        std::vector<std::string> names;
        ASSERT_EQ(json.MemberNames(names, ""), size);
        EXPECT_EQ(names.front(), "m0");
        EXPECT_EQ(json.GetText("m0"), "again");
        for (int i = 1; i < size; ++i) {
            ASSERT_EQ(json.GetNumber("m" + std::to_string(i)), i) << i;
        }
        EXPECT_EQ(json.TypeOf("m" + std::to_string(size)), kJsonNull);
        // Added after the first lookup built an index, then found through it.
        for (int i = size; i < size + 50; ++i) {
            ASSERT_TRUE(json.SetNumber("m" + std::to_string(i), -i));
        }
        for (int i = size; i < size + 50; ++i) {
            ASSERT_EQ(json.GetNumber("m" + std::to_string(i)), -i) << i;
        }
        ASSERT_TRUE(json.SetNumber("m5", 55));
        EXPECT_TRUE(json.DeleteMember("m3"));
        EXPECT_EQ(json.TypeOf("m3"), kJsonNull);
        EXPECT_EQ(json.GetNumber("m5"), 55);
        EXPECT_EQ(json.GetNumber("m" + std::to_string(size + 49)), -(size + 49));
        ASSERT_EQ(json.MemberNames(names, ""), size + 49);
        EXPECT_EQ(names[3], "m4");
    }
}

// Numbers of up to fifteen digits without an exponent are read without the full conversion;
// either way the value is the correctly rounded one.
TEST(JsonTreeTest, NumbersReadTheSameEitherWay) {
    const char* const texts[] = {
        "0",
        "-0",
        "-0.0",
        "7",
        "0.1",
        "0.3",
        "1.5",
        "-2.25",
        "123456789012345",
        "999999999999999",
        "1234567890123456",
        "0.000000000000001",
        "0.1234567890123456",
        "9007199254740993",
        "12345678.9012345",
        "1.7976931348623157e308",
        "5e-324",
        "1e22",
        "1e23",
        "4.35",
        "2.675",
        "1.0000000000000002",
        "100000000000000000000000",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        double expected = 0;
        std::from_chars(text, text + std::strlen(text), expected);
        JsonObject json;
        ASSERT_TRUE(json.Parse(std::string("{\"n\":") + text + "}"));
        const double read = json.GetNumber("n");
        EXPECT_EQ(std::memcmp(&read, &expected, sizeof read), 0) << read << " " << expected;
    }
}

// An answer of a few MB takes many arena blocks, some of them the size the thread keeps for the
// next tree. Trees parsed one after another, and one kept while others come and go, all read
// back whole.
TEST(JsonTreeTest, LargeAnswersAcrossManyBlocks) {
    auto answer = [](int entries, const std::string& tag) {
        std::string text = "{\"data\":{\"videos\":[";
        for (int i = 0; i < entries; ++i) {
            text += (i ? "," : "") + std::string("{\"vid\":") + std::to_string(i) +
                    ",\"pageUrl\":\"http://tv.example/" + tag + "/" + std::to_string(i) +
                    ".shtml\",\"name\":\"\\u7b2c" + std::to_string(i) + "\\u96c6\"}";
        }
        return text + "]}}";
    };
    const std::string big = answer(60000, "big");     // about 5 MB
    const std::string small = answer(2000, "small");  // about 150 KB
    JsonObject kept;
    ASSERT_TRUE(kept.Parse(big));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        JsonObject json;
        ASSERT_TRUE(json.Parse(round % 2 ? small : big));
        const int count = round % 2 ? 2000 : 60000;
        ASSERT_EQ(json.Count("data.videos"), count);
        for (int i : {0, count / 2, count - 1}) {
            EXPECT_EQ(json.GetText("data.videos[" + std::to_string(i) + "].pageUrl"),
                      "http://tv.example/" + std::string(round % 2 ? "small" : "big") + "/" +
                          std::to_string(i) + ".shtml");
        }
    }
    ASSERT_EQ(kept.Count("data.videos"), 60000);
    EXPECT_EQ(kept.GetText("data.videos[59999].pageUrl"), "http://tv.example/big/59999.shtml");
    EXPECT_EQ(kept.GetText("data.videos[59999].name"),
              "\xB5\xDA"
              "59999\xBC\xAF");
    EXPECT_EQ(kept.GetNumber("data.videos[31234].vid"), 31234);
}

}  // namespace
}  // namespace velmora
