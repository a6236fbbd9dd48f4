/*
 * Finds text that a pattern cannot match without, and where a subject holds it last. The pattern
 * is walked once: plain characters gather into a run, whatever is optional, repeated or not plain
 * closes it, and the longest run wins. RegexObject::ExecuteDecoded takes the literal from the
 * untranslated pattern, skips matching when the search finds nothing, and otherwise tries no start
 * past the position found. Both steps must get the same case flag. Too short a literal only costs
 * speed, while one that some match lacks would lose matches.
 */
#include "text/regex_literal_prefilter.h"

#include "text/regex_translation.h"

namespace velmora::detail {

// In "id=\d+&page=" the digit escape closes the run "id=", and "&page=" follows; six characters
// beat three, so "&page=" is returned.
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
            // Operands are consumed but not decoded, and the escape ends the run. Left in place,
            // the 41 of "\x41" would pass for required text.
            if (next == u'x') {
                skipWhile(2, isHex);
            } else if (next == u'u') {
                skipWhile(4, isHex);
            } else if (next == u'c') {
                skipWhile(1, IsAsciiLetter<char16_t>);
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
            // Starts on the opening parenthesis itself, so depth is 1 at once and the loop stops
            // at its partner. Escaped parentheses and those in a class do not count, as the first
            // ")" in "([)]x)".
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
            // Text on either side of a group is not adjacent in a match, so the run must not
            // continue across it.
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
            // Jumps over counts such as "{2,5}", whose digits are not text to be matched.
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
        // LastOccurrence folds ASCII only and would miss other case partners. Caseless "task"
        // therefore yields just "ta".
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
        // "ab+c" matches "abbc", which holds "ab" but not "abc".
        if (after == u'+') {
            endRun();
        }
    }
    endRun();
    return best;
}

size_t LastOccurrence(std::u16string_view subject, std::u16string_view literal, bool caseless) {
    if (!caseless) {
        return subject.rfind(literal);
    }
    // Keeps the unsigned subtraction below from wrapping. The literal must not be empty here, as
    // its first character is read.
    if (literal.size() > subject.size()) {
        return std::u16string_view::npos;
    }
    const char16_t first = AsciiLower(literal[0]);
    // Goes backwards, so the first hit is the last occurrence. With 10 and 4 characters the first
    // index tried is 6, and index 0 is still tried.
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

}  // namespace velmora::detail
