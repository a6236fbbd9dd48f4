// RegexObject: the script-engine dialect over PCRE2, match and group access, Replace.
#include "text/regex_object.h"

#include <gtest/gtest.h>

#include "text/encoding.h"

#include <string>
#include <vector>

namespace velmora {
namespace {

// Rows are aggregate-initialised in member order, so the flags are positional: a row ending in
// "true" sets caseSensitive, and reaching global means spelling out the two flags before it. New
// members belong at the end with a default, or the existing rows shift meaning.
struct MatchCase {
    const char* name;
    std::string pattern;
    // Holds raw GBK bytes when the row is run directly, and UTF-8 when it goes through
    // RunUtf8Cases, which converts it first.
    std::string subject;
    // Every match, each as its whole text followed by its groups.
    std::vector<std::vector<std::string>> matches;
    // With these defaults a short row runs ignoring case, with ^ and $ working at line breaks, and
    // finding every match.
    bool caseSensitive = false;
    bool multiline = true;
    bool global = true;
};

// Flattens the last Execute into rows shaped like MatchCase::matches. A group that took no part
// and a group that matched the empty text both come out as "", so the tables cannot tell the two
// apart. No match gives an empty outer vector.
std::vector<std::vector<std::string>> Collect(const RegexObject& regex) {
    std::vector<std::vector<std::string>> all;
    // Matches and groups are both numbered from 1, so the loops run up to and including the
    // counts.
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
    // Non-ASCII text is written as GBK bytes, two to a character. Where a hex escape is followed
    // by the letter b the literal is split, because b is a hex digit and would be read into the
    // escape. For "x*" on "axxb" the matches are "" at 0, "xx" at 1 to 3, "" at 3 before the b and
    // "" at 4, the end: an empty match moves the scan on by one character, so it neither loops nor
    // skips text.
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
        // True means the pattern was accepted, not that something matched: rows expecting {} must
        // still pass here. A failed ASSERT leaves the whole test, so later rows do not run, while
        // a failed EXPECT below lets the loop go on.
        ASSERT_TRUE(regex.Execute(c.pattern, c.subject, c.caseSensitive, c.multiline, c.global));
        EXPECT_EQ(Collect(regex), c.matches);
    }
}

TEST(RegexObjectTest, InvalidPatternGivesFalseAndNoMatches) {
    // The list holds C strings; taking each as std::string makes the comparison with Pattern()
    // below one of text rather than of pointers.
    for (const std::string pattern : {"a(b", "a)b", "[a", "*a", "a{2,1}"}) {
        SCOPED_TRACE(pattern);
        RegexObject regex;
        EXPECT_FALSE(regex.Execute(pattern, "ab"));
        EXPECT_EQ(regex.MatchCount(), 0);
        EXPECT_EQ(regex.GroupCount(), 0);
        EXPECT_EQ(regex.MatchText(1), "");
        // A rejected pattern gives "" from Replace, unlike an accepted pattern without matches,
        // which gives the subject back unchanged (the "z" on "abc" row of ReplaceTable).
        EXPECT_EQ(regex.Replace("x"), "");
        // The pattern text is kept even though it did not compile.
        EXPECT_EQ(regex.Pattern(), pattern);
    }
}

TEST(RegexObjectTest, OutOfRangeIndicesGiveEmptyText) {
    RegexObject regex;
    // Before the first Execute the accessors must already answer with zero and empty text.
    EXPECT_EQ(regex.MatchCount(), 0);
    EXPECT_EQ(regex.Pattern(), "");
    EXPECT_EQ(regex.SubMatchText(1, 1), "");
    ASSERT_TRUE(regex.Execute("(a)(b)", "ab ab"));
    EXPECT_EQ(regex.MatchCount(), 2);
    EXPECT_EQ(regex.GroupCount(), 2);
    // Pairs of match and group around the valid range of 1 to 2 for both. Group 0 is outside it
    // too: the whole match comes from MatchText, not from SubMatchText.
    const std::vector<std::pair<int, int>> outside = {{3, 1}, {0, 1}, {-1, 1}, {1, 0}, {1, 3}};
    for (const auto& [match, group] : outside) {
        // Packs both indices into one number for the failure message: {3, 1} shows as 31 and {-1,
        // 1} as -9, and the five pairs give five different numbers.
        SCOPED_TRACE(match * 10 + group);
        EXPECT_EQ(regex.SubMatchText(match, group), "");
    }
    EXPECT_EQ(regex.MatchText(3), "");
    EXPECT_EQ(regex.MatchText(0), "");
}

TEST(RegexObjectTest, GroupCountNeedsAMatch) {
    RegexObject regex;
    // The pattern has two groups, yet the count stays 0 because it is reported from matches, not
    // from the compiled pattern. Callers cannot use it to inspect a pattern that found nothing.
    ASSERT_TRUE(regex.Execute("(a)(b)", "xyz"));
    EXPECT_EQ(regex.MatchCount(), 0);
    EXPECT_EQ(regex.GroupCount(), 0);
}

TEST(RegexObjectTest, QuoteMarkerBecomesAQuote) {
    // The marker is "#" followed by four bytes, and it stands for one double quote in a pattern
    // when the last argument of Execute asks for it.
    const std::string quote = "#\xD2\xFD\xBA\xC5";
    RegexObject regex;
    ASSERT_TRUE(
        regex.Execute("id=" + quote + "(\\d+)" + quote, "x id=\"42\"", false, true, true, true));
    EXPECT_EQ(regex.SubMatchText(1, 1), "42");
    // Pattern() returns the text after the markers were exchanged, not the text passed in.
    EXPECT_EQ(regex.Pattern(), "id=\"(\\d+)\"");
    // Without the last argument the marker is ordinary pattern text. It is still a valid pattern,
    // so Execute gives true, but the subject has real quotes and nothing matches.
    ASSERT_TRUE(regex.Execute("id=" + quote, "x id=\"42\""));
    EXPECT_EQ(regex.MatchCount(), 0);
}

TEST(RegexObjectTest, ReplaceTable) {
    struct Case {
        const char* pattern;
        const char* subject;
        const char* replacement;
        const char* expected;
        // False replaces the first match only: "abcb" becomes "axcb" instead of "axcx".
        bool global;
    };
    // $& is the match, $` the text before it and $' the text after it: for b in "abc", "$`|$'"
    // gives "a|c" between the kept a and c, so "aa|cc". Two digits are taken as one group number
    // only if that group exists: with ten groups $10 is "j", while $11 is $1 followed by "1",
    // making "jaa1". A reference to no group, $0 and a lone $ at the end stay as written, but an
    // existing group that was not set gives empty text. The empty pattern matches at 0, 1 and 2 of
    // "ab", hence "-a-b-".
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
        // Replace takes only the replacement; subject, matches and the global choice come from the
        // Execute before it, so the order of the two calls matters.
        EXPECT_EQ(regex.Replace(c.replacement), c.expected);
    }
}

TEST(RegexObjectTest, CopySharesTheMatchesAndOutlivesNewExecutes) {
    RegexObject regex;
    ASSERT_TRUE(regex.Execute("(\\d)", "1 2"));
    // The copy is taken while two matches are held. The next Execute on the original must give it
    // new results without touching those the copy refers to.
    RegexObject copy = regex.Copy();
    ASSERT_TRUE(regex.Execute("x", "y"));
    EXPECT_EQ(regex.MatchCount(), 0);
    EXPECT_EQ(copy.MatchCount(), 2);
    EXPECT_EQ(copy.SubMatchText(2, 1), "2");
    // Destroy puts the copy back to the state of an object that has never run: no matches and an
    // empty pattern.
    copy.Destroy();
    EXPECT_EQ(copy.MatchCount(), 0);
    EXPECT_EQ(copy.Pattern(), "");
}

TEST(RegexObjectTest, RunawayPatternStopsInsteadOfHanging) {
    // Nested quantifiers over a long run that finally fails backtrack exponentially.
    const std::string subject = std::string(40, 'a') + "!";
    RegexObject regex;
    // Forty a's can be cut into non-empty runs in 2^39 ways, and each fails at the "!". Giving up
    // must look like finding nothing, with true and no matches, not like the false of an invalid
    // pattern.
    EXPECT_TRUE(regex.Execute("^(a+)+$", subject));
    EXPECT_EQ(regex.MatchCount(), 0);
}

TEST(RegexObjectTest, LazyScanOverALargePageWithoutEntries) {
    // Many starts and no "contentType":0 anywhere: must finish and find nothing.
    std::string page;
    // Grows the page to at least 4 MiB. A row is 70 bytes, so there are about 60,000 places where
    // the pattern can start, and from each the lazy class could run to the end of the page: the
    // cost is quadratic unless the search is cut short.
    while (page.size() < (4u << 20)) {
        page += "{\"url\":\"http://v.example/1\",\"contentType\":1,\"t\":\"x\"}<div>filler</div>\n";
    }
    RegexObject regex;
    EXPECT_TRUE(
        regex.Execute("\"url\":\"(.*?)\",[\\s|\\S]*?contentType\":0(.*?)\"[\\s|\\S]*?", page));
    EXPECT_EQ(regex.MatchCount(), 0);
    // One entry at the very end now satisfies the pattern, so a shortcut that gives up on a large
    // page would be caught here.
    page += "{\"url\":\"last\",\"contentType\":0,\"t\":\"y\"}";
    EXPECT_TRUE(
        regex.Execute("\"url\":\"(.*?)\",[\\s|\\S]*?contentType\":0(.*?)\"[\\s|\\S]*?", page));
    // A single match: it begins at the first row and its lazy class crosses the whole page to the
    // appended entry, leaving no text for a second one.
    ASSERT_EQ(regex.MatchCount(), 1);
    // The url is that of the first row, not "last", because the leftmost start wins and laziness
    // only shortens the end of a match.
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

// Cases written in UTF-8, run on their GBK form.
void RunUtf8Cases(const std::vector<MatchCase>& cases) {
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        RegexObject regex;
        // Pattern and subject are both converted, so they meet in the same encoding. An ASSERT
        // failing here leaves only this helper, and the calling test goes on with what follows the
        // call.
        ASSERT_TRUE(regex.Execute(Utf8BytesToAnsi(c.pattern), Utf8BytesToAnsi(c.subject),
                                  c.caseSensitive, c.multiline, c.global));
        std::vector<std::vector<std::string>> got;
        for (const auto& match : Collect(regex)) {
            std::vector<std::string> one;
            for (const std::string& text : match) {
                // The results go back to UTF-8 so that they compare with the expected texts as the
                // row spells them.
                one.push_back(AnsiToUtf8(text));
            }
            got.push_back(one);
        }
        EXPECT_EQ(got, c.matches);
    }
}

// The line breaks of ^ and $ are LF, CR, U+2028 and U+2029 only: written as "\x{2028}" under
// PCRE2_ALT_BSUX the class held x, braces and the digits 0, 2, 8 and 9 instead. A "\u" escape
// in the pattern takes the UTF build, an ASCII pattern the other one.
TEST(RegexObjectTest, AnchorsStopOnlyAtLineBreaks) {
    RunUtf8Cases({
        {"caret after digits", "^\\d", "2013", {{"2"}}},
        {"caret after digits, UTF build", "^\\d|\\u4e2d", "2013", {{"2"}}},
        {"caret after x", "^b", "axb", {}},
        {"caret after X under IgnoreCase", "^a", "Xa xa", {}},
        {"caret after braces", "^a", "{a}a", {}},
        {"dollar before a digit or a brace", "a$", "a0 a} a", {{"a"}}},
        {"dollar, UTF build", "a$|\\u4e2d", "a0 a} a2 a9 a8", {}},
        {"dollar with case", "x$", "x9x", {{"x"}}, true},
        {"caret after CR, LF and CR LF", "^\\w", "ab\rcd\nef\r\ngh", {{"a"}, {"c"}, {"e"}, {"g"}}},
        {"dollar before CR, UTF build", "\\w$|\\u4e2d", "ab\rcd", {{"b"}, {"d"}}},
        {"dollar without Multiline is the very end, not before a final LF",
         "a$",
         "a\n",
         {},
         false,
         false},
    });
    RegexObject regex;
    // Replacing a match of no width inserts at each anchor position and keeps all the text, so a
    // false line start after an x would show up as an extra ">".
    ASSERT_TRUE(regex.Execute("^", "x1x2"));
    EXPECT_EQ(regex.Replace(">"), ">x1x2");
    ASSERT_TRUE(regex.Execute("$", "x1\nx2"));
    EXPECT_EQ(regex.Replace("<"), "x1<\nx2<");
}

// Past its least count an iteration of a repeat that matches the empty text fails and is
// backtracked into (PCRE2 would take it and stop repeating). Captures are not cleared between
// iterations: the script engine keeps the last text a group took, unlike node.
TEST(RegexObjectTest, RepeatsFailEmptyIterationsPastTheLeastCount) {
    // For "(a{0,2})+" on "aa" the first iteration takes "aa"; a second would be empty and fails,
    // so the group keeps "aa". At the end of the subject the first iteration is within the least
    // count and may be empty, giving the second match. In "(文*?)?" the least count is 0, so the
    // empty try fails and the lazy star is pushed to take the character. With "(a?){2,3}" at the
    // a, the second iteration is required and may be empty, which leaves the group "". In
    // "(?=(a))*a" the lookahead iteration has no width, is dropped, and leaves its group unset.
    RunUtf8Cases({
        {"greedy plus", "(a{0,2})+", "aa", {{"aa", "aa"}, {"", ""}}},
        {"lazy star inside optional", "(文*?)?", "文", {{"文", "文"}, {"", ""}}},
        {"lazy optional or empty, repeated", "(?:.??|)+", "xH", {{"xH"}, {""}}},
        {"optional dot, repeated", "(.?)+", "ab", {{"ab", "b"}, {"", ""}}},
        {"least count two: the second may be empty",
         "(a?){2,3}",
         "xa",
         {{"", ""}, {"a", ""}, {"", ""}}},
        {"least count two, lazy", "x(a?){2,}?y", "xaay", {{"xaay", "a"}}},
        {"nested repeats", "((a?)+b?)+", "aab", {{"aab", "aab", "a"}, {"", "", ""}}},
        {"empty group", "()*x", "x", {{"x", ""}}},
        {"lookahead repeated", "(?=(a))*a", "a", {{"a", ""}}},
        {"repeat of a group that cannot be empty", "(a|b)+", "ab", {{"ab", "b"}}},
        {"captures kept from an earlier iteration", "(?:(a)|b)+", "ab", {{"ab", "a"}}},
        {"never entered", "(a|^){0}b", "xb", {{"b", ""}}, false, false},
    });
}

TEST(RegexObjectTest, RepeatedBackReferenceToAnUnsetGroupMatchesEmpty) {
    // In "(?:(a)|b){2,3}\\1" on "aba", three iterations use up the subject and leave no a for \1.
    // Backing off to two takes "ab" with group 1 still "a" from the first, and \1 then matches the
    // last a. A forward reference meets a group not yet set and so matches empty, letting "\\1(a)"
    // find "a".
    RunUtf8Cases({
        {"plus", "(a)?b\\1+", "b", {{"b", ""}}},
        {"counted", "(a)?b\\1{2}", "b", {{"b", ""}}},
        {"forward reference", "\\1(a)", "a", {{"a", "a"}}},
        {"set group repeated", "(a)\\1{2}", "aaa", {{"aaa", "a"}}},
        {"to a group of a repeat, the last copy set", "(?:(a)|b){2,3}\\1", "aba", {{"aba", "a"}}},
    });
}

// The script engine has no inline options, atomic, named or conditional groups, lookbehind,
// recursion, verbs or possessive quantifiers, and repeats nothing twice or an anchor at all.
TEST(RegexObjectTest, ConstructsOfOtherDialectsAreRejected) {
    // Neighbours of these that are accepted elsewhere mark the border: a single ? after a
    // quantifier makes it lazy, a lookahead may be repeated although ^, $, \b and \B may not, and
    // "{,2}" is text while "{2}" with nothing before it is an error. Cut-off patterns such as
    // "[a\\" and "(?<a" must be refused as well.
    for (const std::string pattern :
         {"(?i)a",    "a++",     "(?>a)",   "a*+",     "a?+",  "a{1,2}+", "(?#c)",     "(?|a)",
          "(?P<n>a)", "(?<n>a)", "(?<=a)b", "(?<!a)b", "(?R)", "(?1)",    "(?(1)a|b)", "(*FAIL)",
          "^*",       "$+",      "\\b?",    "\\B{2}",  "a**",  "a{2}{3}", "a???",      "{2}a",
          "a\\",      "[a",      "[a\\",    "a{2,1}",  "(?<a", "(*",      "(a",        "a)"}) {
        SCOPED_TRACE(pattern);
        RegexObject regex;
        EXPECT_FALSE(regex.Execute(pattern, "aaa(?i)b"));
        EXPECT_EQ(regex.MatchCount(), 0);
    }
}

// Escapes and classes other dialects read their own way stand for their letters here, as in
// the script engine.
TEST(RegexObjectTest, EscapesOfOtherDialectsStandForTheirLetters) {
    // "\\x" without hex digits is the letter x, so "x\\x{2}" means x and then two more; in
    // "xx{2}xxx" only the final three fit. "[[:alpha:]]" ends at its first closing bracket: the
    // class holds [, :, a, l, p and h, and a literal ] follows, so it takes "a]".
    RunUtf8Cases({
        {"anchors of other dialects", "\\A\\Z\\z\\G\\K", "AZzGK", {{"AZzGK"}}},
        {"quoting", "\\Qa*\\E", "QaaE", {{"QaaE"}}},
        {"properties", "\\p{L}", "p{L}", {{"p{L}"}}},
        {"classes of other dialects", "\\h\\R\\X\\N\\e\\a", "hRXNea", {{"hRXNea"}}},
        {"named and numbered references", "\\k<n>\\g1", "k<n>g1", {{"k<n>g1"}}},
        {"POSIX class", "[[:alpha:]]", "a]", {{"a]"}}},
        {"POSIX collating elements", "[[.a.]][=e=]", "a]=", {{"a]="}}},
        {"class beginning with a dot", "[.a.]", "a.", {{"a"}, {"."}}},
        {"\\c without a letter is a backslash", "\\c1", "\\c1", {{"\\c1"}}},
        {"braces of a hex escape", "x\\x{2}", "xx{2}xxx", {{"xxx"}}},
        {"\\u with braces", "\\u{2}", "uu", {{"uu"}}},
    });
}

// Constructs whose meaning in PCRE2 hangs on the compile options, or that PCRE2 reads apart
// from the script engine, each pinned.
TEST(RegexObjectTest, ConstructsWhoseMeaningDependsOnTheCompileOptions) {
    // Octal 101 is 65, the letter A, and with just one group \12 is octal for 10, LF. Inside a
    // class \c1 is a control character, 0x31 & 0x1F = 0x11, whereas outside one it is a backslash
    // and the text c1. After \d a hyphen is literal, and in "[\\d-A-Z]" so is the next one: the
    // class has A and Z but no range, and stops before the B in "A-ZB". "a\\b" matches before 中
    // and α because only ASCII letters, digits and _ are word characters.
    RunUtf8Cases({
        {"\\x{41} is x repeated 41 times",
         "^\\x{41}$",
         std::string(41, 'x'),
         {{std::string(41, 'x')}}},
        {"\\u2028 in a class, non-UTF build", "[\\u2028a]", "xa", {{"a"}}},
        {"dollar is not before a final LF without Multiline", "a$", "a\n", {}, false, false},
        {"dot crosses CR", "a.c", "a\rc", {{"a\rc"}}},
        {"dot stops at LF, UTF build", "a.c|\\u4e2d", "a\nc", {}},
        {"space class leaves out the ideographic space", "\\s", "\u3000 ", {{" "}}},
        {"word class is ASCII, UTF build", "\\w+|\\u4e00", "中α_1", {{"_1"}}},
        {"word boundary beside GBK letters", "a\\b", "a中 aα ab", {{"a"}, {"a"}}},
        {"Greek under IgnoreCase", "α", "Α", {{"Α"}}},
        {"full-width letters under IgnoreCase", "ａ", "Ａ", {{"Ａ"}}},
        {"Roman numerals under IgnoreCase", "ⅰ", "Ⅰ", {{"Ⅰ"}}},
        {"Greek with case", "α", "Α", {}, true},
        {"back reference under IgnoreCase beyond ASCII", "(.)\\1", "αΑ", {{"αΑ", "α"}}},
        {"negated ASCII class and a Greek letter", "[^a]", "Α", {{"Α"}}},
        {"octal escape beyond the groups", "\\101", "A", {{"A"}}},
        {"\\8 is the digit", "\\8", "8", {{"8"}}},
        {"\\12 with one group is octal LF", "(a)\\12", "a\n", {{"a\n", "a"}}},
        {"control letter", "\\cA", "\x01", {{"\x01"}}},
        {"control digit in a class", "[\\c1]", "\x11", {{"\x11"}}},
        {"backspace in a class", "[\\b]", "\b", {{"\b"}}},
        {"\\B in a class is B", "[\\B]", "B", {{"B"}}},
        {"hyphen after a class escape", "[\\d-z]+", "1-z", {{"1-z"}}},
        {"hyphen before a class escape", "[a-\\d]+", "a-1b", {{"a-1"}}},
        {"no range after a would-be range", "[\\d-A-Z]+", "A-ZB", {{"A-Z"}}},
        {"{,2} is text", "x{,2}", "x{,2}", {{"x{,2}"}}},
        {"brace without a quantifier is text", "a{b}", "a{b}", {{"a{b}"}}},
        {"empty class never matches", "a[]|b", "a b", {{"b"}}},
        {"group never entered holding a caret keeps the scan going",
         "(a|^){0}b",
         "xb",
         {{"b", ""}},
         false,
         false},
    });
    // \0 is NUL (which UTF-8 text cannot carry into the cases above).
    RegexObject regex;
    // The length is passed because building a string from a literal alone would stop at the NUL.
    // The pattern itself holds a backslash and the digit 0, not a NUL byte.
    ASSERT_TRUE(regex.Execute("a\\0", std::string("ba\0", 3)));
    EXPECT_EQ(regex.MatchText(1), std::string("a\0", 2));
}

}  // namespace
}  // namespace velmora
