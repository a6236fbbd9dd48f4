// RegexObject over PCRE2 (16-bit, UTF) with the script-engine dialect the site patterns are
// written in: "." stops only at LF, ^ and $ follow Multiline at every line break, unknown letter
// escapes stand for the letter, and a global scan steps one character past an empty match.
#include "text/regex_object.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "text/encoding.h"
#include "text/gbk_text.h"

namespace velmora {

namespace {

// "#引号" in GBK.
constexpr std::string_view kQuoteMarker = "#\xD2\xFD\xBA\xC5";

// Bounds one match attempt so that a pattern that backtracks without end stops the scan (no
// further matches) instead of hanging the caller. Legitimate site patterns stay far below.
constexpr uint32_t kMatchLimit = 50'000'000;
constexpr uint32_t kDepthLimit = 1'000'000;
constexpr uint32_t kHeapLimitKiB = 256 * 1024;
constexpr size_t kJitStackMax = 8 * 1024 * 1024;

constexpr std::u16string_view kAnyCharacterClasses[] = {u"[\\s|\\S]", u"[\\S|\\s]", u"[\\s\\S]",
                                                        u"[\\S\\s]",  u"[\\w\\W]",  u"[\\W\\w]",
                                                        u"[\\d\\D]",  u"[\\D\\d]"};

struct CodeDeleter {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
struct MatchContextDeleter {
    void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};
struct CompileContextDeleter {
    void operator()(pcre2_compile_context* context) const { pcre2_compile_context_free(context); }
};
struct JitStackDeleter {
    void operator()(pcre2_jit_stack* stack) const { pcre2_jit_stack_free(stack); }
};

pcre2_jit_stack* ThreadJitStack() {
    thread_local std::unique_ptr<pcre2_jit_stack, JitStackDeleter> stack(
        pcre2_jit_stack_create(32 * 1024, kJitStackMax, nullptr));
    return stack.get();
}

bool IsAsciiLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

char16_t AsciiLower(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? c + (u'a' - u'A') : c;
}

// A quantifier as written: "*", "+", "?", "{n}", "{n,}" or "{n,m}", each perhaps followed by "?".
struct Quantifier {
    static constexpr uint32_t kNoLimit = UINT32_MAX;
    uint32_t min = 0;
    uint32_t max = 0;
    bool lazy = false;
    size_t length = 0;
};

std::optional<Quantifier> QuantifierAt(std::u16string_view p, size_t at) {
    if (at >= p.size()) {
        return std::nullopt;
    }
    auto number = [&p](size_t& k, uint32_t& value) {
        const size_t from = k;
        uint64_t n = 0;
        for (; k < p.size() && p[k] >= u'0' && p[k] <= u'9'; ++k) {
            n = std::min<uint64_t>(n * 10 + (p[k] - u'0'), Quantifier::kNoLimit - 1);
        }
        value = static_cast<uint32_t>(n);
        return k > from;
    };
    Quantifier q;
    size_t i = at;
    switch (p[i]) {
        case u'*':
            q.max = Quantifier::kNoLimit;
            ++i;
            break;
        case u'+':
            q.min = 1;
            q.max = Quantifier::kNoLimit;
            ++i;
            break;
        case u'?':
            q.max = 1;
            ++i;
            break;
        case u'{': {
            size_t k = i + 1;
            if (!number(k, q.min)) {
                return std::nullopt;
            }
            q.max = q.min;
            if (k < p.size() && p[k] == u',') {
                ++k;
                if (!number(k, q.max)) {
                    q.max = Quantifier::kNoLimit;
                }
            }
            if (k >= p.size() || p[k] != u'}') {
                return std::nullopt;  // not a quantifier: "{" stands for itself
            }
            i = k + 1;
            break;
        }
        default:
            return std::nullopt;
    }
    if (i < p.size() && p[i] == u'?') {
        q.lazy = true;
        ++i;
    }
    q.length = i - at;
    return q;
}

bool IsHexDigit(char16_t h) {
    return (h >= u'0' && h <= u'9') || (h >= u'a' && h <= u'f') || (h >= u'A' && h <= u'F');
}

// The code unit of `count` hex digits at `at`, or nothing when they are not all there.
std::optional<char16_t> HexAt(std::u16string_view p, size_t at, size_t count) {
    if (at + count > p.size()) {
        return std::nullopt;
    }
    uint32_t value = 0;
    for (size_t k = at; k < at + count; ++k) {
        if (!IsHexDigit(p[k])) {
            return std::nullopt;
        }
        const char16_t h = p[k];
        value = value * 16 + (h <= u'9' ? h - u'0' : (h | 0x20) - u'a' + 10);
    }
    return static_cast<char16_t>(value);
}

void AppendCodeUnit(std::u16string& out, char16_t unit) {
    static constexpr char16_t kHex[] = u"0123456789abcdef";
    // "\x" takes exactly two digits and "\u" four under PCRE2_ALT_BSUX; "\x{...}" is not read.
    if (unit <= 0xFF) {
        out += u"\\x";
    } else {
        out += u"\\u";
        out += kHex[unit >> 12];
        out += kHex[(unit >> 8) & 0xF];
    }
    out += kHex[(unit >> 4) & 0xF];
    out += kHex[unit & 0xF];
}

// A legacy octal escape after "\": up to three octal digits, at most 0377. Returns the digits used.
size_t OctalAt(std::u16string_view p, size_t at, char16_t& unit) {
    size_t most = p[at] <= u'3' ? 3 : 2;
    size_t k = at;
    unit = 0;
    for (; k < p.size() && k - at < most && p[k] >= u'0' && p[k] <= u'7'; ++k) {
        unit = static_cast<char16_t>(unit * 8 + (p[k] - u'0'));
    }
    return k - at;
}

// The pattern in PCRE2 syntax, with where each of the dialect's groups went.
struct Translation {
    std::u16string pattern;
    // Per group of the dialect (index 0: the whole match), the PCRE2 groups that stand for it,
    // in the order they appear; the last one that is set holds the group's text.
    std::vector<std::vector<uint32_t>> groups;
    bool callouts = false;
};

// The script engine's line breaks, as the characters themselves: an escape such as "\x{2028}"
// would be read as "x{2028}" under PCRE2_ALT_BSUX.
constexpr std::u16string_view kLineBreakClass = u"[\n\r\u2028\u2029]";

// Rewrites the script dialect into PCRE2 syntax, or gives nothing for a pattern the script
// engine rejects. What differs: anchors (line breaks are LF, CR, U+2028 and U+2029, and $ without
// Multiline is the very end); escapes (unknown letters stand for themselves, "\1" beyond the
// groups is octal, a back reference to a group that took no part matches the empty text, also
// repeated); "[" and ranges beside class escapes inside a class; no inline options, atomic or
// named groups, lookbehind, possessive quantifiers or verbs; and repeats: past its least count
// the script engine fails an iteration that matches the empty text and backtracks into it,
// where PCRE2 takes it and stops repeating. So a repeated group that can match the empty text
// becomes its least count of plain copies followed by a loop whose iterations are hidden groups
// with a callout after them that fails an empty one. The copies have groups of their own; the
// last one set holds the dialect's group (captures are not cleared between iterations).
class PatternTranslator {
public:
    // Copies for least counts double with every repeat nested in another; past this PCRE2 would
    // not compile the result anyway (a pattern gets 64K units of compiled code).
    static constexpr size_t kMaxTranslatedLength = 1u << 20;

    PatternTranslator(std::u16string_view pattern, bool multiline)
        : m_p(pattern), m_multiline(multiline) {}

    std::optional<Translation> Run() {
        if (!Scan()) {
            return std::nullopt;
        }
        // Twice: back references need the numbers of groups that may come after them.
        for (int pass = 0; pass < 2; ++pass) {
            m_known = std::move(m_out.groups);
            m_out = Translation();
            m_out.groups.resize(m_capturing + 1);
            m_out.groups[0].push_back(0);
            m_next = 1;
            size_t i = 0;
            if (!Sequence(i, false).has_value()) {
                return std::nullopt;
            }
        }
        return std::move(m_out);
    }

private:
    struct Group {
        size_t close = 0;   // position of its ")"
        size_t number = 0;  // the dialect's group number, 0 when not capturing
        std::optional<Quantifier> quantifier;
    };

    // Finds every group's ")" and quantifier and numbers the capturing groups.
    bool Scan() {
        std::vector<size_t> open;
        bool inClass = false;
        for (size_t i = 0; i < m_p.size(); ++i) {
            const char16_t c = m_p[i];
            if (c == u'\\') {
                ++i;
            } else if (inClass) {
                inClass = c != u']';
            } else if (c == u'[') {
                inClass = true;
                if (i + 1 < m_p.size() && m_p[i + 1] == u'^') {
                    ++i;
                }
                if (i + 1 < m_p.size() && m_p[i + 1] == u']') {
                    ++i;
                    inClass = false;
                }
            } else if (c == u'(') {
                Group group;
                if (i + 1 >= m_p.size() || m_p[i + 1] != u'?') {
                    group.number = ++m_capturing;
                }
                m_groups.emplace(i, group);
                open.push_back(i);
            } else if (c == u')') {
                if (open.empty()) {
                    return false;
                }
                Group& group = m_groups[open.back()];
                group.close = i;
                group.quantifier = QuantifierAt(m_p, i + 1);
                open.pop_back();
            }
        }
        return open.empty();
    }

    static std::u16string Number(uint32_t n) {
        std::u16string text;
        do {
            text.insert(text.begin(), static_cast<char16_t>(u'0' + n % 10));
            n /= 10;
        } while (n != 0);
        return text;
    }

    // Translates from `i` to the end, or to the ")" that closes the group being translated when
    // `nested`, leaving `i` there. Returns whether what it translated may match the empty text,
    // or nothing for a pattern the script engine rejects.
    std::optional<bool> Sequence(size_t& i, bool nested) {
        enum class Last { kNothing, kAtom, kAssertion, kQuantified };
        Last last = Last::kNothing;
        bool anyEmpty = false;   // some alternative so far may match the empty text
        bool thisEmpty = true;   // the alternative being read may
        bool lastEmpty = false;  // the last atom may
        std::u16string& s = m_out.pattern;
        auto atom = [&](bool mayBeEmpty) {
            thisEmpty = thisEmpty && (last != Last::kAtom || lastEmpty);
            last = Last::kAtom;
            lastEmpty = mayBeEmpty;
        };
        auto endAtom = [&] {
            if (last == Last::kAtom) {
                thisEmpty = thisEmpty && lastEmpty;
            }
        };
        for (; i < m_p.size(); ++i) {
            if (s.size() > kMaxTranslatedLength) {
                return std::nullopt;
            }
            const char16_t c = m_p[i];
            if (c == u')') {
                if (!nested) {
                    return std::nullopt;
                }
                endAtom();
                return anyEmpty || thisEmpty;
            }
            if (c == u'\\') {
                if (i + 1 >= m_p.size()) {
                    return std::nullopt;  // "\" at the end
                }
                const char16_t e = m_p[++i];
                if (e == u'b' || e == u'B') {
                    endAtom();
                    s += c;
                    s += e;
                    last = Last::kAssertion;
                    continue;
                }
                bool mayBeEmpty = false;
                if (std::u16string_view(u"dDsSwWfnrtv").find(e) != std::u16string_view::npos) {
                    s += c;
                    s += e;
                } else if (e == u'c') {
                    if (i + 1 < m_p.size() && IsAsciiLetter(m_p[i + 1])) {
                        AppendCodeUnit(s, m_p[++i] % 32);
                    } else {
                        s += u"\\\\";  // a backslash of its own; the "c" follows as a letter
                        --i;
                    }
                } else if (e == u'x' || e == u'u') {
                    const size_t digits = e == u'x' ? 2 : 4;
                    if (const std::optional<char16_t> unit = HexAt(m_p, i + 1, digits)) {
                        AppendCodeUnit(s, *unit);
                        i += digits;
                    } else {
                        s += e;
                    }
                } else if (e >= u'1' && e <= u'9') {
                    size_t end = i;
                    uint64_t n = 0;
                    for (; end < m_p.size() && m_p[end] >= u'0' && m_p[end] <= u'9'; ++end) {
                        n = std::min<uint64_t>(n * 10 + (m_p[end] - u'0'), UINT32_MAX);
                    }
                    if (n <= m_capturing) {
                        BackReference(static_cast<size_t>(n));
                        mayBeEmpty = true;
                        i = end - 1;
                    } else if (e >= u'8') {
                        s += e;
                    } else {
                        char16_t unit = 0;
                        i += OctalAt(m_p, i, unit) - 1;
                        AppendCodeUnit(s, unit);
                    }
                } else if (e == u'0') {
                    char16_t unit = 0;
                    i += OctalAt(m_p, i, unit) - 1;
                    AppendCodeUnit(s, unit);
                } else if (IsAsciiLetter(e) || e >= 0x80) {
                    s += e;  // \A, \Q, \p, \h, \K ... stand for the letter
                } else {
                    s += c;
                    s += e;
                }
                atom(mayBeEmpty);
                continue;
            }
            switch (c) {
                case u'(': {
                    if (i + 1 < m_p.size() && m_p[i + 1] == u'*') {
                        return std::nullopt;  // nothing to repeat
                    }
                    const std::optional<bool> mayBeEmpty = GroupAt(i);
                    if (!mayBeEmpty) {
                        return std::nullopt;
                    }
                    if (m_tookQuantifier) {
                        endAtom();
                        thisEmpty = thisEmpty && *mayBeEmpty;
                        last = Last::kQuantified;
                    } else {
                        atom(*mayBeEmpty);
                    }
                    break;
                }
                case u'*':
                case u'+':
                case u'?':
                case u'{': {
                    const std::optional<Quantifier> q = QuantifierAt(m_p, i);
                    if (!q) {
                        s += u"\\{";  // a "{" that starts no quantifier is a literal
                        atom(false);
                        break;
                    }
                    if (last != Last::kAtom || q->max < q->min) {
                        return std::nullopt;  // nothing to repeat, or a quantifier after another
                    }
                    s += m_p.substr(i, q->length);
                    i += q->length - 1;
                    lastEmpty = lastEmpty || q->min == 0;
                    endAtom();
                    last = Last::kQuantified;
                    break;
                }
                case u'}':
                case u']':
                    s += u'\\';
                    s += c;
                    atom(false);
                    break;
                case u'|':
                    endAtom();
                    anyEmpty = anyEmpty || thisEmpty;
                    thisEmpty = true;
                    s += c;
                    last = Last::kNothing;
                    break;
                case u'^':
                    endAtom();
                    s += m_multiline ? u"(?:^|(?<=" + std::u16string(kLineBreakClass) + u"))"
                                     : std::u16string(u"^");
                    last = Last::kAssertion;
                    break;
                case u'$':
                    endAtom();
                    s += m_multiline ? u"(?=" + std::u16string(kLineBreakClass) + u"|\\z)"
                                     : std::u16string(u"\\z");
                    last = Last::kAssertion;
                    break;
                case u'[':
                    if (!Class(i)) {
                        return std::nullopt;
                    }
                    atom(false);
                    break;
                default:
                    s += c;
                    atom(false);
            }
        }
        if (nested) {
            return std::nullopt;
        }
        endAtom();
        return anyEmpty || thisEmpty;
    }

    // The group opening at `i`, with its quantifier when that needs the repeat's own form
    // (m_tookQuantifier); `i` is left on its ")", or on the quantifier's last character. Returns
    // whether the group may match the empty text.
    std::optional<bool> GroupAt(size_t& i) {
        m_tookQuantifier = false;
        const size_t open = i;
        std::u16string_view kind = u"(";
        if (i + 1 < m_p.size() && m_p[i + 1] == u'?') {
            const char16_t k = i + 2 < m_p.size() ? m_p[i + 2] : 0;
            if (k == u':') {
                kind = u"(?:";
            } else if (k == u'=') {
                kind = u"(?=";
            } else if (k == u'!') {
                kind = u"(?!";
            } else {
                return std::nullopt;  // inline options, named, atomic, lookbehind, ...
            }
        }
        const Group& group = m_groups.at(open);
        const bool assertion = kind == u"(?=" || kind == u"(?!";
        std::u16string& s = m_out.pattern;
        auto copy = [&]() -> std::optional<bool> {
            s += kind;
            if (group.number != 0) {
                m_out.groups[group.number].push_back(m_next++);
            }
            size_t at = open + kind.size();
            const std::optional<bool> mayBeEmpty = Sequence(at, true);
            s += u')';
            if (!mayBeEmpty) {
                return std::nullopt;
            }
            return assertion || *mayBeEmpty;
        };
        const std::optional<Quantifier>& q = group.quantifier;
        if (q && q->max == 0) {
            // Never entered. Not as "{0}": PCRE2 10.42 then takes a "^" inside for an anchor of
            // the whole pattern.
            s += u"(?:(?!)";
            const std::optional<bool> body = copy();
            s += u")?";
            if (!body) {
                return std::nullopt;
            }
            i = group.close + q->length;
            m_tookQuantifier = true;
            return true;
        }
        bool needsCheck = !m_trial && q && q->max > q->min;
        if (needsCheck) {
            // Whether the body may match the empty text, from a trial run whose output is then
            // dropped; a body that cannot needs no check.
            const size_t mark = s.size();
            const uint32_t next = m_next;
            std::vector<size_t> copies;
            for (const std::vector<uint32_t>& numbers : m_out.groups) {
                copies.push_back(numbers.size());
            }
            m_trial = true;
            size_t at = open;
            const std::optional<bool> mayBeEmpty = GroupAt(at);
            m_trial = false;
            s.resize(mark);
            m_next = next;
            for (size_t k = 0; k < copies.size(); ++k) {
                m_out.groups[k].resize(copies[k]);
            }
            if (!mayBeEmpty) {
                return std::nullopt;
            }
            needsCheck = *mayBeEmpty;
        }
        if (!needsCheck) {
            i = group.close;
            const std::optional<bool> mayBeEmpty = copy();
            m_tookQuantifier = false;  // groups inside may have set it
            return mayBeEmpty;
        }
        if (q->min > 0) {
            s += u"(?:";
            if (!copy()) {
                return std::nullopt;
            }
            s += u"){" + Number(q->min) + u"}";
        }
        const uint32_t iteration = m_next++;
        s += u"(?:(";
        if (!copy()) {
            return std::nullopt;
        }
        s += u")(?C{" + Number(iteration) + u"}))";
        if (q->max == Quantifier::kNoLimit) {
            s += u'*';
        } else {
            s += u"{0," + Number(q->max - q->min) + u"}";
        }
        if (q->lazy) {
            s += u'?';
        }
        m_out.callouts = true;
        i = group.close + q->length;
        m_tookQuantifier = true;
        return true;  // the body may match the empty text
    }

    // A back reference: the text of whichever copy of the group was set last, the empty text
    // when none was (PCRE2_MATCH_UNSET_BACKREF); in a group of its own so that a quantifier
    // after it repeats it as a whole.
    void BackReference(size_t n) {
        std::u16string& s = m_out.pattern;
        const std::vector<uint32_t> none = {0};
        const std::vector<uint32_t>& copies =
            n < m_known.size() && !m_known[n].empty() ? m_known[n] : none;
        s += u"(?:";
        for (size_t k = copies.size(); k-- > 1;) {
            s += u"(?(" + Number(copies[k]) + u")\\g{" + Number(copies[k]) + u"}|";
        }
        s += copies[0] == 0 ? u"" : u"\\g{" + Number(copies[0]) + u"}";
        s.append(copies.size() - 1, u')');
        s += u')';
    }

    // A class from its "[" at `i`; `i` is left on its "]".
    bool Class(size_t& i) {
        std::u16string& s = m_out.pattern;
        // The site patterns write "any character" as [\s|\S]; as "[^]" (any character here)
        // PCRE2 steps over it without testing a class for every character.
        for (std::u16string_view any : kAnyCharacterClasses) {
            if (m_p.substr(i, any.size()) == any) {
                s += u"[^]";
                i += any.size() - 1;
                return true;
            }
        }
        s += u'[';
        if (i + 1 < m_p.size() && m_p[i + 1] == u'^') {
            s += m_p[++i];
        }
        // "[]" never matches and "[^]" matches any character.
        if (i + 1 < m_p.size() && m_p[i + 1] == u']') {
            s += m_p[++i];
            return true;
        }
        bool afterClassEscape = false;
        // Beside \d, \s or \w a hyphen is itself, not a range, and the character on its other
        // side ends that would-be range: a hyphen after it is itself too ("[\d-A-Z]" holds no
        // B).
        bool pseudoRange = false;
        bool afterPseudoRange = false;
        for (++i; i < m_p.size(); ++i) {
            const char16_t k = m_p[i];
            if (k == u']') {
                s += k;
                return true;
            }
            if (k == u'-') {
                const bool beforeClassEscape =
                    i + 2 < m_p.size() && m_p[i + 1] == u'\\' &&
                    std::u16string_view(u"dDsSwW").find(m_p[i + 2]) != std::u16string_view::npos;
                const bool literal = afterClassEscape || beforeClassEscape || afterPseudoRange;
                s += literal ? u"\\-" : u"-";
                pseudoRange = (afterClassEscape || beforeClassEscape) && !afterPseudoRange;
                afterClassEscape = false;
                afterPseudoRange = false;
                continue;
            }
            afterPseudoRange = pseudoRange;
            pseudoRange = false;
            afterClassEscape = false;
            if (k == u'[' || k == u'.' || k == u':' || k == u'=') {
                // Escaped, "[:", "[." and "[=" open no POSIX class, nor does a class that
                // begins with ".", ":" or "=" read as one.
                s += u'\\';
                s += k;
                continue;
            }
            if (k != u'\\') {
                s += k;
                continue;
            }
            if (i + 1 >= m_p.size()) {
                return false;
            }
            const char16_t e = m_p[++i];
            if (std::u16string_view(u"dDsSwW").find(e) != std::u16string_view::npos) {
                s += k;
                s += e;
                afterClassEscape = true;
            } else if (std::u16string_view(u"fnrtv").find(e) != std::u16string_view::npos) {
                s += k;
                s += e;
            } else if (e == u'b') {
                s += u"\\x08";
            } else if (e == u'c') {
                const char16_t l = i + 1 < m_p.size() ? m_p[i + 1] : 0;
                if (IsAsciiLetter(l) || (l >= u'0' && l <= u'9') || l == u'_') {
                    AppendCodeUnit(s, l % 32);
                    ++i;
                } else {
                    s += u"\\\\";
                    --i;
                }
            } else if (e == u'x' || e == u'u') {
                const size_t digits = e == u'x' ? 2 : 4;
                if (const std::optional<char16_t> unit = HexAt(m_p, i + 1, digits)) {
                    AppendCodeUnit(s, *unit);
                    i += digits;
                } else {
                    s += e;
                }
            } else if (e >= u'0' && e <= u'7') {
                char16_t unit = 0;
                i += OctalAt(m_p, i, unit) - 1;
                AppendCodeUnit(s, unit);
            } else if (IsAsciiLetter(e) || e >= 0x80 || e == u'8' || e == u'9') {
                s += e;
            } else {
                s += k;
                s += e;
            }
        }
        return false;  // no "]"
    }

    std::u16string_view m_p;
    bool m_multiline;
    std::map<size_t, Group> m_groups;
    size_t m_capturing = 0;
    Translation m_out;
    std::vector<std::vector<uint32_t>> m_known;  // the groups' copies, from the first pass
    uint32_t m_next = 1;
    bool m_tookQuantifier = false;
    bool m_trial = false;  // only finding out whether a group may match the empty text
};

std::optional<Translation> TranslatePattern(std::u16string_view pattern, bool multiline) {
    return PatternTranslator(pattern, multiline).Run();
}

// Fails an iteration of a repeated group that matched the empty text. The callout text names
// the hidden group around the iteration.
int EmptyIterationCallout(pcre2_callout_block* block, void*) {
    uint32_t iteration = 0;
    for (PCRE2_SIZE k = 0; k < block->callout_string_length; ++k) {
        iteration = iteration * 10 + static_cast<uint32_t>(block->callout_string[k] - u'0');
    }
    const PCRE2_SIZE* ovector = block->offset_vector;
    return ovector[2 * iteration] == ovector[2 * iteration + 1] ? 1 : 0;
}

// "(?" followed by this opens a non-capturing, lookahead or lookbehind group.
bool IsPlainGroup(std::u16string_view rest) {
    return rest.starts_with(u":") || rest.starts_with(u"=") || rest.starts_with(u"!") ||
           rest.starts_with(u"<=") || rest.starts_with(u"<!");
}

// Whether the pattern matches the same without PCRE2's UTF mode, which the JIT runs faster since
// it need not step over surrogate pairs. Texts here never hold a surrogate (see Execute), so what
// is left of UTF mode is caseless matching beyond ASCII (including k and s, whose case partners
// are the Kelvin sign and the long s, and ranges that may hold them) and escapes that name a
// code point. Anything that may touch these keeps UTF mode.
bool SameWithoutUtf(std::u16string_view pattern, bool caseless) {
    auto caseMayDiffer = [caseless](char16_t c) {
        return caseless &&
               (c >= 0x80 || c == u'-' || AsciiLower(c) == u'k' || AsciiLower(c) == u's');
    };
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char16_t c = pattern[i];
        const char16_t next = i + 1 < pattern.size() ? pattern[i + 1] : 0;
        if (c == u'\\') {
            if (i + 1 >= pattern.size()) {
                break;  // a trailing backslash stands for itself
            }
            if ((next >= u'0' && next <= u'9') || next == u'x' || next == u'u') {
                return false;
            }
            ++i;
            // Classes and control characters; any other escaped character stands for itself.
            if (std::u16string_view(u"bBdDfnrsStvwW").find(next) == std::u16string_view::npos &&
                caseMayDiffer(next)) {
                return false;
            }
            continue;
        }
        // Inline options, named groups and verbs; plain, lookahead and lookbehind groups are fine.
        if (c == u'(' && (next == u'*' || (next == u'?' && !IsPlainGroup(pattern.substr(i + 2))))) {
            return false;
        }
        if (caseMayDiffer(c)) {
            return false;
        }
    }
    return true;
}

// The longest run of literal characters every match must contain, or empty. A subject without
// it cannot match, and no match can start after its last occurrence: this keeps a lazy pattern
// from rescanning the rest of a large page from every start when the page holds no entry.
// Only plain top-level characters count; under IgnoreCase only ASCII characters whose case
// partners are all ASCII (k and s also match the Kelvin sign and the long s).
std::u16string RequiredLiteral(std::u16string_view pattern, bool caseless) {
    static constexpr std::u16string_view kSpecial = u"\\^$.|?*+()[]{}";
    std::u16string best;
    std::u16string run;
    auto endRun = [&] {
        if (run.size() > best.size()) {
            best = run;
        }
        run.clear();
    };
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char16_t c = pattern[i];
        char16_t literal = 0;
        bool isLiteral = false;
        if (c == u'\\' && i + 1 < pattern.size()) {
            const char16_t next = pattern[++i];
            auto skipWhile = [&](size_t most, auto accept) {
                for (size_t n = 0; n < most && i + 1 < pattern.size() && accept(pattern[i + 1]);
                     ++n) {
                    ++i;
                }
            };
            auto isHex = [](char16_t h) {
                return (h >= u'0' && h <= u'9') || (h >= u'a' && h <= u'f') ||
                       (h >= u'A' && h <= u'F');
            };
            if (next == u'x') {
                skipWhile(2, isHex);
            } else if (next == u'u') {
                skipWhile(4, isHex);
            } else if (next == u'c') {
                skipWhile(1, IsAsciiLetter);
            } else if (next >= u'0' && next <= u'9') {
                skipWhile(pattern.size(), [](char16_t d) { return d >= u'0' && d <= u'9'; });
            } else if (next < 0x80 && !IsAsciiLetter(next)) {
                literal = next;
                isLiteral = true;
            }
        } else if (c == u'|') {
            // Depth is not tracked below, so any alternation makes the search unsafe.
            return {};
        } else if (c == u'(') {
            // Inline options such as (?i) would change how the rest compares.
            if (i + 1 < pattern.size() && pattern[i + 1] == u'?' &&
                (i + 2 >= pattern.size() ||
                 std::u16string_view(u":=!<").find(pattern[i + 2]) == std::u16string_view::npos)) {
                return {};
            }
            // Skip the whole group: its content is not necessarily required.
            int depth = 0;
            bool inClass = false;
            for (; i < pattern.size(); ++i) {
                const char16_t g = pattern[i];
                if (g == u'\\') {
                    ++i;
                } else if (inClass) {
                    inClass = g != u']';
                } else if (g == u'[') {
                    inClass = true;
                } else if (g == u'|' && depth == 1) {
                    continue;
                } else if (g == u'(') {
                    ++depth;
                } else if (g == u')' && --depth == 0) {
                    break;
                }
            }
            endRun();
            continue;
        } else if (c == u'[') {
            ++i;
            if (i < pattern.size() && pattern[i] == u'^') {
                ++i;
            }
            // "[]" and "[^]" are complete classes here; otherwise the first "]" is the end.
            if (i < pattern.size() && pattern[i] != u']') {
                for (; i < pattern.size() && pattern[i] != u']'; ++i) {
                    if (pattern[i] == u'\\') {
                        ++i;
                    }
                }
            }
            endRun();
            continue;
        } else if (c == u'{') {
            // A counted quantifier belongs to the atom before it, which was already dropped.
            size_t k = i + 1;
            while (k < pattern.size() &&
                   ((pattern[k] >= u'0' && pattern[k] <= u'9') || pattern[k] == u',')) {
                ++k;
            }
            if (k < pattern.size() && pattern[k] == u'}' && k > i + 1) {
                i = k;
            }
            endRun();
            continue;
        } else if (kSpecial.find(c) == std::u16string_view::npos) {
            literal = c;
            isLiteral = true;
        }
        if (isLiteral && caseless &&
            (literal >= 0x80 || AsciiLower(literal) == u'k' || AsciiLower(literal) == u's')) {
            isLiteral = false;
        }
        // A quantifier after the atom: optional ones drop it, others keep one copy and end the run.
        const char16_t after = i + 1 < pattern.size() ? pattern[i + 1] : 0;
        if (after == u'*' || after == u'?' || after == u'{') {
            endRun();
            continue;
        }
        if (!isLiteral) {
            endRun();
            continue;
        }
        run += literal;
        if (after == u'+') {
            endRun();
        }
    }
    endRun();
    return best;
}

// Last occurrence of `literal` in `subject`, comparing ASCII letters without case when asked.
size_t LastOccurrence(std::u16string_view subject, std::u16string_view literal, bool caseless) {
    if (!caseless) {
        return subject.rfind(literal);
    }
    if (literal.size() > subject.size()) {
        return std::u16string_view::npos;
    }
    const char16_t first = AsciiLower(literal[0]);
    for (size_t i = subject.size() - literal.size() + 1; i-- > 0;) {
        if (AsciiLower(subject[i]) != first) {
            continue;
        }
        size_t k = 1;
        while (k < literal.size() && AsciiLower(subject[i + k]) == AsciiLower(literal[k])) {
            ++k;
        }
        if (k == literal.size()) {
            return i;
        }
    }
    return std::u16string_view::npos;
}

// ---------------------------------------------------------------------------------------------
// Matching over the GBK bytes themselves, for the shape every site pattern has: literal runs
// joined by "any character" gaps ("(.*?)", "[\s|\S]*?"), with plain groups. Such a pattern
// matches at a start exactly when the decoded text matches there, as long as every literal run
// begins on a character boundary: an ASCII byte is a character of its own or the second byte of
// a pair, bytes that do not form a character decode to one character that is not ASCII, and no
// character but LF itself holds a line feed, so "." and the gaps consume the same characters
// either way. Literal runs whose first byte may be the second byte of a pair (0x40
// and up) have their position checked; a run that starts inside a character does not match
// there. The result is the same list of matches without decoding the page.

struct ByteElement {
    enum Kind : unsigned char { kLiteral, kGap, kOpen, kClose };
    Kind kind = kLiteral;
    // kLiteral: the bytes (ASCII letters in lower case when caseless) and, per byte, 0x20 where
    // the subject's byte is folded before comparing.
    std::string bytes;
    std::string fold;
    bool checkBoundary = false;
    // The two bytes the search compares first: the rarest in pages, far apart.
    size_t probe1 = 0;
    size_t probe2 = 0;
    // kGap
    bool dot = false;  // "." stops at LF; the any-character classes do not
    bool lazy = true;
    bool atLeastOne = false;
    size_t next = 0;  // the literal after the gap, or the end of the elements
    // kOpen, kClose
    size_t group = 0;
};

struct BytePattern {
    std::vector<ByteElement> elements;
    size_t groups = 0;
};

bool IsAsciiLetterByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// How common a byte is in pages: markup punctuation and Chinese text most, then digits and
// frequent letters.
int Commonness(unsigned char c) {
    if (std::string_view("\" <>=/:,").find(static_cast<char>(c)) != std::string_view::npos ||
        c >= 0x80) {
        return 4;
    }
    if ((c >= '0' && c <= '9') ||
        std::string_view("etaoinsrhl").find(static_cast<char>(c)) != std::string_view::npos) {
        return 3;
    }
    return IsAsciiLetterByte(c) ? 2 : 1;
}

void ChooseProbes(ByteElement& literal) {
    const std::string& bytes = literal.bytes;
    size_t best = 0;
    for (size_t k = 1; k < bytes.size(); ++k) {
        if (Commonness(static_cast<unsigned char>(bytes[k])) <
            Commonness(static_cast<unsigned char>(bytes[best]))) {
            best = k;
        }
    }
    size_t other = best;
    for (size_t k = 0; k < bytes.size(); ++k) {
        if (k == best) {
            continue;
        }
        const int rank = Commonness(static_cast<unsigned char>(bytes[k]));
        const int otherRank =
            other == best ? 99 : Commonness(static_cast<unsigned char>(bytes[other]));
        const auto distance = [best](size_t at) { return at > best ? at - best : best - at; };
        if (rank < otherRank || (rank == otherRank && distance(k) > distance(other))) {
            other = k;
        }
    }
    literal.probe1 = best;
    literal.probe2 = other;
}

// The pattern as byte elements, or nothing when it is not of the shape above (the decoded path
// then runs it). Under IgnoreCase, letters fold in ASCII only; a non-ASCII literal must be a CJK
// ideograph, which has no case partners.
std::optional<BytePattern> CompileBytePattern(std::string_view pattern, bool caseless) {
    static constexpr std::string_view kAnyClasses[] = {"[\\s|\\S]", "[\\S|\\s]", "[\\s\\S]",
                                                       "[\\S\\s]",  "[\\w\\W]",  "[\\W\\w]",
                                                       "[\\d\\D]",  "[\\D\\d]"};
    BytePattern out;
    std::vector<size_t> open;
    auto isQuantifier = [&](size_t at) {
        return at < pattern.size() && (pattern[at] == '*' || pattern[at] == '+' ||
                                       pattern[at] == '?' || pattern[at] == '{');
    };
    auto addLiteral = [&](std::string_view bytes, bool foldable) {
        if (out.elements.empty() || out.elements.back().kind != ByteElement::kLiteral) {
            ByteElement literal;
            literal.kind = ByteElement::kLiteral;
            out.elements.push_back(std::move(literal));
        }
        ByteElement& literal = out.elements.back();
        for (char b : bytes) {
            const bool fold =
                foldable && caseless && IsAsciiLetterByte(static_cast<unsigned char>(b));
            literal.bytes += fold ? static_cast<char>(b | 0x20) : b;
            literal.fold += fold ? '\x20' : '\0';
        }
    };
    for (size_t i = 0; i < pattern.size();) {
        const auto c = static_cast<unsigned char>(pattern[i]);
        if (c >= 0x80) {
            if (i + 1 >= pattern.size()) {
                return std::nullopt;
            }
            const std::u16string unit = AnsiToU16(pattern.substr(i, 2));
            if (unit.size() != 1 || unit[0] < 0x4E00 || unit[0] > 0x9FFF ||
                !IsTableDecodable(pattern.substr(i, 2)) || isQuantifier(i + 2)) {
                return std::nullopt;
            }
            addLiteral(pattern.substr(i, 2), false);
            i += 2;
            continue;
        }
        if (c == '\\') {
            // Only escaped punctuation: letter and digit escapes name classes, code points or
            // back references.
            if (i + 1 >= pattern.size()) {
                return std::nullopt;
            }
            const auto next = static_cast<unsigned char>(pattern[i + 1]);
            if (next < 0x21 || next > 0x7E || IsAsciiLetterByte(next) ||
                (next >= '0' && next <= '9') || isQuantifier(i + 2)) {
                return std::nullopt;
            }
            addLiteral(pattern.substr(i + 1, 1), false);
            i += 2;
            continue;
        }
        if (c == '(') {
            if (i + 1 < pattern.size() && (pattern[i + 1] == '?' || pattern[i + 1] == '*')) {
                return std::nullopt;
            }
            ByteElement element;
            element.kind = ByteElement::kOpen;
            element.group = ++out.groups;
            open.push_back(element.group);
            out.elements.push_back(std::move(element));
            ++i;
            continue;
        }
        if (c == ')') {
            if (open.empty() || isQuantifier(i + 1)) {
                return std::nullopt;
            }
            ByteElement element;
            element.kind = ByteElement::kClose;
            element.group = open.back();
            open.pop_back();
            out.elements.push_back(std::move(element));
            ++i;
            continue;
        }
        size_t atomEnd = 0;
        if (c == '.') {
            atomEnd = i + 1;
        } else if (c == '[') {
            for (std::string_view any : kAnyClasses) {
                if (pattern.substr(i, any.size()) == any) {
                    atomEnd = i + any.size();
                    break;
                }
            }
            if (atomEnd == 0) {
                return std::nullopt;
            }
        }
        if (atomEnd != 0) {
            ByteElement gap;
            gap.kind = ByteElement::kGap;
            gap.dot = c == '.';
            if (atomEnd >= pattern.size() || (pattern[atomEnd] != '*' && pattern[atomEnd] != '+')) {
                return std::nullopt;
            }
            gap.atLeastOne = pattern[atomEnd] == '+';
            i = atomEnd + 1;
            gap.lazy = i < pattern.size() && pattern[i] == '?';
            if (gap.lazy) {
                ++i;
            }
            if (isQuantifier(i)) {
                return std::nullopt;
            }
            out.elements.push_back(std::move(gap));
            continue;
        }
        if (c < 0x20 || c == 0x7F ||
            std::string_view("^$|?*+{}]").find(static_cast<char>(c)) != std::string_view::npos ||
            isQuantifier(i + 1)) {
            return std::nullopt;
        }
        addLiteral(pattern.substr(i, 1), true);
        ++i;
    }
    if (!open.empty()) {
        return std::nullopt;
    }
    // It starts with a literal, and every gap is followed by a literal or ends the pattern.
    const ByteElement* previous = nullptr;
    for (ByteElement& element : out.elements) {
        if (element.kind == ByteElement::kOpen || element.kind == ByteElement::kClose) {
            continue;
        }
        if (element.kind == ByteElement::kGap &&
            (previous == nullptr || previous->kind == ByteElement::kGap)) {
            return std::nullopt;
        }
        if (element.kind == ByteElement::kLiteral) {
            ChooseProbes(element);
            // After a literal the next one starts on a boundary anyway.
            element.checkBoundary = (previous == nullptr || previous->kind == ByteElement::kGap) &&
                                    static_cast<unsigned char>(element.bytes[0]) >= 0x40;
        }
        previous = &element;
    }
    if (previous == nullptr) {
        return std::nullopt;
    }
    for (size_t i = 0; i < out.elements.size(); ++i) {
        if (out.elements[i].kind == ByteElement::kGap) {
            size_t next = i + 1;
            while (next < out.elements.size() && out.elements[next].kind != ByteElement::kLiteral) {
                ++next;
            }
            out.elements[i].next = next;
        }
    }
    return out;
}

// Runs a BytePattern over GBK bytes. A gap that failed from some position fails
// from every later one (its choices are a subset), which keeps the scan linear where a
// backtracking matcher would retry every earlier choice.
class ByteMatcher {
public:
    ByteMatcher(const BytePattern& pattern, std::string_view subject)
        : m_pattern(pattern),
          m_data(reinterpret_cast<const unsigned char*>(subject.data())),
          m_size(subject.size()),
          m_offsets((pattern.groups + 1) * 2, kUnset),
          m_failedFrom(pattern.elements.size(), kUnset),
          m_failedTo(pattern.elements.size(), kUnset),
          m_searched(pattern.elements.size()),
          m_elements(pattern.elements.data()),
          m_count(pattern.elements.size()) {}

    static constexpr size_t kUnset = ~size_t{0};

    // Appends each match's offsets (whole match first, then every group) to `offsets`, and
    // copies the text to `copy` (room for all of it) a stretch at a time right behind the scan,
    // while those bytes are still in the cache, instead of in a pass of its own. The groups'
    // bytes also go to `groupBytes` one after another (each one's start in `groupAt`), so that
    // reading them back later walks a short string rather than the whole page.
    void Scan(bool global, std::vector<size_t>& offsets, char* copy, std::string& groupBytes,
              std::vector<size_t>& groupAt) {
        size_t first = 0;
        while (m_pattern.elements[first].kind != ByteElement::kLiteral) {
            ++first;
        }
        const ByteElement& head = m_pattern.elements[first];
        size_t copied = 0;
        auto copyTo = [&](size_t end) {
            end = std::min(end, m_size);
            if (end > copied) {
                std::memcpy(copy + copied, m_data + copied, end - copied);
                copied = end;
            }
        };
        constexpr size_t kStretch = 16 * 1024;
        size_t from = 0;
        while (from + head.bytes.size() <= m_size) {
            const size_t start = Find(head, from, m_size);
            if (start == kUnset) {
                break;
            }
            if (start >= copied + kStretch) {
                copyTo(start);
            }
            if (!Match(0, start, true)) {  // the search compared the head literal already
                from = start + 1;
                continue;
            }
            m_offsets[0] = start;
            offsets.insert(offsets.end(), m_offsets.begin(), m_offsets.end());
            for (size_t group = 1; group <= m_pattern.groups; ++group) {
                const size_t begin = m_offsets[2 * group];
                const size_t end = m_offsets[2 * group + 1];
                groupAt.push_back(groupBytes.size());
                if (begin != kUnset && end > begin) {
                    groupBytes.append(reinterpret_cast<const char*>(m_data) + begin, end - begin);
                }
            }
            if (!global) {
                break;
            }
            from = m_offsets[1];
        }
        copyTo(m_size);
    }

private:
    // Bytes in the character that starts at `at`, as the decoder reads them (the tests check this
    // against it for every pair of bytes): a lead byte 0x81-0xFE takes the next byte when that
    // is a trail byte (0x40-0xFE but 0x7F); anything else, a lead byte without a trail included,
    // is one character. So no ASCII byte is ever taken into another character but as a trail.
    size_t CharacterLength(size_t at) const {
        const unsigned char c = m_data[at];
        if (c < 0x81 || c == 0xFF || at + 1 >= m_size) {
            return 1;
        }
        const unsigned char trail = m_data[at + 1];
        return trail >= 0x40 && trail != 0x7F && trail != 0xFF ? 2 : 1;
    }

    // Whether `at` falls between two characters.
    bool OnBoundary(size_t at) {
        if (at == 0 || at >= m_size || m_data[at - 1] < 0x80) {
            return true;
        }
        // Back to the start of this run of high bytes (or to a boundary found before), then
        // forward a character at a time: 0x80 alone, any other high byte with the byte after it.
        size_t from = at - 1;
        while (from > 0 && m_data[from - 1] >= 0x80 && from != m_knownBoundary) {
            --from;
        }
        while (from < at) {
            from += CharacterLength(from);
        }
        m_knownBoundary = from;
        return from == at;
    }

    // Whether `count` bytes at `text` equal `bytes` once folded by `fold` (count 4 or 8).
    static bool SameBytes(const unsigned char* text, const char* bytes, const char* fold,
                          size_t count) {
        uint64_t t = 0;
        uint64_t f = 0;
        uint64_t b = 0;
        std::memcpy(&t, text, count);
        std::memcpy(&f, fold, count);
        std::memcpy(&b, bytes, count);
        return (t | f) == b;
    }

    // Inlined into the searches: a call per candidate costs more than the compare.
    __attribute__((always_inline)) bool LiteralAt(const ByteElement& literal, size_t at) {
        const size_t n = literal.bytes.size();
        if (at + n > m_size) {
            return false;
        }
        const unsigned char* text = m_data + at;
        const char* bytes = literal.bytes.data();
        const char* fold = literal.fold.data();
        // Eight bytes at a time; the last eight may overlap the ones before, which compares
        // some bytes twice and none not at all. Shorter literals take two overlapping halves.
        if (n >= 8) {
            for (size_t k = 0; k + 8 < n; k += 8) {
                if (!SameBytes(text + k, bytes + k, fold + k, 8)) {
                    return false;
                }
            }
            if (!SameBytes(text + n - 8, bytes + n - 8, fold + n - 8, 8)) {
                return false;
            }
        } else if (n >= 4) {
            if (!SameBytes(text, bytes, fold, 4) ||
                !SameBytes(text + n - 4, bytes + n - 4, fold + n - 4, 4)) {
                return false;
            }
        } else {
            for (size_t k = 0; k < n; ++k) {
                if (static_cast<unsigned char>(text[k] | fold[k]) !=
                    static_cast<unsigned char>(bytes[k])) {
                    return false;
                }
            }
        }
        return !literal.checkBoundary || OnBoundary(at);
    }

#if defined(__x86_64__) && defined(__GNUC__)
    // Search's loop 32 positions at a time, on processors that have AVX2. Returns the hit, or
    // kUnset with `from` moved to where the narrower loop goes on.
    __attribute__((target("avx2"))) size_t SearchWide(const ByteElement& literal, size_t& from,
                                                      size_t last) {
        const size_t first = literal.probe1;
        const size_t second = literal.probe2;
        const __m256i firstByte = _mm256_set1_epi8(literal.bytes[first]);
        const __m256i firstFold = _mm256_set1_epi8(literal.fold[first]);
        const __m256i lastByte = _mm256_set1_epi8(literal.bytes[second]);
        const __m256i lastFold = _mm256_set1_epi8(literal.fold[second]);
        const size_t reach = std::max(first, second) + 32;
        while (from <= last && from + reach <= m_size) {
            const __m256i a = _mm256_or_si256(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m_data + from + first)),
                firstFold);
            const __m256i b = _mm256_or_si256(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m_data + from + second)),
                lastFold);
            auto hits = static_cast<uint32_t>(_mm256_movemask_epi8(
                _mm256_and_si256(_mm256_cmpeq_epi8(a, firstByte), _mm256_cmpeq_epi8(b, lastByte))));
            if (last - from < 31) {
                hits &= (uint32_t{2} << (last - from)) - 1;
            }
            while (hits != 0) {
                const size_t at = from + static_cast<size_t>(__builtin_ctz(hits));
                if (LiteralAt(literal, at)) {
                    return at;
                }
                hits &= hits - 1;
            }
            from += 32;
        }
        return kUnset;
    }
#endif

    // First position in [from, last] where `literal` matches, or kUnset.
    __attribute__((always_inline)) size_t Search(const ByteElement& literal, size_t from,
                                                 size_t last) {
        const size_t n = literal.bytes.size();
        if (m_size < n) {
            return kUnset;
        }
        last = std::min(last, m_size - n);
        // Two bytes of the literal are compared 32 or 16 positions at a time.
        const size_t first = literal.probe1;
        const size_t second = literal.probe2;
#if defined(__x86_64__) && defined(__GNUC__)
        static const bool wide = __builtin_cpu_supports("avx2");
        if (wide) {
            const size_t hit = SearchWide(literal, from, last);
            if (hit != kUnset) {
                return hit;
            }
        }
#endif
#if defined(__SSE2__)
        const __m128i firstByte = _mm_set1_epi8(literal.bytes[first]);
        const __m128i firstFold = _mm_set1_epi8(literal.fold[first]);
        const __m128i lastByte = _mm_set1_epi8(literal.bytes[second]);
        const __m128i lastFold = _mm_set1_epi8(literal.fold[second]);
        // Blocks may read past `last` while they stay inside the text; hits past it are dropped.
        const size_t reach = std::max(first, second) + 16;
        while (from <= last && from + reach <= m_size) {
            const __m128i a = _mm_or_si128(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_data + from + first)),
                firstFold);
            const __m128i b = _mm_or_si128(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_data + from + second)),
                lastFold);
            auto hits = static_cast<unsigned>(_mm_movemask_epi8(
                _mm_and_si128(_mm_cmpeq_epi8(a, firstByte), _mm_cmpeq_epi8(b, lastByte))));
            if (last - from < 15) {
                hits &= (2u << (last - from)) - 1;
            }
            while (hits != 0) {
                const size_t at = from + static_cast<size_t>(__builtin_ctz(hits));
                if (LiteralAt(literal, at)) {
                    return at;
                }
                hits &= hits - 1;
            }
            from += 16;
        }
#endif
        for (; from <= last; ++from) {
            if (LiteralAt(literal, from)) {
                return from;
            }
        }
        return kUnset;
    }

    // Searches go forward far more often than back; the last answer settles any later search
    // that starts before it, so a page on one long line is not scanned again for every gap.
    size_t LineEnd(size_t from) {
        if (m_lineFrom != kUnset && from >= m_lineFrom && from <= m_lineEnd) {
            return m_lineEnd;
        }
        const void* lf = std::memchr(m_data + from, '\n', m_size - from);
        m_lineFrom = from;
        m_lineEnd =
            lf ? static_cast<size_t>(static_cast<const unsigned char*>(lf) - m_data) : m_size;
        return m_lineEnd;
    }

    // Inlined with Search into the gaps and the scan, which call them once per literal of
    // every match.
    __attribute__((always_inline)) size_t Find(const ByteElement& literal, size_t from,
                                               size_t last) {
        Searched& searched = m_searched[static_cast<size_t>(&literal - m_elements)];
        if (searched.from != kUnset && from >= searched.from) {
            if (searched.hit != kUnset && from <= searched.hit) {
                return searched.hit <= last ? searched.hit : kUnset;
            }
            if (searched.hit == kUnset && last <= searched.last) {
                return kUnset;
            }
        }
        const size_t hit = Search(literal, from, last);
        searched = {from, hit, last};
        return hit;
    }

    // `found`: the first literal from `index` on is already known to match at `at`.
    bool Match(size_t index, size_t at, bool found = false) {
        for (; index < m_count; ++index) {
            const ByteElement& element = m_elements[index];
            if (element.kind == ByteElement::kOpen) {
                m_offsets[2 * element.group] = at;
            } else if (element.kind == ByteElement::kClose) {
                m_offsets[2 * element.group + 1] = at;
            } else if (element.kind == ByteElement::kLiteral) {
                if (!found && !LiteralAt(element, at)) {
                    return false;
                }
                found = false;
                at += element.bytes.size();
            } else {
                return Gap(index, at);
            }
        }
        m_offsets[1] = at;
        return true;
    }

    bool Gap(size_t index, size_t at) {
        const ByteElement& gap = m_elements[index];
        if (m_failedFrom[index] != kUnset && at >= m_failedFrom[index] &&
            (!gap.dot || at <= m_failedTo[index])) {
            return false;
        }
        const size_t limit = gap.dot ? LineEnd(at) : m_size;
        size_t least = at;
        if (gap.atLeastOne) {
            if (at >= limit) {
                return Failed(index, at, limit);
            }
            least += CharacterLength(at);
            if (least > limit) {
                return Failed(index, at, limit);
            }
        }
        const size_t next = gap.next;
        if (next == m_count) {
            return Match(index + 1, gap.lazy ? least : limit);
        }
        const ByteElement& literal = m_elements[next];
        if (gap.lazy) {
            for (size_t to = Find(literal, least, limit); to != kUnset;
                 to = to < limit ? Find(literal, to + 1, limit) : kUnset) {
                if (Match(index + 1, to, true)) {
                    return true;
                }
            }
        } else {
            for (size_t to = limit + 1; to-- > least;) {
                if (LiteralAt(literal, to) && Match(index + 1, to, true)) {
                    return true;
                }
            }
        }
        return Failed(index, at, limit);
    }

    bool Failed(size_t index, size_t at, size_t limit) {
        if (m_failedFrom[index] == kUnset || m_elements[index].dot || at < m_failedFrom[index]) {
            m_failedFrom[index] = at;
            m_failedTo[index] = limit;
        }
        return false;
    }

    const BytePattern& m_pattern;
    const unsigned char* m_data;
    size_t m_size;
    std::vector<size_t> m_offsets;
    std::vector<size_t> m_failedFrom;
    std::vector<size_t> m_failedTo;
    size_t m_knownBoundary = 0;
    size_t m_lineFrom = kUnset;
    size_t m_lineEnd = 0;
    // Per literal: the last search's range and its first hit (kUnset: none in the range).
    struct Searched {
        size_t from = kUnset;
        size_t hit = kUnset;
        size_t last = 0;
    };
    std::vector<Searched> m_searched;
    // m_pattern's elements, read per element of every match attempt.
    const ByteElement* m_elements;
    size_t m_count;
};

}  // namespace

namespace {

// The byte subject of the last State to go, kept for the next Execute on this thread: copying a
// page into fresh memory costs the kernel's zeroing of every page first.
constexpr size_t kSpareLimit = 16u << 20;
struct ByteBuffer {
    std::unique_ptr<char[]> data;
    size_t capacity = 0;
};
thread_local ByteBuffer t_spareBytes;

// The match lists of the last State to go, kept for the next Execute on this thread with their
// capacity: growing them afresh per page copies them at every doubling and faults in new memory.
struct MatchLists {
    std::vector<size_t> offsets;
    std::string groupBytes;
    std::vector<size_t> groupAt;
};
thread_local MatchLists t_spareLists;

}  // namespace

namespace {

// Whether every high byte of a piece is 0x80 or a lead byte with its trail, so that the
// table decodes the piece (every such pair is mapped; the tests check it).
bool WholePairs(std::string_view piece) {
    // Most group texts are ASCII throughout, which eight bytes at a time tells soonest.
    size_t ascii = 0;
    for (; ascii + 8 <= piece.size(); ascii += 8) {
        uint64_t word = 0;
        std::memcpy(&word, piece.data() + ascii, 8);
        if ((word & 0x8080808080808080u) != 0) {
            break;
        }
    }
    for (size_t i = ascii; i < piece.size(); ++i) {
        const auto c = static_cast<unsigned char>(piece[i]);
        if (c < 0x80 || c == 0x80) {
            continue;
        }
        if (c == 0xFF || i + 1 >= piece.size()) {
            return false;
        }
        const auto trail = static_cast<unsigned char>(piece[++i]);
        if (trail < 0x40 || trail == 0x7F || trail == 0xFF) {
            return false;
        }
    }
    return true;
}

}  // namespace

struct RegexObject::State {
    ~State() {
        if (byteBuffer.capacity > t_spareBytes.capacity && byteBuffer.capacity <= kSpareLimit) {
            t_spareBytes = std::move(byteBuffer);
        }
        if (byteOffsets && offsets.capacity() > t_spareLists.offsets.capacity() &&
            offsets.capacity() * sizeof(size_t) + groupBytes.capacity() +
                    groupAt.capacity() * sizeof(size_t) <=
                kSpareLimit) {
            offsets.clear();
            groupBytes.clear();
            groupAt.clear();
            t_spareLists = {std::move(offsets), std::move(groupBytes), std::move(groupAt)};
        }
    }
    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    std::string pattern;
    bool compiled = false;
    // The UTF-16 form of the subject, decoded once; matches refer to it by offset. When the
    // byte matcher ran, `bytes` holds the subject instead and offsets count its bytes.
    std::unique_ptr<char16_t[]> subjectUnits;
    std::u16string_view subject;
    ByteBuffer byteBuffer;
    std::string_view bytes;
    bool byteOffsets = false;
    // TableDecodingRoundTrips(), asked once per page rather than once per group text.
    bool tableRoundTrips = false;
    std::string groupBytes;
    std::vector<size_t> groupAt;
    size_t groups = 0;
    // Per match: start and end of the whole match and of every group, in code units of
    // `subject`; PCRE2_UNSET for a group that took no part.
    std::vector<PCRE2_SIZE> offsets;

    // Set once the scan is done: a division per group text adds up over thousands of them.
    size_t matches = 0;
    size_t MatchCount() const { return matches; }
    const PCRE2_SIZE* Match(size_t index) const {
        return offsets.data() + index * (groups + 1) * 2;
    }
    size_t Length() const { return byteOffsets ? bytes.size() : subject.size(); }
    // The subject from `from` to `to`, as UTF-16 and as GBK. Byte offsets always fall between
    // characters, and a table-decodable text decodes the same in pieces as in one go.
    std::u16string Units(size_t from, size_t to) const {
        if (byteOffsets) {
            return AnsiToU16(std::string_view(bytes).substr(from, to - from));
        }
        return std::u16string(subject.substr(from, to - from));
    }
    std::string Text(size_t from, size_t to) const {
        if (byteOffsets) {
            return PieceText(std::string_view(bytes).substr(from, to - from));
        }
        return U16ToAnsi(subject.substr(from, to - from));
    }
    // Text of group `group` (1 and up) of match `match` (from 0), whose offsets are from, to.
    std::string GroupText(size_t match, size_t group, size_t from, size_t to) const {
        if (byteOffsets) {
            const size_t at = groupAt[match * groups + group - 1];
            return PieceText(std::string_view(groupBytes).substr(at, to - from));
        }
        return Text(from, to);
    }
    // Inlined into the group text readers, which run once per group of every match; the
    // decoding round trip stays out of line.
    __attribute__((always_inline)) std::string PieceText(std::string_view piece) const {
        if (tableRoundTrips && WholePairs(piece)) {
            return std::string(piece);
        }
        return Reencoded(piece);
    }
    __attribute__((noinline)) static std::string Reencoded(std::string_view piece) {
        return U16ToAnsi(AnsiToU16(piece));
    }
};

RegexObject::RegexObject() = default;
RegexObject::~RegexObject() = default;
RegexObject::RegexObject(const RegexObject& other) = default;
RegexObject& RegexObject::operator=(const RegexObject& other) = default;

void RegexObject::Destroy() {
    m_state.reset();
}

bool RegexObject::Execute(std::string_view pattern, std::string_view subject, bool caseSensitive,
                          bool multiline, bool global, bool quoteMarker) {
    std::string translated =
        quoteMarker ? ReplaceAll(pattern, kQuoteMarker, "\"") : std::string(pattern);
    if (const std::optional<BytePattern> bytePattern =
            CompileBytePattern(translated, !caseSensitive)) {
        auto state = std::make_shared<State>();
        ByteBuffer& buffer = state->byteBuffer;
        if (t_spareBytes.capacity >= subject.size()) {
            buffer = std::move(t_spareBytes);
            t_spareBytes = ByteBuffer();
        } else {
            buffer.capacity = std::max<size_t>(subject.size(), 1);
            buffer.data.reset(new char[buffer.capacity]);
        }
        state->pattern = std::move(translated);
        state->bytes = std::string_view(buffer.data.get(), subject.size());
        state->byteOffsets = true;
        state->tableRoundTrips = TableDecodingRoundTrips();
        state->groups = bytePattern->groups;
        state->compiled = true;
        state->offsets = std::move(t_spareLists.offsets);
        state->groupBytes = std::move(t_spareLists.groupBytes);
        state->groupAt = std::move(t_spareLists.groupAt);
        t_spareLists = MatchLists();
        // The matcher reads the caller's text; the state keeps the copy it makes on the way.
        ByteMatcher(*bytePattern, subject)
            .Scan(global, state->offsets, buffer.data.get(), state->groupBytes, state->groupAt);
        state->matches = state->offsets.size() / ((state->groups + 1) * 2);
        m_state = std::move(state);
        return true;
    }
    return ExecuteDecoded(translated, subject, caseSensitive, multiline, global, false);
}

bool RegexObject::ExecuteDecoded(std::string_view pattern, std::string_view subject,
                                 bool caseSensitive, bool multiline, bool global,
                                 bool quoteMarker) {
    auto state = std::make_shared<State>();
    state->pattern = quoteMarker ? ReplaceAll(pattern, kQuoteMarker, "\"") : std::string(pattern);
    // The decode allocates the buffer, so it runs before the view takes the buffer's address.
    const size_t units = AnsiToU16(subject, state->subjectUnits);
    state->subject = std::u16string_view(state->subjectUnits.get(), units);
    m_state = state;

    const std::u16string jsPattern = AnsiToU16(state->pattern);
    const std::optional<Translation> translation = TranslatePattern(jsPattern, multiline);
    if (!translation) {
        return false;
    }
    const std::u16string& translated = translation->pattern;

    std::unique_ptr<pcre2_compile_context, CompileContextDeleter> compileContext(
        pcre2_compile_context_create(nullptr));
    if (!compileContext) {
        return false;
    }
    pcre2_set_newline(compileContext.get(), PCRE2_NEWLINE_LF);
    uint32_t options = PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS | PCRE2_MATCH_UNSET_BACKREF;
    if (!SameWithoutUtf(jsPattern, !caseSensitive)) {
        options |= PCRE2_UTF | PCRE2_NO_UTF_CHECK;
    }
    if (!caseSensitive) {
        options |= PCRE2_CASELESS;
    }
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    std::unique_ptr<pcre2_code, CodeDeleter> code(
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()), translated.size(), options,
                      &errorCode, &errorOffset, compileContext.get()));
    if (!code) {
        return false;
    }
    const bool jit = pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE) == 0;
    state->groups = translation->groups.size() - 1;
    state->compiled = true;

    std::unique_ptr<pcre2_match_data, MatchDataDeleter> matchData(
        pcre2_match_data_create_from_pattern(code.get(), nullptr));
    std::unique_ptr<pcre2_match_context, MatchContextDeleter> matchContext(
        pcre2_match_context_create(nullptr));
    if (!matchData || !matchContext) {
        return true;  // compiled, but no room to match: an empty collection
    }
    pcre2_set_match_limit(matchContext.get(), kMatchLimit);
    pcre2_set_depth_limit(matchContext.get(), kDepthLimit);
    pcre2_set_heap_limit(matchContext.get(), kHeapLimitKiB);
    if (jit) {
        pcre2_jit_stack_assign(matchContext.get(), nullptr, ThreadJitStack());
    }
    if (translation->callouts) {
        pcre2_set_callout(matchContext.get(), EmptyIterationCallout, nullptr);
    }

    const std::u16string_view text = state->subject;
    const auto* data = reinterpret_cast<PCRE2_SPTR>(text.data());
    const size_t length = text.size();
    size_t lastStart = length;
    const std::u16string literal = RequiredLiteral(jsPattern, !caseSensitive);
    if (!literal.empty()) {
        const size_t last = LastOccurrence(text, literal, !caseSensitive);
        if (last == std::u16string_view::npos) {
            return true;
        }
        lastStart = last;
    }

    const size_t stride = (state->groups + 1) * 2;
    // The subject comes from the code page 936 decoder, which yields only characters of the
    // Basic Multilingual Plane and never a surrogate, so it is valid UTF-16 by construction;
    // checking it at every start would rescan the whole page each time.
    const uint32_t matchOptions = PCRE2_NO_UTF_CHECK;
    size_t start = 0;
    while (start <= lastStart) {
        const int rc = pcre2_match(code.get(), data, length, start, matchOptions, matchData.get(),
                                   matchContext.get());
        if (rc < 0) {
            break;  // no match, or a limit ended a runaway attempt
        }
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(matchData.get());
        const size_t pairs = pcre2_get_ovector_count(matchData.get());
        const size_t base = state->offsets.size();
        state->offsets.resize(base + stride, PCRE2_UNSET);
        ++state->matches;
        // Pairs past the highest group that matched are left unset by PCRE2 only up to rc.
        for (size_t k = 0; k <= state->groups; ++k) {
            const std::vector<uint32_t>& copies = translation->groups[k];
            for (size_t c = copies.size(); c-- > 0;) {
                const size_t at = copies[c];
                if (at < pairs && at < static_cast<size_t>(rc) && ovector[2 * at] != PCRE2_UNSET) {
                    state->offsets[base + 2 * k] = ovector[2 * at];
                    state->offsets[base + 2 * k + 1] = ovector[2 * at + 1];
                    break;
                }
            }
        }
        if (!global) {
            break;
        }
        const size_t matchStart = ovector[0];
        const size_t matchEnd = ovector[1];
        if (matchEnd > matchStart) {
            start = matchEnd;
        } else {
            // Step over a whole character so the next attempt never starts inside a pair.
            start = matchEnd + 1;
            if (matchEnd < length && text[matchEnd] >= 0xD800 && text[matchEnd] <= 0xDBFF &&
                matchEnd + 1 < length) {
                ++start;
            }
        }
    }
    return true;
}

std::string RegexObject::Pattern() const {
    return m_state ? m_state->pattern : std::string();
}

std::string RegexObject::Replace(std::string_view replacement) const {
    if (!m_state || !m_state->compiled) {
        return {};
    }
    const State& s = *m_state;
    const std::u16string with = AnsiToU16(replacement);
    std::u16string out;
    out.reserve(s.Length());
    size_t copied = 0;
    auto appendGroup = [&](const PCRE2_SIZE* match, size_t group) {
        const PCRE2_SIZE from = match[2 * group];
        const PCRE2_SIZE to = match[2 * group + 1];
        if (from != PCRE2_UNSET && to >= from) {
            out += s.Units(from, to);
        }
    };
    for (size_t m = 0; m < s.MatchCount(); ++m) {
        const PCRE2_SIZE* match = s.Match(m);
        out += s.Units(copied, match[0]);
        for (size_t i = 0; i < with.size(); ++i) {
            const char16_t c = with[i];
            if (c != u'$' || i + 1 >= with.size()) {
                out += c;
                continue;
            }
            const char16_t next = with[i + 1];
            if (next == u'$') {
                out += u'$';
                ++i;
            } else if (next == u'&') {
                appendGroup(match, 0);
                ++i;
            } else if (next == u'`') {
                out += s.Units(0, match[0]);
                ++i;
            } else if (next == u'\'') {
                out += s.Units(match[1], s.Length());
                ++i;
            } else if (next >= u'0' && next <= u'9') {
                // Two digits when they name a group, else one digit; $0 and unknown groups stay.
                const size_t one = static_cast<size_t>(next - u'0');
                const bool hasSecond =
                    i + 2 < with.size() && with[i + 2] >= u'0' && with[i + 2] <= u'9';
                const size_t two =
                    hasSecond ? one * 10 + static_cast<size_t>(with[i + 2] - u'0') : 0;
                if (hasSecond && two >= 1 && two <= s.groups) {
                    appendGroup(match, two);
                    i += 2;
                } else if (one >= 1 && one <= s.groups) {
                    appendGroup(match, one);
                    ++i;
                } else {
                    out += c;
                }
            } else {
                out += c;
            }
        }
        copied = match[1];
    }
    out += s.Units(copied, s.Length());
    return U16ToAnsi(out);
}

int RegexObject::MatchCount() const {
    return m_state ? static_cast<int>(m_state->MatchCount()) : 0;
}

std::string RegexObject::MatchText(int matchIndex) const {
    return GroupText(matchIndex, 0);
}

std::string RegexObject::SubMatchText(int matchIndex, int groupIndex) const {
    return groupIndex < 1 ? std::string() : GroupText(matchIndex, groupIndex);
}

std::string RegexObject::GroupText(int matchIndex, int groupIndex) const {
    if (!m_state || matchIndex < 1 || groupIndex < 0 ||
        static_cast<size_t>(matchIndex) > m_state->MatchCount() ||
        static_cast<size_t>(groupIndex) > m_state->groups) {
        return {};
    }
    const PCRE2_SIZE* match = m_state->Match(static_cast<size_t>(matchIndex - 1));
    const PCRE2_SIZE from = match[2 * static_cast<size_t>(groupIndex)];
    const PCRE2_SIZE to = match[2 * static_cast<size_t>(groupIndex) + 1];
    if (from == PCRE2_UNSET || to <= from) {
        return {};
    }
    if (groupIndex == 0) {
        return m_state->Text(from, to);
    }
    return m_state->GroupText(static_cast<size_t>(matchIndex - 1), static_cast<size_t>(groupIndex),
                              from, to);
}

int RegexObject::GroupCount() const {
    return m_state && m_state->MatchCount() > 0 ? static_cast<int>(m_state->groups) : 0;
}

}  // namespace velmora
