// RegexObject over PCRE2 (16-bit, UTF) with the script-engine dialect the site patterns are
// written in: "." stops only at LF, ^ and $ follow Multiline at every line break, unknown letter
// escapes stand for the letter, and a global scan steps one character past an empty match.
#include "text/regex_object.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <algorithm>
#include <vector>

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
const std::u16string_view kLineBreaks = u"\\n\\r\\x{2028}\\x{2029}";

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

// Rewrites the script dialect into PCRE2 syntax. Only what differs is touched: anchors (line
// breaks are LF, CR, U+2028 and U+2029 for the script engine, and $ without Multiline is the very
// end), letter escapes PCRE2 would read differently (\Q, \K, \h, \e, ...), and "[" inside a class.
std::u16string TranslatePattern(std::u16string_view pattern, bool multiline) {
    static constexpr std::u16string_view kKeptLetterEscapes = u"bBdDfnrsStvwWcxu";
    std::u16string out;
    out.reserve(pattern.size() + 16);
    bool inClass = false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char16_t c = pattern[i];
        if (c == u'\\') {
            if (i + 1 >= pattern.size()) {
                out += u"\\\\";  // a trailing backslash stands for itself
                break;
            }
            const char16_t next = pattern[++i];
            if (IsAsciiLetter(next) && kKeptLetterEscapes.find(next) == std::u16string_view::npos) {
                out += next;
            } else {
                out += c;
                out += next;
            }
            continue;
        }
        if (inClass) {
            if (c == u']') {
                inClass = false;
            } else if (c == u'[') {
                out += u'\\';  // keeps "[:" from opening a POSIX class
            }
            out += c;
            continue;
        }
        switch (c) {
            case u'[': {
                // The site patterns write "any character" as [\s|\S]; as "[^]" (any character
                // here) PCRE2 steps over it without testing a class for every character.
                bool anyCharacter = false;
                for (std::u16string_view any : kAnyCharacterClasses) {
                    if (pattern.substr(i, any.size()) == any) {
                        out += u"[^]";
                        i += any.size() - 1;
                        anyCharacter = true;
                        break;
                    }
                }
                if (anyCharacter) {
                    break;
                }
                inClass = true;
                out += c;
                // A "]" right after "[" or "[^" closes an empty class in this dialect.
                if (i + 1 < pattern.size() && pattern[i + 1] == u'^') {
                    out += pattern[++i];
                }
                if (i + 1 < pattern.size() && pattern[i + 1] == u']') {
                    out += pattern[++i];
                    inClass = false;
                }
                break;
            }
            case u'^':
                if (multiline) {
                    out += u"(?:^|(?<=[";
                    out += kLineBreaks;
                    out += u"]))";
                } else {
                    out += c;
                }
                break;
            case u'$':
                if (multiline) {
                    out += u"(?=[";
                    out += kLineBreaks;
                    out += u"]|\\z)";
                } else {
                    out += u"\\z";
                }
                break;
            default:
                out += c;
        }
    }
    return out;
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

}  // namespace

struct RegexObject::State {
    std::string pattern;
    bool compiled = false;
    // The UTF-16 form of the subject, decoded once; matches refer to it by offset.
    std::unique_ptr<char16_t[]> subjectUnits;
    std::u16string_view subject;
    size_t groups = 0;
    // Per match: start and end of the whole match and of every group, in code units of
    // `subject`; PCRE2_UNSET for a group that took no part.
    std::vector<PCRE2_SIZE> offsets;

    size_t MatchCount() const { return offsets.size() / ((groups + 1) * 2); }
    const PCRE2_SIZE* Match(size_t index) const {
        return offsets.data() + index * (groups + 1) * 2;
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
    auto state = std::make_shared<State>();
    state->pattern = quoteMarker ? ReplaceAll(pattern, kQuoteMarker, "\"") : std::string(pattern);
    state->subject =
        std::u16string_view(state->subjectUnits.get(), AnsiToU16(subject, state->subjectUnits));
    m_state = state;

    const std::u16string jsPattern = AnsiToU16(state->pattern);
    const std::u16string translated = TranslatePattern(jsPattern, multiline);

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
    uint32_t captureCount = 0;
    pcre2_pattern_info(code.get(), PCRE2_INFO_CAPTURECOUNT, &captureCount);
    state->groups = captureCount;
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
        const size_t pairs =
            std::min<size_t>(pcre2_get_ovector_count(matchData.get()), state->groups + 1);
        const size_t base = state->offsets.size();
        state->offsets.resize(base + stride, PCRE2_UNSET);
        // Pairs past the highest group that matched are left unset by PCRE2 only up to rc.
        for (size_t k = 0; k < pairs && k < static_cast<size_t>(rc); ++k) {
            state->offsets[base + 2 * k] = ovector[2 * k];
            state->offsets[base + 2 * k + 1] = ovector[2 * k + 1];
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
    const std::u16string_view subject = s.subject;
    std::u16string out;
    out.reserve(subject.size());
    size_t copied = 0;
    auto appendGroup = [&](const PCRE2_SIZE* match, size_t group) {
        const PCRE2_SIZE from = match[2 * group];
        const PCRE2_SIZE to = match[2 * group + 1];
        if (from != PCRE2_UNSET && to >= from) {
            out.append(subject, from, to - from);
        }
    };
    for (size_t m = 0; m < s.MatchCount(); ++m) {
        const PCRE2_SIZE* match = s.Match(m);
        out.append(subject, copied, match[0] - copied);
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
                out.append(subject, 0, match[0]);
                ++i;
            } else if (next == u'\'') {
                out.append(subject.substr(match[1]));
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
    out.append(subject.substr(copied));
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
    return U16ToAnsi(m_state->subject.substr(from, to - from));
}

int RegexObject::GroupCount() const {
    return m_state && m_state->MatchCount() > 0 ? static_cast<int>(m_state->groups) : 0;
}

}  // namespace velmora
