// The translator reads the dialect pattern once to number its groups, then writes the PCRE2 form
// in two passes.
#include "text/regex_translation.h"

#include <algorithm>
#include <map>

namespace velmora::detail {

namespace {

constexpr std::u16string_view kAnyCharacterClasses[] = {u"[\\s|\\S]", u"[\\S|\\s]", u"[\\s\\S]",
                                                        u"[\\S\\s]",  u"[\\w\\W]",  u"[\\W\\w]",
                                                        u"[\\d\\D]",  u"[\\D\\d]"};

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

// The "\x" or "\u" escape whose letter is at `i`, inside a class or out: the code unit its two or
// four hex digits give, `i` left on the last digit; short of digits the letter stands for itself.
void AppendHexEscape(std::u16string& out, std::u16string_view p, size_t& i) {
    const char16_t letter = p[i];
    const size_t digits = letter == u'x' ? 2 : 4;
    if (const std::optional<char16_t> unit = HexAt(p, i + 1, digits)) {
        AppendCodeUnit(out, *unit);
        i += digits;
    } else {
        out += letter;
    }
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
                    AppendHexEscape(s, m_p, i);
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
                AppendHexEscape(s, m_p, i);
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

// "(?" followed by this opens a non-capturing, lookahead or lookbehind group.
bool IsPlainGroup(std::u16string_view rest) {
    return rest.starts_with(u":") || rest.starts_with(u"=") || rest.starts_with(u"!") ||
           rest.starts_with(u"<=") || rest.starts_with(u"<!");
}

}  // namespace

std::optional<Translation> TranslatePattern(std::u16string_view pattern, bool multiline) {
    return PatternTranslator(pattern, multiline).Run();
}

int EmptyIterationCallout(pcre2_callout_block* block, void*) {
    uint32_t iteration = 0;
    for (PCRE2_SIZE k = 0; k < block->callout_string_length; ++k) {
        iteration = iteration * 10 + static_cast<uint32_t>(block->callout_string[k] - u'0');
    }
    const PCRE2_SIZE* ovector = block->offset_vector;
    return ovector[2 * iteration] == ovector[2 * iteration + 1] ? 1 : 0;
}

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

}  // namespace velmora::detail
