// JsonObject: paths, the root name rule, type codes, the backslash placeholder, JSON text out
// exactly as a script engine writes it, and the failure results.
#include "text/json_object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace velmora {
namespace {

const char* const kVideos = R"({"videos":[{"pageUrl":"a"},{"pageUrl":"b"}]})";

TEST(JsonObjectTest, SohuShapedAnswer) {
    JsonObject json;
    ASSERT_TRUE(json.Parse(kVideos));
    EXPECT_EQ(json.Count("videos"), 2);
    EXPECT_EQ(json.GetText("videos[1].pageUrl"), "b");
    EXPECT_EQ(json.GetText("videos[0].pageUrl"), "a");
    EXPECT_EQ(json.GetText("videos[2].pageUrl"), "");
}

TEST(JsonObjectTest, PathsThatAddressTheSameValue) {
    JsonObject json;
    ASSERT_TRUE(json.Parse(kVideos));
    const std::string expected = R"([{"pageUrl":"a"},{"pageUrl":"b"}])";
    // The root is named da; a path may begin with that name or leave it out, and a member can
    // follow a dot or stand quoted in brackets.
    for (const char* path : {"videos", "da.videos", "[\"videos\"]", "da[\"videos\"]", "['videos']",
                             "da['videos']", "[ \"videos\" ]"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(json.GetText(path, true), expected);
        EXPECT_EQ(json.Count(path), 2);
    }
    EXPECT_EQ(json.GetText("videos[1][\"pageUrl\"]"), "b");
    EXPECT_EQ(json.GetText("videos[01].pageUrl"), "b");
}

TEST(JsonObjectTest, ResolvePathRule) {
    JsonObject json;
    ASSERT_TRUE(json.Parse(R"({"data":{"x":1},"da":2,"list":[5]})"));
    struct Case {
        std::string path;
        std::string resolved;
        bool holds;
    };
    // A path that begins with da is first taken from the root. If nothing is there, da is read as
    // an ordinary member and the root name is put in front, so "da.missing" ends as
    // "da.da.missing". The document's own member da is therefore reached as "da.da", while "da"
    // alone is the whole tree. Bracket paths get the prefix without a dot.
    const std::vector<Case> cases = {
        {"", "da", true},
        {"da", "da", true},
        {"data", "da.data", true},
        {"data.x", "da.data.x", true},
        {"da.data", "da.data", true},
        {"[\"list\"]", "da[\"list\"]", true},
        {"list[0]", "da.list[0]", true},
        {"missing", "da.missing", false},
        {"da.missing", "da.da.missing", false},
        {"da.da", "da.da", true},
        {"list[bad]", "da.list[bad]", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // ResolvePath rewrites its argument, even when it returns false, so it works on a copy.
        std::string path = c.path;
        EXPECT_EQ(json.ResolvePath(path), c.holds);
        EXPECT_EQ(path, c.resolved);
    }
}

TEST(JsonObjectTest, LineBreaksInsideStringsParseBetweenTokensFail) {
    JsonObject json;
    ASSERT_TRUE(json.Parse("{\"t\":\"a\r\nb\"}"));
    EXPECT_EQ(json.GetText("t"), "a\r\nb");
    EXPECT_EQ(json.ToText(), R"({"t":"a\r\nb"})");
    // CR and LF are accepted inside strings but not between tokens, so JSON laid out over several
    // lines fails. The failure also drops the tree parsed before, as the null root shows.
    EXPECT_FALSE(json.Parse("{\n  \"t\": 1\n}"));
    EXPECT_EQ(json.TypeOf(""), kJsonNull);
    EXPECT_TRUE(json.Parse("{ \"t\":\t1 }"));  // spaces and tabs are fine
}

TEST(JsonObjectTest, ParseFailuresLeaveTheRootNull) {
    // Even the valid text null counts as a failure. A raw tab in a string is refused, though raw
    // CR and LF are accepted.
    for (const char* text : {"", "null", "{", "{\"a\":}", "[1,]", "01", "'a'", "{\"a\":1}x",
                             "\"\t\"", "[\"\\x\"]", "NaN", "-", "1.", ".5", "{a:1}"}) {
        SCOPED_TRACE(text);
        JsonObject json;
        EXPECT_FALSE(json.Parse(text));
        EXPECT_EQ(json.TypeOf(""), kJsonNull);
        EXPECT_EQ(json.ToText(), "null");
        EXPECT_EQ(json.Count(""), 0);
    }
}

// Spaces may stand around every token; a missing, doubled or wrong separator, the wrong
// closing bracket or no end at all fails the whole text.
TEST(JsonObjectTest, ContainerSeparatorsAndEnds) {
    // The second text is the expected output; nullptr marks an input that must fail.
    const std::pair<const char*, const char*> cases[] = {
        {"[ ]", "[]"},
        {"{ }", "{}"},
        {"[ 1 , [ ] , { } ]", "[1,[],{}]"},
        {"{ \"a\" : 1 ,\t\"b\" : [ 2 ] }", "{\"a\":1,\"b\":[2]}"},
        {"[1 2]", nullptr},
        {"[,1]", nullptr},
        {"[1,,2]", nullptr},
        {"[1;2]", nullptr},
        {"[1}", nullptr},
        {"[1,", nullptr},
        {"[ ", nullptr},
        {"{,}", nullptr},
        {"{\"a\":1,}", nullptr},
        {"{\"a\":1 \"b\":2}", nullptr},
        {"{\"a\" 1}", nullptr},
        {"{\"a\":1]", nullptr},
        {"{\"a\":1,", nullptr},
        {"{ ", nullptr},
        {"{\"a\":[1}]", nullptr},
    };
    for (const auto& [text, printed] : cases) {
        SCOPED_TRACE(text);
        JsonObject json;
        EXPECT_EQ(json.Parse(text), printed != nullptr);
        EXPECT_EQ(json.ToText(), printed ? printed : "null");
        JsonObject wide;  // the JSON form of SetValue reads through UTF-16
        EXPECT_EQ(wide.SetValue("v", text, true), printed != nullptr);
        EXPECT_EQ(wide.GetText("v", true), printed ? printed : "");
    }
}

TEST(JsonObjectTest, TypeCodes) {
    JsonObject json;
    ASSERT_TRUE(json.Parse(R"({"s":"x","n":1.5,"b":false,"o":{},"a":[],"z":null})"));
    // A missing path and a stored null share one code, so TypeOf cannot tell them apart. Strings
    // answer to length and to an index, as in a script.
    const std::vector<std::pair<std::string, int>> cases = {
        {"s", kJsonString},        {"n", kJsonNumber},       {"b", kJsonBoolean},
        {"o", kJsonObjectType},    {"a", kJsonArray},        {"z", kJsonNull},
        {"missing", kJsonNull},    {"missing.x", kJsonNull}, {"", kJsonObjectType},
        {"s.length", kJsonNumber}, {"s[0]", kJsonString},
    };
    for (const auto& [path, code] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(json.TypeOf(path), code);
    }
}

TEST(JsonObjectTest, CountAndPlainTextOfOtherKinds) {
    JsonObject json;
    ASSERT_TRUE(json.Parse(R"({"o":{"a":1},"s":"abc","n":7,"a":[1,2,3]})"));
    // Only arrays are counted; an object with a member still gives 0.
    for (const char* path : {"o", "s", "n", "nothing"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(json.Count(path), 0);
    }
    EXPECT_EQ(json.Count("a"), 3);
    EXPECT_EQ(json.GetText("n"), "");  // only strings have a plain form
    EXPECT_EQ(json.GetText("n", true), "7");
    EXPECT_EQ(json.GetText("a"), "");
    EXPECT_EQ(json.GetText("nothing", true), "");
    EXPECT_EQ(json.GetNumber("n"), 7);
    EXPECT_EQ(json.GetNumber("a.length"), 3);
    // Text that is no number and a missing value both give 0, just like a stored 0.
    EXPECT_EQ(json.GetNumber("s"), 0);
    EXPECT_EQ(json.GetNumber("nothing"), 0);
}

TEST(JsonObjectTest, StringifyMatchesTheScriptEngine) {
    // Names that are array indexes come first in rising order, then the rest as inserted; "01" and
    // "-1" are not indexes. A repeated name keeps its first place and takes the last value. 1E400
    // overflows to infinity and prints as null, while 1e-400 becomes 0. U+2028 and the emoji turn
    // into "?" because the output is GBK, but a lone surrogate stays an escape. 9007199254740993
    // is 2^53 + 1, which a double rounds to its even neighbour.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"b":1,"a":2,"1":3,"0":4,"01":5,"-1":6})",
         R"({"0":4,"1":3,"b":1,"a":2,"01":5,"-1":6})"},
        {R"({"a":1,"a":2,"b":3})", R"({"a":2,"b":3})"},
        {"[1e21,1e20,1e-7,1e-6,-0,0.1,123456789012345680000,1.5e300,5e-324]",
         "[1e+21,100000000000000000000,1e-7,0.000001,0,0.1,123456789012345680000,1.5e+300,"
         "5e-324]"},
        {"[1E400,-1e400,1e-400]", "[null,null,0]"},
        {R"(["\u0001\u001f\b\f\n\r\t\"\\\/","\u2028","\ud800","\ud83d\ude00x"])",
         R"(["\u0001\u001f\b\f\n\r\t\"\\/","?","\ud800","?x"])"},
        {R"({"k":[true,false,null,{},[]]})", R"({"k":[true,false,null,{},[]]})"},
        {"\"\\u4e2d\"", "\"\xD6\xD0\""},
        {"[0.000001234,12.5,-3,4294967295,9007199254740993]",
         "[0.000001234,12.5,-3,4294967295,9007199254740992]"},
    };
    for (const auto& [input, output] : cases) {
        SCOPED_TRACE(input);
        JsonObject json;
        ASSERT_TRUE(json.Parse(input));
        EXPECT_EQ(json.ToText(), output);
    }
}

TEST(JsonObjectTest, PlainTextRoundTripsThroughThePlaceholder) {
    JsonObject json;
    const std::string text = "a\\b 'q' \"d\"\r\nz";
    // SetValue stores each backslash as the placeholder U+2400 and GetText turns it back, so plain
    // text comes out as it went in.
    ASSERT_TRUE(json.SetValue("t", text));
    EXPECT_EQ(json.GetText("t"), text);
    // The JSON form shows each stored backslash as one raw backslash.
    EXPECT_EQ(json.GetText("t", true), "\"a\\b 'q' \\\"d\\\"\\r\\nz\"");
    EXPECT_EQ(json.ToText(), "{\"t\":\"a\\b 'q' \\\"d\\\"\\r\\nz\"}");
    // A parsed U+2400 reads out as a backslash too.
    ASSERT_TRUE(json.Parse(R"({"p":"x\u2400y"})"));
    EXPECT_EQ(json.GetText("p"), "x\\y");
    // Text given to Append and SetElement is stored exactly, with no placeholder.
    ASSERT_TRUE(json.Append("c:\\d", "list"));
    ASSERT_TRUE(json.SetElement(1, "list", "e\\f"));
    // These are real backslashes, so the JSON form doubles them, where text stored by SetValue
    // shows a single one.
    EXPECT_EQ(json.GetText("list", true), "[\"c:\\\\d\",\"e\\\\f\"]");
    EXPECT_EQ(json.GetElementText(0, "list"), "c:\\d");
}

TEST(JsonObjectTest, SetValueJsonFormMergesIntoWhatIsThere) {
    JsonObject json;
    ASSERT_TRUE(
        json.Parse(R"({"o":{"s":"x","n":1,"b":true,"z":null,"in":{"k":1},"arr":[1]},"a":[1]})"));
    // Members are merged by kind: plain values are replaced, nested objects merged in turn, arrays
    // extended. The member in keeps k and gains j, arr goes from [1] to [1,2,3], and z, which was
    // null, takes the new object whole.
    ASSERT_TRUE(json.SetValue(
        "o", R"({"s":"y","n":2,"b":false,"z":{"w":1},"in":{"j":2},"arr":[2,3],"new":"v"})", true));
    EXPECT_EQ(
        json.GetText("o", true),
        R"({"s":"y","n":2,"b":false,"z":{"w":1},"in":{"k":1,"j":2},"arr":[1,2,3],"new":"v"})");
    // The new elements are added one by one, so [3] stays nested as a single element.
    ASSERT_TRUE(json.SetValue("a", "[2,[3]]", true));
    EXPECT_EQ(json.GetText("a", true), "[1,2,[3]]");
    // Nothing there yet: the parsed value is stored.
    ASSERT_TRUE(json.SetValue("fresh", "[1]", true));
    EXPECT_EQ(json.GetText("fresh", true), "[1]");
    // Empty text in the JSON form stores an empty object, though Parse refuses it.
    ASSERT_TRUE(json.SetValue("empty", "", true));
    EXPECT_EQ(json.GetText("empty", true), "{}");
    EXPECT_FALSE(json.SetValue("bad", "{", true));
    EXPECT_EQ(json.TypeOf("bad"), kJsonNull);
    // A missing parent cannot take a member.
    EXPECT_FALSE(json.SetValue("no.such", "1", true));
    EXPECT_FALSE(json.SetValue("no.such", "x"));
}

TEST(JsonObjectTest, StoringFalsyValuesStillSucceeds) {
    JsonObject json;
    // The result tells whether the value was stored, not whether a script would count it as true,
    // so "", 0 and false all succeed.
    EXPECT_TRUE(json.SetValue("s", ""));
    EXPECT_TRUE(json.SetNumber("n", 0));
    EXPECT_TRUE(json.SetExpression("f", "false"));
    EXPECT_EQ(json.ToText(), R"({"s":"","n":0,"f":false})");
}

TEST(JsonObjectTest, SetExpressionTakesOnlyJsonValues) {
    JsonObject json;
    EXPECT_TRUE(json.SetExpression("v", R"({"a":[1,"x"]})"));
    EXPECT_EQ(json.GetText("v.a[1]"), "x");
    // The text is read as JSON and not run, so even 1+1 fails. Empty text fails too, unlike in
    // SetValue's JSON form. A failure creates no member.
    for (const char* script : {"1+1", "this", "new Date()", "alert(1)", "function(){}", ""}) {
        SCOPED_TRACE(script);
        EXPECT_FALSE(json.SetExpression("w", script));
    }
    EXPECT_EQ(json.TypeOf("w"), kJsonNull);
}

TEST(JsonObjectTest, ArrayOperations) {
    JsonObject json;
    // Append creates the list when the path is missing, whereas SetElement and RemoveElement below
    // return false for that. A last argument of true has the text parsed as JSON; without it the
    // text is stored as a string.
    EXPECT_TRUE(json.Append("1", "list", true));
    EXPECT_TRUE(json.Append("{\"a\":2}", "list", true));
    EXPECT_TRUE(json.Append("x", "list"));
    EXPECT_FALSE(json.Append("{", "list", true));
    EXPECT_EQ(json.GetText("list", true), R"([1,{"a":2},"x"])");
    // Appending to a non-array replaces it with a new array first.
    ASSERT_TRUE(json.SetValue("s", "str"));
    EXPECT_TRUE(json.Append("1", "s", true));
    EXPECT_EQ(json.GetText("s", true), "[1]");

    // The list has three elements, so writing index 4 also fills index 3 with null.
    EXPECT_TRUE(json.SetElement(4, "list", "null", true));
    EXPECT_EQ(json.GetText("list", true), R"([1,{"a":2},"x",null,null])");
    EXPECT_EQ(json.GetElementText(1, "list", true), R"({"a":2})");
    EXPECT_EQ(json.GetElementText(2, "list"), "x");
    EXPECT_EQ(json.GetElementText(9, "list"), "");
    // Of five elements index 1 goes first, then -1 removes the last; 10 is past the end and
    // changes nothing but still succeeds. That leaves [1,"x",null].
    EXPECT_TRUE(json.RemoveElement(1, "list"));
    EXPECT_TRUE(json.RemoveElement(-1, "list"));
    EXPECT_TRUE(json.RemoveElement(10, "list"));
    EXPECT_EQ(json.GetText("list", true), R"([1,"x",null])");
    // By now s is [1], so s[0] is a number and has no elements to remove.
    EXPECT_FALSE(json.RemoveElement(0, "s[0]"));
    EXPECT_FALSE(json.RemoveElement(0, "missing"));
    EXPECT_FALSE(json.SetElement(0, "missing", "1", true));
    EXPECT_FALSE(json.SetElement(0, "list", "x", true));
    // An index this large is refused instead of filling the gap before it with nulls.
    EXPECT_FALSE(json.SetElement(2000000000, "list", "1", true));
    // On an object the index is a member name.
    ASSERT_TRUE(json.SetValue("o", "{}", true));
    EXPECT_TRUE(json.SetElement(3, "o", "v"));
    EXPECT_EQ(json.GetText("o", true), R"({"3":"v"})");
}

TEST(JsonObjectTest, DeleteMember) {
    JsonObject json;
    ASSERT_TRUE(json.Parse(R"({"a":1,"b":{"c":2},"l":[1,2]})"));
    EXPECT_TRUE(json.DeleteMember("a"));
    EXPECT_TRUE(json.DeleteMember("b.c"));
    // Deleting an absent member succeeds as long as its parent exists; gone.x below has no parent
    // and fails, and so does deleting the root.
    EXPECT_TRUE(json.DeleteMember("gone"));
    // Deleting an array element leaves a hole that prints as null and keeps the length at 2,
    // whereas RemoveElement closes the gap.
    EXPECT_TRUE(json.DeleteMember("l[0]"));
    EXPECT_FALSE(json.DeleteMember("gone.x"));
    EXPECT_FALSE(json.DeleteMember("da"));
    EXPECT_EQ(json.ToText(), R"({"b":{},"l":[null,2]})");
}

TEST(JsonObjectTest, MemberNames) {
    JsonObject json;
    ASSERT_TRUE(json.Parse(R"({"x":{"b":1,"2":0,"a":{}},"arr":[1,2],"e":{},"blank":{"":1}})"));
    std::vector<std::string> names = {"stale"};
    EXPECT_EQ(json.MemberNames(names, "x"), 3);
    // The list is emptied first, and the names come in the same order as in the printed JSON, so
    // the index "2" precedes b.
    EXPECT_EQ(names, (std::vector<std::string>{"2", "b", "a"}));
    EXPECT_EQ(json.MemberNames(names, "arr"), 0);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(json.MemberNames(names, "e"), 0);
    // An empty member name is neither listed nor counted.
    EXPECT_EQ(json.MemberNames(names, "blank"), 0);
    EXPECT_EQ(json.MemberNames(names, "nothing"), 0);
    EXPECT_EQ(json.MemberNames(names, ""), 4);
}

TEST(JsonObjectTest, NumbersInAndOut) {
    JsonObject json;
    // A number prints with the fewest digits that read back as the same double; 0.1 + 0.2 needs
    // seventeen. NaN and infinity have no JSON form and become null.
    const std::vector<std::pair<double, std::string>> cases = {
        {0.1 + 0.2, "0.30000000000000004"},
        {-0.0, "0"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {1e21, "1e+21"},
        {123e-20, "1.23e-18"},
        {-5, "-5"},
    };
    for (const auto& [number, text] : cases) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(json.SetNumber("n", number));
        EXPECT_EQ(json.GetText("n", true), text);
    }
    ASSERT_TRUE(json.SetValue("s", " 42.5 "));
    EXPECT_EQ(json.GetNumber("s"), 42.5);
    ASSERT_TRUE(json.SetExpression("t", "true"));
    EXPECT_EQ(json.GetNumber("t"), 1);
}

TEST(JsonObjectTest, CopiesShareTheTreeUntilTheNextParse) {
    JsonObject json;
    ASSERT_TRUE(json.Parse(R"({"a":1})"));
    JsonObject copy = json.Copy();
    // Both objects refer to one tree, so a change made through either shows in the other.
    ASSERT_TRUE(json.SetNumber("a", 2));
    EXPECT_EQ(copy.GetNumber("a"), 2);
    ASSERT_TRUE(copy.SetValue("b", "x"));
    EXPECT_EQ(json.GetText("b"), "x");
    // Parse gives json a new tree and engine, while copy keeps the old one, where a is 2.
    ASSERT_TRUE(json.Parse(R"({"a":3})"));
    EXPECT_EQ(copy.GetNumber("a"), 2);
    EXPECT_EQ(json.GetNumber("a"), 3);
    EXPECT_EQ(json.GetText("b"), "");
    EXPECT_NE(copy.GetEngine(), json.GetEngine());
}

TEST(JsonObjectTest, GetObjectStartsItsOwnTree) {
    JsonObject json;
    ASSERT_TRUE(json.Parse(kVideos));
    JsonObject first = json.GetElementObject(0, "videos");
    EXPECT_EQ(first.GetText("pageUrl"), "a");
    // The element was copied out, so changing it leaves the source tree alone, unlike a change
    // made through Copy.
    ASSERT_TRUE(first.SetValue("pageUrl", "changed"));
    EXPECT_EQ(json.GetText("videos[0].pageUrl"), "a");
    JsonObject list = json.GetObject("videos");
    EXPECT_EQ(list.Count(""), 2);
    EXPECT_EQ(list.GetText("[1].pageUrl"), "b");
    // A missing path gives an object with a null root that can still be queried.
    JsonObject none = json.GetObject("nothing");
    EXPECT_EQ(none.TypeOf(""), kJsonNull);
    EXPECT_EQ(none.ToText(), "null");
    EXPECT_NE(list.GetEngine(), json.GetEngine());
}

TEST(JsonObjectTest, AfterDestroyEverythingFails) {
    JsonObject json;
    ASSERT_TRUE(json.Parse(kVideos));
    json.Destroy();
    // Even Parse does not bring a destroyed object back. ToText then gives empty text, where a
    // failed parse gives "null".
    EXPECT_FALSE(json.Parse(kVideos));
    EXPECT_FALSE(json.Clear());
    EXPECT_FALSE(json.SetValue("a", "b"));
    EXPECT_EQ(json.Count("videos"), 0);
    EXPECT_EQ(json.ToText(), "");
    EXPECT_EQ(json.TypeOf("videos"), kJsonNull);
}

TEST(JsonObjectTest, ClearAndChineseText) {
    JsonObject json;
    // GBK in, GBK out: the title 中文 as bytes and as an escape.
    ASSERT_TRUE(json.Parse("{\"t\":\"\xD6\xD0\xCE\xC4\",\"u\":\"\\u6587\"}"));
    EXPECT_EQ(json.GetText("t"), "\xD6\xD0\xCE\xC4");
    EXPECT_EQ(json.GetText("u"), "\xCE\xC4");
    // Clear leaves an empty object, not the null root of a failed parse.
    EXPECT_TRUE(json.Clear());
    EXPECT_EQ(json.ToText(), "{}");
}

TEST(JsonObjectTest, DeepNestingIsRefusedNotCrashed) {
    JsonObject json;
    // The brackets match, so depth alone makes this text fail. The limit lies somewhere between
    // the 500 levels accepted below and 100000.
    EXPECT_FALSE(json.Parse(std::string(100000, '[') + std::string(100000, ']')));
    EXPECT_TRUE(json.Parse(std::string(500, '[') + std::string(500, ']')));
}

}  // namespace
}  // namespace velmora
