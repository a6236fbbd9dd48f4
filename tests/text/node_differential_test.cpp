// Runs the site patterns and JSON texts through our RegexObject/JsonObject and through node's
// RegExp/JSON, and compares every match, group and text where the two dialects agree.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "text/encoding.h"
#include "text/json_object.h"
#include "text/regex_object.h"

namespace velmora {
namespace {

// Feeds the same inputs to node and to our own objects and reports where the answers differ. Each
// test builds its cases, dumps them as one JSON array, hands that array with a small script to a
// single node process, then walks the answers by index, so cases and answers must stay in the same
// order. Our objects take and return GBK while node reads and writes UTF-8, so inputs are
// converted on the way in and results are compared as UTF-8. Generated cases come from one seeded
// random engine shared by patterns, subjects and replacements, which makes the order of the draws
// part of what a seed means. Without node the tests skip instead of failing.
const char* const kNode = "/usr/bin/node";

// Checks that the file may be executed, not merely that it exists, because RunNode starts it by
// this exact path and does not search PATH.
bool HaveNode() {
    return access(kNode, X_OK) == 0;
}

// Runs `script` in node with `input` as its first argument file; returns node's stdout.
std::string RunNode(const std::string& script, const nlohmann::json& input) {
    const std::string dir = testing::TempDir();
    // The process id keeps test processes that share a temporary directory from overwriting each
    // other's script and input.
    const std::string base = dir + "/velmora_text_node_" + std::to_string(getpid());
    const std::string scriptPath = base + ".js";
    const std::string inputPath = base + ".json";
    // Both streams are temporaries destroyed at the end of their own statement, so the files are
    // flushed and closed before node starts. A named stream still open at popen could leave node
    // reading a cut-off file.
    std::ofstream(scriptPath) << script;
    std::ofstream(inputPath) << input.dump();
    const std::string command = std::string(kNode) + " " + scriptPath + " " + inputPath;
    std::string output;
    // If the pipe cannot be opened the output stays empty. Callers see that, or a script that died
    // before writing, as text that does not parse as an array, and they stop there with the output
    // in the message.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[65536];
        size_t n = 0;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            // Appends by count and not as a C string, since fread adds no terminator and a chunk
            // can end in the middle of a UTF-8 character.
            output.append(buffer, n);
        }
        // Waits for node to end, so the files removed next are no longer being read.
        pclose(pipe);
    }
    std::remove(scriptPath.c_str());
    std::remove(inputPath.c_str());
    return output;
}

// The defaults give node the flags "gim". A table entry that names only pattern and subject
// therefore runs global, multiline and ignoring case.
struct RegexCase {
    std::string pattern;  // UTF-8
    std::string subject;  // UTF-8
    bool caseSensitive = false;
    bool multiline = true;
    bool global = true;
};

// Snippets shaped like the pages and answers the builders read.
std::vector<RegexCase> RegexCases() {
    // Entries of type 1, 0 and 1. The pattern asks for type":"1, so the middle entry is passed
    // over and two matches remain, with 1 and 3 as their third group.
    const std::string iqiyi =
        R"({"data":{"epsodelist":[{"type":"1","vurl":"http://www.iqiyi.com/v_19rr1.html","pd":1,"name":"第1集"},)"
        R"({"type":"0","vurl":"http://www.iqiyi.com/v_trailer.html","pd":2,"x":"y"},)"
        R"({"type":"1","vurl":"http://www.iqiyi.com/v_19rr3.html","pd":3,"name":"第3集"}]}})";
    // The pattern spells out the first item's primeText, so the second item, alike but for its
    // values, must give no match.
    const std::string tencent =
        "<item><primeText>预告</primeText><type>2</type></markLabelList><payType>1</payType>"
        "<pic>http://p/1.jpg</pic><playUrl>https://v.qq.com/x/cover/a/b.html</playUrl>"
        "<episode_number>07</episode_number></item>\n"
        "<item><primeText>正片</primeText><type>1</type></markLabelList><payType>0</payType>"
        "<pic>p2</pic><playUrl>u2</playUrl><episode_number>08</episode_number></item>";
    // The tag and its href sit on different lines, once across LF and once across CR LF, so the
    // gap can be crossed by [\s|\S] but not by a dot.
    const std::string youku =
        "<div class=\"item\" tseq=\"1\" title=\"第1集\">\n  <a "
        "href=\"//v.youku.com/v_show/id_A.html\">1</a>"
        "</div>\n<div tseq=\"2\">\r\n<a class=\"x\" "
        "href=\"//v.youku.com/v_show/id_B.html\">2</a></div>";
    const std::string kan360 =
        "<a data-num=\"1\" data-daochu=\"to=qq\" href=\"http://v.qq.com/1.html\">1</a>"
        "<a data-num=\"2\" class=\"js-link\" href=\"http://v.qq.com/2.html\">2</a>";
    const std::string mango =
        R"({"list":[{"isnew":"0","clipId":"1","next_id":"3434","src_clip_id":"1","t1":"1","t2":"x","t3":"第1集","t4":"标题一","url":"/b/1/3434.html","ts":"1"},)"
        R"({"isnew":"1","next_id":"9","t3":"预告","t4":"片花","url":"/b/1/9.html","x":"1"},)"
        R"({"isnew":"0","next_id":"3435","src":"2","t3":"第2集","t4":"标题二","url":"/b/1/3435.html","ts":"2"}]})";
    // The second entry has videoType 182, so the lazy gap after its url runs on to the third
    // entry's 180001. The result is two matches, the second holding episode 2 and its url and
    // ending inside entry 3. Both engines have to extend the gap in the same way.
    const std::string letv =
        R"({"data":{"list":[{"episode":"1","title":"第1集","url":"http://www.le.com/ptv/vplay/1.html","vid":1,"videoType":180001,"x":1},)"
        R"({"episode":"2","url":"http://www.le.com/ptv/vplay/2.html","videoType":182,"x":2},)"
        R"({"episode":"3","url":"http://www.le.com/ptv/vplay/3.html","videoType":180001,"x":3}]}})";
    const std::string pptv =
        "<html><body><div>filler</div><script>var webcfg = {\"playList\":{\"data\":{\"list\":["
        R"({"title":"01","url":"http:\/\/v.pptv.com\/show\/a.html","contentType":0,"x":"y"},)"
        R"({"title":"02","url":"http:\/\/v.pptv.com\/show\/b.html","contentType":1,"x":"y"},)"
        R"({"title":"03","url":"http:\/\/v.pptv.com\/show\/c.html","contentType":0,"x":"y"}]}}};)"
        "</script></body></html>";
    // The urls keep their JSON escapes, so the captured text holds backslashes, and these must
    // come through the conversions and the comparison unchanged.
    const std::string funshion =
        R"(window.shareVideo = {"num":"1","name":"a","url":"\/vplay\/g-1.v-1\/","id":"1"},{"num":"2","name":"b","url":"\/vplay\/g-1.v-2\/","id":"2"})";
    const std::string m1905 =
        "<li class=\"a\"><a href=\"//www.1905.com/vod/play/1.shtml\"><span>01</span></a></li>"
        "<li class=\"b\"><a href=\"//www.1905.com/vod/play/2.shtml\"><span>02</span></a></li>";
    const std::string migu =
        R"({"body":{"data":{"datas":[{"x":"1","name":"第01集","duration":"1","pID":"7001","y":"2"},)"
        R"({"x":"1","name":"第02集","duration":"1","pID":"7002","y":"2"}]}}})";
    const std::string bilibili =
        R"({"episodes":[{"aid":1,"title":"1","badge":"","cid":5,"id":34001,"long_title":"a"},)"
        R"({"aid":2,"title":"2","badge":"","cid":6,"id":34002,"long_title":"b"}]})";
    // The dot does not cross LF, so in the viewport subject, where charset= stands on the next
    // line, nothing matches. With charset="> nothing matches either: the optional non-word
    // character takes the quote, and the group still needs a word character or a hyphen.
    const std::string charsetPattern = R"re(<meta.+?charset=[^\w]?([-\w]+))re";
    return {
        {R"re(type":"1(.*?),"[\s|\S]*?vurl":"(.*?)",[\s|\S]*?pd":(.*?),"[\s|\S]*?)re", iqiyi},
        {"<primeText>预告</primeText><type>(.*?)</type></markLabelList><payType>(.*?)</payType>"
         "<pic>(.*?)</pic><playUrl>(.*?)</playUrl><episode_number>(.*?)</episode_number>",
         tencent},
        {R"re(tseq="(.*?)"[\s|\S]*?href="//(.*?)"[\s|\S]*?)re", youku},
        {R"re(<a data-num="(.*?)"[\s|\S]*?" href="(.*?)">[\s|\S]*?)re", kan360},
        {R"re(isnew":"0(.*?),"[\s|\S]*?next_id":"(.*?)",[\s|\S]*?","t3":"(.*?)",)re"
         R"re([\s|\S]*?"t4":"(.*?)",[\s|\S]*?url":"(.*?)",")re",
         mango},
        {R"re(episode":"(.*?)",[\s|\S]*?"url":"(.*?)",[\s|\S]*?videoType":180001(.*?),)re"
         R"re([\s|\S]*?)re",
         letv},
        {R"re("url":"(.*?)",[\s|\S]*?contentType":0(.*?)"[\s|\S]*?)re", pptv},
        {R"re(num":"(.*?)","[\s|\S]*?"url":"(.*?)\"[\s|\S]*?)re", funshion},
        {R"re("><a href="//(.*?)"><span>(.*?)</span>[\s|\S]*?)re", m1905},
        {R"re(","name":"(.*?)","[\s|\S]*?"pID":"(.*?)","[\s|\S]*?)re", migu},
        {R"re(title":"(.*?)","[\s|\S]*?,"id":(.*?),"[\s|\S]*?)re", bilibili},
        {charsetPattern,
         "<html>\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" "
         "/>"},
        {charsetPattern, "<HEAD><META charset=\"GBK\"><title>x</title>"},
        {charsetPattern, "<meta name=\"a\"><meta charset='big5'>"},
        {charsetPattern,
         "<meta name=\"viewport\" content=\"width=device-width\">\n<p>charset=x</p>"},
        {charsetPattern, "<meta content=\"charset=\"><b>"},
        // Dialect cases on which the two engines agree.
        {"a(b)?c", "ac abc"},
        {"x", "X x"},
        {"x", "X x", true},
        {"^\\w+", "ab cd\nef gh\nij"},
        {"\\w+$", "ab cd\nef gh\nij"},
        {"^\\w+$", "ab\ncd", false, false},
        {"(\\d+)-(\\d+)?", "1-2 3- 4-5"},
        {"a*?", "aaa"},
        {"a*", "baaab"},
        {"", "中文"},
        {"[^a-z]+", "abc中文DEF123def"},
        {"(中)(文)?", "中文中"},
        {"\\bfoo\\b", "foo food foo_ (foo)"},
        {"(?:ab)+|c", "ababc abab"},
        {"(a)|(b)", "ab"},
        {"(?=a)\\w", "ba"},
        {"\\u4e2d|\\x41", "A中"},
        {"[\\s|\\S]{2}", "a\nb\tc"},
        {"\\d{2,3}", "1 12 1234 12345"},
        {"(\\w)\\1", "aabbcd"},
        {"\\/\\.\\*", "/.* x"},
        {"[\\]a]+", "]a]b"},
        {"\\s+", "a b\t\nc\fd\ve"},
        {"\\S+", "a b\t\nc"},
        {"(?!x)\\w", "xyx"},
        {"a.b", "a\nb a\tb"},
    };
}

std::string Utf8(const std::string& gbk) {
    return AnsiToUtf8(gbk);
}

// Compares a fixed table, with each match as one row: the whole text first, then its groups.
// Groups that took no part count as empty text on both sides, so this test does not tell unset
// from empty.
TEST(NodeDifferentialTest, RegexMatchesAndGroups) {
    if (!HaveNode()) {
        GTEST_SKIP() << "node is not installed at " << kNode << "; the differential test needs it";
    }
    const std::vector<RegexCase> cases = RegexCases();
    nlohmann::json input = nlohmann::json::array();
    for (const auto& c : cases) {
        // A braced list of pairs whose first parts are strings becomes a JSON object, which is why
        // the script can read c.pattern, c.subject and c.flags.
        input.push_back({{"pattern", c.pattern},
                         {"subject", c.subject},
                         {"flags", std::string(c.global ? "g" : "") + (c.caseSensitive ? "" : "i") +
                                       (c.multiline ? "m" : "")}});
    }
    // An empty match leaves lastIndex where it was, so the script moves it on by one or the loop
    // would never end. With a* over "baaab" that gives "", "aaa", "" and "". Without the g flag
    // exec starts from 0 each time, hence the break after the first match.
    const std::string script = R"(
const cases = JSON.parse(require('fs').readFileSync(process.argv[2], 'utf8'));
const out = cases.map(c => {
  const re = new RegExp(c.pattern, c.flags);
  const all = [];
  let m;
  while ((m = re.exec(c.subject)) !== null) {
    all.push(Array.from(m, g => g === undefined ? '' : g));
    if (!re.global) break;
    if (m[0] === '') re.lastIndex++;
  }
  return all;
});
process.stdout.write(JSON.stringify(out));
)";
    const std::string output = RunNode(script, input);
    // With exceptions turned off, unparsable output becomes a discarded value, which is not an
    // array, so the assertion below can still show what node wrote.
    const nlohmann::json expected = nlohmann::json::parse(output, nullptr, false);
    ASSERT_TRUE(expected.is_array()) << "node gave: " << output;
    // Guards the indexing below: expected[i] is the answer to cases[i] only when node returned one
    // entry per case.
    ASSERT_EQ(expected.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.pattern + "  over  " + c.subject.substr(0, 80));
        RegexObject regex;
        ASSERT_TRUE(regex.Execute(Utf8BytesToAnsi(c.pattern), Utf8BytesToAnsi(c.subject),
                                  c.caseSensitive, c.multiline, c.global));
        std::vector<std::vector<std::string>> ours;
        // Matches and groups are numbered from 1 here. The whole match goes into slot 0 of the
        // row, the layout Array.from(m) has in the script, so the rows compare directly. A case
        // without matches gives an empty list on both sides.
        for (int m = 1; m <= regex.MatchCount(); ++m) {
            std::vector<std::string> one = {Utf8(regex.MatchText(m))};
            for (int g = 1; g <= regex.GroupCount(); ++g) {
                one.push_back(Utf8(regex.SubMatchText(m, g)));
            }
            ours.push_back(one);
        }
        EXPECT_EQ(ours, expected[i].get<std::vector<std::vector<std::string>>>());
    }
}

// ---------------------------------------------------------------------------------------------
// Generated patterns over generated subjects, under every combination of Global, IgnoreCase and
// Multiline. VELMORA_REGEX_CASES (pattern and subject pairs, each run under the eight
// combinations) and VELMORA_REGEX_SEED widen the run by hand before a change to the translation.
//
// Where the dialect and node's RegExp mean different things, the node form of the pattern says
// what the dialect means, so that the case is still compared:
// - "." stops only at LF in the dialect; node's also stops at CR, U+2028 and U+2029: node gets
//   [^\n].
// - \s and \S are the six ASCII spaces in the dialect; node's also hold U+3000 (GBK A1A1) and
//   more: node gets [\t\n\v\f\r ] and its complement.
// - A group inside a repeated group keeps the text of the last iteration that set it in the
//   dialect; node clears it at every iteration. Where node's is unset, ours is not compared, and
//   no back reference names such a group (it would change the match itself).
// - U+2028 and U+2029 have no GBK form, so subjects cannot hold them; patterns still name them.
// - Backtracking without end: node keeps going, RegexObject's match limit ends the scan (no
//   further matches). A pattern on which node spends over 100 ms is left out of the comparison
//   and counted; the default seed has none.

// Characters of the subjects: every printable ASCII character, CR, LF and GBK characters with
// and without case partners (Greek, Cyrillic, full-width and Roman-numeral letters), the
// ideographic space and the euro sign (GBK 0x80).
const std::vector<std::string>& SubjectCharacters() {
    // Filled on the first call and reused afterwards. Each entry is one whole character as a UTF-8
    // string, so drawing entries can never cut a multi-byte character in half.
    static const std::vector<std::string> all = [] {
        std::vector<std::string> chars;
        // Covers 0x20 to 0x7E, 95 characters. The 16 added below make 111.
        for (char c = 0x20; c < 0x7F; ++c) {
            chars.emplace_back(1, c);
        }
        for (const char* s : {"\r", "\n", "文", "中", "α", "Α", "Ё", "ё", "Ａ", "ａ", "Ⅰ", "ⅰ",
                              "　", "€", "一", "龥"}) {
            chars.emplace_back(s);
        }
        return chars;
    }();
    return all;
}

// Characters the patterns name, drawn more often in subjects so that patterns find matches.
const std::vector<std::string>& FavouredCharacters() {
    // These are also among the 111 characters of the full list; this second list only raises how
    // often they are drawn.
    static const std::vector<std::string> chars = {"a",  "b",  "x", "X", "A",  "0", "2",
                                                   "9",  "{",  "}", " ", "-",  "_", "\n",
                                                   "\r", "文", "α", "Α", "Ａ", "ａ"};
    return chars;
}

// The two spellings are written in step and open the same groups in the same order, so one group
// number is good for both. Group g has its flag at inRepeat[g - 1].
struct GeneratedPattern {
    std::string ours;  // the dialect, UTF-8
    std::string node;  // what node's RegExp needs for the same meaning, UTF-8
    // Per group (from group 1): whether it sits inside a repeated group.
    std::vector<bool> inRepeat;
};

// Writes a random pattern by recursive descent: alternatives hold sequences, sequences hold terms,
// and a term may open a group that starts over one level deeper. Each piece goes to both spellings
// at once, and every group is recorded when it is opened.
class PatternGenerator {
public:
    // Keeps a reference, so the engine must outlive the generator. The caller draws subjects from
    // the same engine, so one draw added or removed anywhere changes everything generated after it
    // for a given seed.
    explicit PatternGenerator(std::mt19937& random) : m_random(random) {}

    // Clears the pattern and the list of groups that may be referenced, since numbers left from
    // the previous pattern would name groups that this one may not have.
    GeneratedPattern Make() {
        m_out = {};
        m_clean.clear();
        Alternation(0, false);
        return m_out;
    }

private:
    // Both bounds are included, so the result is 0 to n - 1, and n must be at least 1 because 0 -
    // 1 wraps around. The standard leaves the distribution's algorithm open, so a seed repeats its
    // patterns only with the same standard library.
    size_t Pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(m_random); }
    bool Chance(int percent) { return static_cast<int>(Pick(100)) < percent; }
    void Both(const std::string& text) {
        m_out.ours += text;
        m_out.node += text;
    }

    // Each alternative has at least one term. Another one follows with a chance of 25 percent at
    // the top level and 20 percent inside groups, so the length has no fixed limit but the loop
    // soon ends.
    void Alternation(int depth, bool inRepeat) {
        Sequence(depth, inRepeat);
        while (Chance(depth == 0 ? 25 : 20)) {
            Both("|");
            Sequence(depth, inRepeat);
        }
    }

    void Sequence(int depth, bool inRepeat) {
        const size_t terms = 1 + Pick(depth == 0 ? 4 : 3);
        for (size_t t = 0; t < terms; ++t) {
            Term(depth, inRepeat);
        }
    }

    // One draw from 0 to 99 picks the kind, and a kind that is not allowed here falls through to
    // the next test. At depth 3, where no more groups open, draws of 8 to 27 become back
    // references if there is a group to name, and atoms otherwise.
    void Term(int depth, bool inRepeat) {
        const size_t kind = Pick(100);
        if (kind < 2) {
            Foreign();
            return;
        }
        if (kind < 8) {
            static const char* const kAssertions[] = {"^", "$", "\\b", "\\B"};
            // Returns without a quantifier. Repeated assertions such as ^* or \b? come from the
            // list in Foreign.
            Both(kAssertions[Pick(4)]);
            return;
        }
        if (kind < 28 && depth < 3) {
            Group(depth, inRepeat);
            return;
        }
        if (kind < 36 && !m_clean.empty()) {
            // The list holds groups already closed, so a reference never points forward or into a
            // group still being written. The group may belong to another alternative and be unset
            // when the reference is tried.
            Both("\\" + std::to_string(m_clean[Pick(m_clean.size())]));
            Quantifier(false);
            return;
        }
        Atom();
        Quantifier(false);
    }

    // What other dialects have: node and the dialect both reject it, or both read the letters.
    void Foreign() {
        static const std::vector<std::string> kForeign = {
            "(?i)a",   "a++",      "a*+",     "a?+",         "a{1,2}+",   "(?>a)",    "(?#c)",
            "(?|a)",   "(?P<n>a)", "(?R)",    "(?1)",        "(?(1)a|b)", "(*FAIL)",  "(*",
            "\\A",     "\\Z",      "\\z",     "\\G",         "\\K",       "\\Qa*\\E", "\\p{L}",
            "\\P{Lu}", "\\h",      "\\R",     "\\X",         "\\N",       "\\e",      "\\a",
            "\\g1",    "\\k<n>",   "\\o{1}",  "[[:alpha:]]", "[[.a.]]",   "[[=a=]]",  "[.x.]",
            "^*",      "$+",       "\\b?",    "\\B{2}",      "a**",       "a{2}{3}",  "a???",
            "{2}",     "x{,2}",    "x{2,1}",  "\\cA",        "\\cz",      "\\c1",     "[\\c1]",
            "[\\c_]",  "\\x{41}",  "\\u{41}", "\\xg",        "\\8",       "\\9",      "\\07",
            "\\0",     "\\12",     "[\\B]",   "[\\1]",       "[\\8]",     "[\\d-z]",  "[a-\\d]",
            "[\\w-]",  "[z-a]",    "(?=a)*",  "(?!a)+",      "(?:)",      "[]",       "[^]",
            "a{",      "}",        "]",       "x{1,}?",      "\\/",       "\\-",      "(?::)"};
        // Written identically for both sides, so the test checks that node and Execute accept or
        // reject it alike, and compares matches when both accept. No entry adds a capturing group
        // to a pattern node accepts, so the recorded numbering still holds.
        Both(kForeign[Pick(kForeign.size())]);
    }

    void Group(int depth, bool inRepeat) {
        // Draws 0 to 4 capture, 5 to 7 only group, 8 is a positive lookahead and 9 a negative one.
        const size_t kind = Pick(10);
        const bool lookahead = kind >= 8;
        const bool capturing = kind < 5;
        // The quantifier is chosen first: it decides whether the groups inside are repeated.
        std::string quantifier;
        bool repeats = false;
        if (Chance(lookahead ? 20 : 45)) {
            quantifier = QuantifierText(repeats);
        }
        Both(lookahead ? (kind == 8 ? "(?=" : "(?!") : capturing ? "(" : "(?:");
        size_t number = 0;
        if (capturing) {
            // Taken before the body is written, because groups are numbered by their opening
            // parenthesis. In ((a)b) the outer group gets 1 and the inner one 2; pushing after the
            // body would swap them.
            number = m_out.inRepeat.size() + 1;
            m_out.inRepeat.push_back(inRepeat || repeats);
        }
        if (Chance(35)) {
            MayBeEmpty(inRepeat || repeats);
        } else {
            Alternation(depth + 1, inRepeat || repeats);
        }
        Both(")" + quantifier);
        // Becomes available only after the closing parenthesis, so the body cannot refer to its
        // own group. For (a(b){2}) the list ends up with 1 alone, as group 2 is repeated.
        if (capturing && !(inRepeat || repeats)) {
            m_clean.push_back(number);
        }
    }

    // A body that may match the empty text in more than one way: where the repeat around it
    // decides between an empty and a longer iteration.
    void MayBeEmpty(bool inRepeat) {
        static const std::vector<std::string> kOptional = {"?", "*", "{0,2}", "??", "*?", "{0,1}?"};
        static const std::vector<std::string> kAtoms = {"a", "x", "文", "\\d", ".", "[ab]", "\\w"};
        const size_t terms = 1 + Pick(2);
        for (size_t t = 0; t < terms; ++t) {
            // The flag covers only repeats around this body, not the quantifier added to the group
            // here. That one cannot leave the group unset after it was set, because its content is
            // a single Atom and each further pass sets it again.
            if (Chance(25)) {
                // A group inside, so that repeats nest and their groups have several copies.
                const size_t number = m_out.inRepeat.size() + 1;
                m_out.inRepeat.push_back(inRepeat);
                Both("(");
                Atom();
                Both(")" + kOptional[Pick(kOptional.size())]);
                if (!inRepeat) {
                    m_clean.push_back(number);
                }
                continue;
            }
            const std::string a = kAtoms[Pick(kAtoms.size())];
            m_out.ours += a;
            // Of these atoms only the dot means something different to node, so it alone needs a
            // second spelling.
            m_out.node += a == "." ? "[^\\n]" : a;
            Both(kOptional[Pick(kOptional.size())]);
        }
        // A bar with nothing after it adds an empty alternative, as in a?|, so the body can match
        // nothing in yet another way.
        if (Chance(30)) {
            Both("|");
        }
    }

    void Quantifier(bool) {
        if (Chance(30)) {
            bool repeats = false;
            // The repeats result is dropped because what is being repeated is an atom or a back
            // reference, with no group inside whose flag would depend on it.
            Both(QuantifierText(repeats));
        }
    }

    // Sets repeats when the quantifier lets its item run at least twice. An open upper end counts
    // as 2, which is all the test needs. So {1} and {0,1} do not repeat, while {0,} and {2} do.
    std::string QuantifierText(bool& repeats) {
        std::string q;
        const size_t kind = Pick(7);
        size_t most = 1;
        switch (kind) {
            case 0:
                q = "*";
                most = 2;
                break;
            case 1:
                q = "+";
                most = 2;
                break;
            case 2:
                q = "?";
                break;
            default: {
                const size_t least = Pick(3);
                const size_t shape = Pick(3);
                if (shape == 0) {
                    q = "{" + std::to_string(least) + "}";
                    most = least;
                } else if (shape == 1) {
                    q = "{" + std::to_string(least) + ",}";
                    most = 2;
                } else {
                    // The upper bound is the lower one plus 0 to 2, so the bounds are never out of
                    // order. A lower bound of 1 plus 2 gives {1,3}, which repeats; plus 0 gives
                    // {1,1}, which does not.
                    most = least + Pick(3);
                    q = "{" + std::to_string(least) + "," + std::to_string(most) + "}";
                }
            }
        }
        repeats = most >= 2;
        // Makes the quantifier lazy. That changes which count is tried first but not the highest
        // one, so repeats stays as set.
        if (Chance(40)) {
            q += "?";
        }
        return q;
    }

    // Writes one item that takes exactly one character: a literal for 40 draws in 100, a dot for
    // 12, an escape for 18 and a character class for the remaining 30.
    void Atom() {
        const size_t kind = Pick(100);
        if (kind < 40) {
            static const std::vector<std::string> kLiterals = {
                "a",   "b",    "x",   "X",   "A",       "0",       "2",     "9",       " ",
                "-",   "_",    "}",   "\\{", "\\}",     "\\.",     "\\*",   "\\$",     "\\^",
                "\\(", "\\\\", "文",  "中",  "α",       "Α",       "Ａ",    "ａ",      "Ⅰ",
                "Ё",   "\\n",  "\\r", "\\t", "\\u2028", "\\u2029", "\\x41", "\\u6587", "\\/"};
            Both(kLiterals[Pick(kLiterals.size())]);
            return;
        }
        if (kind < 52) {
            m_out.ours += ".";
            m_out.node += "[^\\n]";
            return;
        }
        if (kind < 70) {
            static const char* const kEscapes[] = {"\\d", "\\D", "\\w", "\\W", "\\s", "\\S"};
            const std::string e = kEscapes[Pick(6)];
            m_out.ours += e;
            m_out.node += e == "\\s"   ? "[\\t\\n\\v\\f\\r ]"
                          : e == "\\S" ? "[^\\t\\n\\v\\f\\r ]"
                                       : e;
            return;
        }
        Class();
    }

    void Class() {
        Both(Chance(25) ? "[^" : "[");
        const size_t items = 1 + Pick(3);
        // The node form of \s is a run of characters, which a hyphen beside it would make a
        // range of; the dialect's \s beside a hyphen is tested in the table instead.
        bool afterHyphen = false;
        bool afterSpaces = false;
        for (size_t i = 0; i < items; ++i) {
            static const std::vector<std::string> kItems = {
                "a",     "b-x", "A-Z", "0-9", "x",    "\\d", "\\w", "-",   "文",
                "一-龥", "α-ω", "Α",   "\\]", "{",    "}",   "\\n", "\\r", "\\u2028",
                "_",     "$",   "^",   ".",   "\\\\", "\\-", "ａ"};
            // There are 25 listed items, and the extra index 25 stands for \s, which cannot be in
            // the list because its two spellings differ.
            size_t pick = Pick(kItems.size() + 1);
            if ((pick == kItems.size() && afterHyphen) ||
                (pick < kItems.size() && kItems[pick] == "-" && afterSpaces)) {
                // Falls back to the plain "a". Without this, x, a hyphen and \s would reach node
                // as x-\t, a range running backwards, which it rejects.
                pick = 0;
            }
            // Both flags are taken from the final pick, after any replacement, so an "a" put in
            // place of a hyphen or \s clears them for the next item.
            afterHyphen = pick < kItems.size() && kItems[pick] == "-";
            afterSpaces = pick == kItems.size();
            if (pick == kItems.size()) {
                m_out.ours += "\\s";
                m_out.node += "\\t\\n\\v\\f\\r ";
            } else {
                Both(kItems[pick]);
            }
        }
        Both("]");
    }

    std::mt19937& m_random;
    GeneratedPattern m_out;
    // Groups a back reference may name: not inside a repeated group.
    std::vector<size_t> m_clean;
};

// Makes a subject of 0 to 10 characters, so empty ones occur. Half the draws use the 20 favoured
// characters, which gives "a" about 3 chances in 100 per position and "q", found only in the full
// list, about 0.5.
std::string MakeSubject(std::mt19937& random) {
    const auto& all = SubjectCharacters();
    const auto& favoured = FavouredCharacters();
    const size_t length = std::uniform_int_distribution<size_t>(0, 10)(random);
    std::string subject;
    for (size_t i = 0; i < length; ++i) {
        subject +=
            random() % 2 == 0 ? all[random() % all.size()] : favoured[random() % favoured.size()];
    }
    return subject;
}

// An unset or empty variable gives the fallback. Text that does not begin with a number reads as
// 0, which as the number of pairs means that no case is run.
size_t EnvironmentNumber(const char* name, size_t fallback) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return fallback;
    }
    return static_cast<size_t>(std::strtoull(value, nullptr, 10));
}

// Dumping as JSON quotes the text and escapes line breaks, so a reported pattern or subject stays
// on one line; backslashes appear doubled. The input must be valid UTF-8, since dump throws
// otherwise.
std::string Shown(const std::string& utf8) {
    return nlohmann::json(utf8).dump();
}

TEST(NodeDifferentialTest, GeneratedPatternsAgreeWithNode) {
    if (!HaveNode()) {
        GTEST_SKIP() << "node is not installed at " << kNode << "; the differential test needs it";
    }
    const size_t pairs = EnvironmentNumber("VELMORA_REGEX_CASES", 1500);
    const size_t seed = EnvironmentNumber("VELMORA_REGEX_SEED", 20261215);
    // The engine takes a 32-bit seed, so seeds that are equal in their low 32 bits give the same
    // run.
    std::mt19937 random(static_cast<uint32_t>(seed));
    PatternGenerator generator(random);
    struct Case {
        GeneratedPattern pattern;
        std::string subject;  // UTF-8
        bool caseSensitive;
        bool multiline;
        bool global;
        std::string replacement;
    };
    std::vector<Case> cases;
    nlohmann::json input = nlohmann::json::array();
    for (size_t n = 0; n < pairs; ++n) {
        const GeneratedPattern pattern = generator.Make();
        const std::string subject = MakeSubject(random);
        // $` places every match, $& and the groups show what it took; $$ and $0 stay as text.
        std::string replacement = "<$&|$`";
        // Groups inside a repeat are left out because their text may rightly differ between the
        // two sides. With flags false, true, false the replacement is <$&|$`|$1|$3>.
        for (size_t g = 1; g <= pattern.inRepeat.size(); ++g) {
            if (!pattern.inRepeat[g - 1]) {
                replacement += "|$" + std::to_string(g);
            }
        }
        // One pair in four also tests the literal forms: $$ gives one dollar sign and $0 stays, so
        // $$$0> comes out as $$0>.
        replacement += random() % 4 == 0 ? "$$$0>" : ">";
        // Bit 1 is case sensitive, bit 2 multiline and bit 4 global; 5 therefore gives node just
        // "g", and 0 gives "i". Pattern, subject and replacement are drawn outside this loop, so
        // the eight runs differ in nothing but flags, and 1500 pairs make 12000 cases.
        for (int flags = 0; flags < 8; ++flags) {
            Case c{pattern,          subject,          (flags & 1) != 0,
                   (flags & 2) != 0, (flags & 4) != 0, replacement};
            input.push_back({{"p", c.pattern.node},
                             {"s", c.subject},
                             {"f", std::string(c.global ? "g" : "") + (c.caseSensitive ? "" : "i") +
                                       (c.multiline ? "m" : "")},
                             {"r", c.replacement}});
            // Moved only after the input entry has copied its fields; the other way round node
            // would be sent emptied strings.
            cases.push_back(std::move(c));
        }
    }
    // Unset groups stay null here, unlike in the table test, because the comparison must tell them
    // from empty ones. The clock is in nanoseconds, so 100000000n is 100 ms. Once a pattern has
    // gone over that, later cases with the same node spelling are reported as slow without being
    // run.
    const std::string script = R"(
const cases = JSON.parse(require('fs').readFileSync(process.argv[2], 'utf8'));
const slow = new Set();
const out = cases.map(c => {
  let re;
  try { re = new RegExp(c.p, c.f); } catch (e) { return { e: String(e) }; }
  if (slow.has(c.p)) return { slow: true };
  const started = process.hrtime.bigint();
  const all = [];
  let m;
  while ((m = re.exec(c.s)) !== null) {
    all.push(Array.from(m, g => g === undefined ? null : g));
    if (!re.global) break;
    if (m[0] === '') re.lastIndex++;
  }
  if (process.hrtime.bigint() - started > 100000000n) {
    slow.add(c.p);
    return { slow: true };
  }
  re.lastIndex = 0;
  return { m: all, r: c.s.replace(re, c.r) };
});
process.stdout.write(JSON.stringify(out));
)";
    const std::string output = RunNode(script, input);
    const nlohmann::json expected = nlohmann::json::parse(output, nullptr, false);
    ASSERT_TRUE(expected.is_array()) << "node gave: " << output.substr(0, 2000);
    ASSERT_EQ(expected.size(), cases.size());

    size_t disagreements = 0;
    size_t runaway = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const nlohmann::json& want = expected[i];
        if (want.contains("slow")) {
            ++runaway;  // see the note on backtracking above
            continue;
        }
        RegexObject regex;
        const bool executed =
            regex.Execute(Utf8BytesToAnsi(c.pattern.ours), Utf8BytesToAnsi(c.subject),
                          c.caseSensitive, c.multiline, c.global);
        std::string problem;
        // Rejection is an answer too: where node's constructor throws, Execute has to return
        // false. The error text only goes into the message.
        if (want.contains("e")) {
            if (executed) {
                problem = "node rejects the pattern (" + want["e"].get<std::string>() +
                          "), Execute accepts it";
            }
        } else if (!executed) {
            problem = "Execute rejects a pattern node accepts";
        } else {
            const nlohmann::json& matches = want["m"];
            // Comes before the texts, so the loop below never asks for a match that our side did
            // not find.
            if (static_cast<size_t>(regex.MatchCount()) != matches.size()) {
                problem = "match count " + std::to_string(regex.MatchCount()) + ", node " +
                          std::to_string(matches.size());
            }
            // The problem.empty() condition also ends this loop after a group mismatch, because
            // the break in there leaves only the loop over groups.
            for (size_t m = 0; problem.empty() && m < matches.size(); ++m) {
                const nlohmann::json& one = matches[m];
                const int match = static_cast<int>(m + 1);
                if (static_cast<size_t>(regex.GroupCount()) + 1 != one.size()) {
                    problem = "group count " + std::to_string(regex.GroupCount());
                    break;
                }
                if (Utf8(regex.MatchText(match)) != one[0].get<std::string>()) {
                    problem = "match " + std::to_string(match) + " is " +
                              Shown(Utf8(regex.MatchText(match))) + ", node " + one[0].dump();
                    break;
                }
                for (size_t g = 1; g < one.size(); ++g) {
                    const std::string ours = Utf8(regex.SubMatchText(match, static_cast<int>(g)));
                    // For (?:(a)|b){2} over "ab", the first pass sets the group to "a" and the
                    // second takes "b"; node then reports null where the dialect still has "a".
                    // Any other null is compared as empty text, so a group outside a repeat must
                    // be empty on our side.
                    if (one[g].is_null() && g <= c.pattern.inRepeat.size() &&
                        c.pattern.inRepeat[g - 1]) {
                        continue;  // node clears it per iteration; the dialect keeps it
                    }
                    const std::string theirs = one[g].is_null() ? "" : one[g].get<std::string>();
                    if (ours != theirs) {
                        problem = "match " + std::to_string(match) + " group " + std::to_string(g) +
                                  " is " + Shown(ours) + ", node " + Shown(theirs);
                        break;
                    }
                }
            }
            if (problem.empty()) {
                // Reached only when all matches agree, so a difference here points at the
                // expansion of the replacement or the text kept between matches.
                const std::string replaced = Utf8(regex.Replace(Utf8BytesToAnsi(c.replacement)));
                if (replaced != want["r"].get<std::string>()) {
                    problem = "Replace gives " + Shown(replaced) + ", node " + want["r"].dump();
                }
            }
        }
        if (!problem.empty()) {
            // Reports the first 25 in full and goes on counting the rest, so a broad failure does
            // not flood the log. The check after the loop gives the total and the seed.
            if (++disagreements <= 25) {
                ADD_FAILURE() << "pattern " << Shown(c.pattern.ours) << " (node "
                              << Shown(c.pattern.node) << ") over " << Shown(c.subject)
                              << (c.caseSensitive ? "" : " IgnoreCase")
                              << (c.multiline ? " Multiline" : "") << (c.global ? " Global" : "")
                              << ": " << problem;
            }
        }
    }
    EXPECT_EQ(disagreements, 0u) << "of " << cases.size() << " cases, seed " << seed;
    if (runaway != 0) {
        std::cout << runaway << " cases not compared: node backtracked for over 100 ms\n";
    }
}

struct JsonCase {
    std::string text;  // UTF-8
    std::vector<std::string> paths;
};

std::vector<JsonCase> JsonCases() {
    // Some texts print differently from how they are written. Names that are array indexes come
    // first in ascending order, so "2" and "10" move ahead of "b" while "01" keeps its place; -0
    // prints as 0, 1e21 as 1e+21 and 9007199254740993 as 9007199254740992; the repeated "dup"
    // keeps its first place with the value 3.
    return {
        {R"({"videos":[{"pageUrl":"http://tv.sohu.com/1.shtml","name":"第1集"},{"pageUrl":"b"}],"count":2})",
         {"videos", "videos[1].pageUrl", "videos[0].name", "count", "videos[5]", "nothing.x",
          "[\"videos\"][0]", "da.videos", "data"}},
        {R"({"b":1,"a":[1.5,-0,1e21,1e-7,123456.789,0.000001,1e300,2e-308],"10":"x","2":true,"01":null})",
         {"a", "a[2]", "10", "2", "01", "a.length", "[\"10\"]", "[2]", "[\"01\"]", "a.b-c"}},
        {R"([{"id":1},{"id":2,"tags":["x","y"]}])", {"[1].tags", "[1].tags[0]", "[0].id", "[2]"}},
        {R"({"s":"quote \" backslash \\ slash \/ tab \t ctl \u0001 \u001f 中 \u4e2d"})", {"s"}},
        {R"({"dup":1,"other":2,"dup":3})", {"dup"}},
        {R"({"nested":{"deep":{"deeper":[[],{},[[1]]]}}})",
         {"nested.deep", "nested.deep.deeper[2][0]"}},
        {R"("just a string")", {"", "length"}},
        {R"(12.50)", {""}},
        {R"({"data":{"da":1}})", {"data", "data.da", "da.data.da"}},
        {R"( { "spaced" : [ 1 , 2 ] } )", {"spaced"}},
        {R"({"e":"","n":null,"f":false,"z":0})", {"e", "n", "f", "z"}},
        {R"({"big":9007199254740993,"neg":-12e-3,"exp":5E+2,"small":5e-324})",
         {"big", "neg", "exp", "small"}},
    };
}

TEST(NodeDifferentialTest, JsonTextsAndPaths) {
    if (!HaveNode()) {
        GTEST_SKIP() << "node is not installed at " << kNode << "; the differential test needs it";
    }
    const std::vector<JsonCase> cases = JsonCases();
    nlohmann::json input = nlohmann::json::array();
    for (const auto& c : cases) {
        nlohmann::json resolved = nlohmann::json::array();
        JsonObject json;
        json.Parse(Utf8BytesToAnsi(c.text));
        // Copies the path because ResolvePath rewrites its argument. Node needs the rewritten form
        // as an expression over da, while the second loop passes the original path to our own
        // calls.
        for (std::string path : c.paths) {
            json.ResolvePath(path);
            resolved.push_back(path);
        }
        input.push_back({{"text", c.text}, {"paths", resolved}});
    }
    // Each resolved path is run as JavaScript with da bound to the parsed text. A path that throws
    // counts as undefined, so it must give empty text, type 0 and count 0 on our side, as
    // videos[5] does. Plain text is expected only for strings, and a count other than 0 only for
    // arrays.
    const std::string script = R"(
const cases = JSON.parse(require('fs').readFileSync(process.argv[2], 'utf8'));
const typeCode = v => {
  if (v == null) return 0;
  switch (Object.prototype.toString.call(v)) {
    case '[object String]': return 6;
    case '[object Array]': return 5;
    case '[object Object]': return 4;
    case '[object Number]': return 2;
    case '[object Boolean]': return 1;
  }
  return -1;
};
const out = cases.map(c => {
  const da = JSON.parse(c.text);
  return {
    text: JSON.stringify(da),
    paths: c.paths.map(p => {
      let v;
      try { v = new Function('da', 'return ' + p)(da); } catch (e) { v = undefined; }
      const json = JSON.stringify(v);
      return {
        json: json === undefined ? '' : json,
        plain: typeof v === 'string' ? v : '',
        type: typeCode(v),
        count: Array.isArray(v) ? v.length : 0,
      };
    }),
  };
});
process.stdout.write(JSON.stringify(out));
)";
    const std::string output = RunNode(script, input);
    const nlohmann::json expected = nlohmann::json::parse(output, nullptr, false);
    ASSERT_TRUE(expected.is_array()) << "node gave: " << output;
    ASSERT_EQ(expected.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.text);
        JsonObject json;
        // The result is asserted here and not in the first loop, where the object serves to
        // resolve paths.
        ASSERT_TRUE(json.Parse(Utf8BytesToAnsi(c.text)));
        EXPECT_EQ(Utf8(json.ToText()), expected[i]["text"].get<std::string>());
        for (size_t p = 0; p < c.paths.size(); ++p) {
            SCOPED_TRACE(c.paths[p]);
            const auto& want = expected[i]["paths"][p];
            // With true as second argument GetText gives the value as JSON, quotes and escapes
            // included; the call below, without it, gives the bare string.
            EXPECT_EQ(Utf8(json.GetText(c.paths[p], true)), want["json"].get<std::string>());
            EXPECT_EQ(Utf8(json.GetText(c.paths[p])), want["plain"].get<std::string>());
            EXPECT_EQ(json.TypeOf(c.paths[p]), want["type"].get<int>());
            EXPECT_EQ(json.Count(c.paths[p]), want["count"].get<int>());
        }
    }
}

}  // namespace
}  // namespace velmora
