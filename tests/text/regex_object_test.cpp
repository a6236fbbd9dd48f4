// RegexObject: the script-engine dialect over PCRE2, match and group access, Replace.
#include "text/regex_object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

struct MatchCase {
    const char* name;
    std::string pattern;
    std::string subject;
    // Every match, each as its whole text followed by its groups.
    std::vector<std::vector<std::string>> matches;
    bool caseSensitive = false;
    bool multiline = true;
    bool global = true;
};

std::vector<std::vector<std::string>> Collect(const RegexObject& regex) {
    std::vector<std::vector<std::string>> all;
    for (int i = 1; i <= regex.MatchCount(); ++i) {
        std::vector<std::string> one = {regex.MatchText(i)};
        for (int g = 1; g <= regex.GroupCount(); ++g) {
            one.push_back(regex.SubMatchText(i, g));
        }
        all.push_back(one);
    }
    return all;
}

TEST(RegexObjectTest, DialectTable) {
    const std::vector<MatchCase> cases = {
        {"optional group left out gives empty", "a(b)?c", "ac abc", {{"ac", ""}, {"abc", "b"}}},
        {"ignores case by default", "x", "X", {{"X"}}},
        {"case sensitive when asked", "x", "X x", {{"x"}}, true},
        {"dot stops at LF", "a.c", "a\nc", {}},
        {"dot crosses CR", "a.c", "a\rc", {{"a\rc"}}},
        {"any-character class crosses LF", "a[\\s|\\S]c", "a\nc", {{"a\nc"}}},
        {"any-character classes of every spelling",
         "a[\\S|\\s][\\w\\W][\\D\\d]b",
         "a\n\r\xD6\xD0"
         "b",
         {{"a\n\r\xD6\xD0"
           "b"}}},
        {"lazy quantifier",
         "<b>(.*?)</b>",
         "<b>1</b><b>2</b>",
         {{"<b>1</b>", "1"}, {"<b>2</b>", "2"}}},
        {"greedy quantifier",
         "<b>(.*)</b>",
         "<b>1</b><b>2</b>",
         {{"<b>1</b><b>2</b>", "1</b><b>2"}}},
        {"not global gives one match", "\\d", "1 2 3", {{"1"}}, false, true, false},
        {"empty matches advance one character", "x*", "axxb", {{""}, {"xx"}, {""}, {""}}},
        {"caret at every line start", "^\\w", "ab\ncd\r\nef\rgh", {{"a"}, {"c"}, {"e"}, {"g"}}},
        {"dollar before CR and LF", "\\w$", "ab\r\ncd", {{"b"}, {"d"}}},
        {"caret only at the start without multiline", "^\\w", "ab\ncd", {{"a"}}, false, false},
        {"dollar only at the very end without multiline", "b$", "ab\n", {}, false, false},
        {"space class is the six ASCII spaces",
         "\\s",
         " \t\n\v\f\r\xA1\xA1",
         {{" "}, {"\t"}, {"\n"}, {"\v"}, {"\f"}, {"\r"}}},
        {"word class is ASCII", "\\w+", "ab_1\xD6\xD0z", {{"ab_1"}, {"z"}}},
        {"charset pattern",
         "<meta.+?charset=[^\\w]?([-\\w]+)",
         "<head><META http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">",
         {{"<META http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8", "UTF-8"}}},
        {"chinese literal matches character for character",
         "\xD4\xA4\xB8\xE6(.)",
         "a\xD4\xA4\xB8\xE6\xC6\xAC",
         {{"\xD4\xA4\xB8\xE6\xC6\xAC", "\xC6\xAC"}}},
        {"dot takes a whole two-byte character",
         "a.b",
         "a\xD6\xD0"
         "b",
         {{"a\xD6\xD0"
           "b"}}},
        {"unknown letter escape is the letter", "\\Qa\\E", "QaE", {{"QaE"}}},
        {"bracket inside a class is literal", "[[:a]+", "[:a", {{"[:a"}}},
        {"empty class never matches", "a[]", "a[]", {}},
        {"negated empty class matches anything", "a[^]b", "a\nb", {{"a\nb"}}},
        {"unicode escape", "\\u4e2d", "\xD6\xD0", {{"\xD6\xD0"}}},
        {"hex escape", "\\x41", "A", {{"A"}}},
        {"back reference to an unset group matches empty", "(a)?\\1b", "b", {{"b", ""}}},
        {"escaped quote of the site patterns",
         "url\":\"(.*?)\\\"",
         "url\":\"x\\\"",
         {{"url\":\"x\\\"", "x\\"}}},
        {"required literal absent means no match",
         "\"url\":\"(.*?)\",[\\s|\\S]*?contentType\":0",
         "\"url\":\"a\",\"contentType\":1",
         {}},
        {"required literal ignores case", "AbC", "xabc", {{"abc"}}},
        {"counted quantifier is not a literal", "a{2}", "aa", {{"aa"}}},
        {"alternation at the top", "cat|dog", "dog cat", {{"dog"}, {"cat"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RegexObject regex;
        ASSERT_TRUE(regex.Execute(c.pattern, c.subject, c.caseSensitive, c.multiline, c.global));
        EXPECT_EQ(Collect(regex), c.matches);
    }
}

TEST(RegexObjectTest, InvalidPatternGivesFalseAndNoMatches) {
    for (const std::string pattern : {"a(b", "a)b", "[a", "*a", "a{2,1}"}) {
        SCOPED_TRACE(pattern);
        RegexObject regex;
        EXPECT_FALSE(regex.Execute(pattern, "ab"));
        EXPECT_EQ(regex.MatchCount(), 0);
        EXPECT_EQ(regex.GroupCount(), 0);
        EXPECT_EQ(regex.MatchText(1), "");
        EXPECT_EQ(regex.Replace("x"), "");
        EXPECT_EQ(regex.Pattern(), pattern);
    }
}

TEST(RegexObjectTest, OutOfRangeIndicesGiveEmptyText) {
    RegexObject regex;
    EXPECT_EQ(regex.MatchCount(), 0);
    EXPECT_EQ(regex.Pattern(), "");
    EXPECT_EQ(regex.SubMatchText(1, 1), "");
    ASSERT_TRUE(regex.Execute("(a)(b)", "ab ab"));
    EXPECT_EQ(regex.MatchCount(), 2);
    EXPECT_EQ(regex.GroupCount(), 2);
    const std::vector<std::pair<int, int>> outside = {{3, 1}, {0, 1}, {-1, 1}, {1, 0}, {1, 3}};
    for (const auto& [match, group] : outside) {
        SCOPED_TRACE(match * 10 + group);
        EXPECT_EQ(regex.SubMatchText(match, group), "");
    }
    EXPECT_EQ(regex.MatchText(3), "");
    EXPECT_EQ(regex.MatchText(0), "");
}

TEST(RegexObjectTest, GroupCountNeedsAMatch) {
    RegexObject regex;
    ASSERT_TRUE(regex.Execute("(a)(b)", "xyz"));
    EXPECT_EQ(regex.MatchCount(), 0);
    EXPECT_EQ(regex.GroupCount(), 0);
}

TEST(RegexObjectTest, QuoteMarkerBecomesAQuote) {
    const std::string quote = "#\xD2\xFD\xBA\xC5";
    RegexObject regex;
    ASSERT_TRUE(
        regex.Execute("id=" + quote + "(\\d+)" + quote, "x id=\"42\"", false, true, true, true));
    EXPECT_EQ(regex.SubMatchText(1, 1), "42");
    EXPECT_EQ(regex.Pattern(), "id=\"(\\d+)\"");
    ASSERT_TRUE(regex.Execute("id=" + quote, "x id=\"42\""));
    EXPECT_EQ(regex.MatchCount(), 0);
}

TEST(RegexObjectTest, ReplaceTable) {
    struct Case {
        const char* pattern;
        const char* subject;
        const char* replacement;
        const char* expected;
        bool global;
    };
    const std::vector<Case> cases = {
        {"(\\w)(\\d)", "a1 b2", "$2$1", "1a 2b", true},
        {"b", "abc", "[$&]", "a[b]c", true},
        {"b", "abc", "$$", "a$c", true},
        {"b", "abc", "$`|$'", "aa|cc", true},
        {"b", "abcb", "x", "axcx", true},
        {"b", "abcb", "x", "axcb", false},
        {"(a)", "a", "$2$0$", "$2$0$", true},
        {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)", "abcdefghij", "$10$1$11", "jaa1", true},
        {"(x)?y", "y", "[$1]", "[]", true},
        {"z", "abc", "x", "abc", true},
        {"", "ab", "-", "-a-b-", true},
        {"\xD6\xD0", "\xD6\xD0\xCE\xC4", "\xBC\xAF", "\xBC\xAF\xCE\xC4", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.replacement);
        RegexObject regex;
        ASSERT_TRUE(regex.Execute(c.pattern, c.subject, false, true, c.global));
        EXPECT_EQ(regex.Replace(c.replacement), c.expected);
    }
}

TEST(RegexObjectTest, CopySharesTheMatchesAndOutlivesNewExecutes) {
    RegexObject regex;
    ASSERT_TRUE(regex.Execute("(\\d)", "1 2"));
    RegexObject copy = regex.Copy();
    ASSERT_TRUE(regex.Execute("x", "y"));
    EXPECT_EQ(regex.MatchCount(), 0);
    EXPECT_EQ(copy.MatchCount(), 2);
    EXPECT_EQ(copy.SubMatchText(2, 1), "2");
    copy.Destroy();
    EXPECT_EQ(copy.MatchCount(), 0);
    EXPECT_EQ(copy.Pattern(), "");
}

TEST(RegexObjectTest, RunawayPatternStopsInsteadOfHanging) {
    // Nested quantifiers over a long run that finally fails backtrack exponentially.
    const std::string subject = std::string(40, 'a') + "!";
    RegexObject regex;
    EXPECT_TRUE(regex.Execute("^(a+)+$", subject));
    EXPECT_EQ(regex.MatchCount(), 0);
}

TEST(RegexObjectTest, LazyScanOverALargePageWithoutEntries) {
    // Many starts and no "contentType":0 anywhere: must finish and find nothing.
    std::string page;
    while (page.size() < (4u << 20)) {
        page += "{\"url\":\"http://v.example/1\",\"contentType\":1,\"t\":\"x\"}<div>filler</div>\n";
    }
    RegexObject regex;
    EXPECT_TRUE(
        regex.Execute("\"url\":\"(.*?)\",[\\s|\\S]*?contentType\":0(.*?)\"[\\s|\\S]*?", page));
    EXPECT_EQ(regex.MatchCount(), 0);
    page += "{\"url\":\"last\",\"contentType\":0,\"t\":\"y\"}";
    EXPECT_TRUE(
        regex.Execute("\"url\":\"(.*?)\",[\\s|\\S]*?contentType\":0(.*?)\"[\\s|\\S]*?", page));
    ASSERT_EQ(regex.MatchCount(), 1);
    EXPECT_EQ(regex.SubMatchText(1, 1), "http://v.example/1");
}

// Non-ASCII letters, class ranges and code-point escapes are where matching on whole characters
// and case folding beyond ASCII decide the result; plain ASCII patterns may run on code units.
TEST(RegexObjectTest, CaseFoldingAndEscapesBeyondAscii) {
    const std::string alpha = "\xA6\xC1";         // α
    const std::string capitalAlpha = "\xA6\xA1";  // Α
    const std::string sigma = "\xA6\xD2";         // σ
    const std::string capitalSigma = "\xA6\xB2";  // Σ
    const std::string omega = "\xA6\xD8";         // ω
    const std::vector<MatchCase> cases = {
        {"Greek letter ignores case", alpha, capitalAlpha, {{capitalAlpha}}},
        {"Greek letter with case", alpha, capitalAlpha, {}, true},
        {"class range ignores case",
         "[" + alpha + "-" + omega + "]",
         capitalSigma,
         {{capitalSigma}}},
        {"class range with case", "[" + alpha + "-" + omega + "]", capitalSigma, {}, true},
        {"code-point escape", "\\u03c3", sigma, {{sigma}}},
        {"code-point escape ignores case", "\\u03c3", capitalSigma, {{capitalSigma}}},
        {"hex escape", "\\x41", "a", {{"a"}}},
        {"ASCII letters next to Chinese", "k(.)s", "K\xD6\xD0S", {{"K\xD6\xD0S", "\xD6\xD0"}}},
        {"dot takes a whole character",
         "a.b",
         "a\xD6\xD0"
         "b",
         {{"a\xD6\xD0"
           "b"}}},
    };
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        RegexObject regex;
        ASSERT_TRUE(regex.Execute(c.pattern, c.subject, c.caseSensitive, c.multiline, c.global));
        EXPECT_EQ(Collect(regex), c.matches);
    }
}

}  // namespace
}  // namespace velmora
