// The byte matcher: patterns compiled to byte elements, and the scan built once per instruction
// set, chosen when it runs.
#include "text/regex_byte_matcher.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "text/encoding.h"
#include "text/gbk_table.h"

namespace velmora::detail {

namespace {

bool IsAsciiLetterByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// How common a byte is in pages: markup punctuation and Chinese text most, then digits and
// frequent letters.
int Commonness(unsigned char c) {
    // Callers want the lowest rank: the rarer a byte, the fewer positions pass the first compare.
    // Only lower-case letters are in the frequent list, so "e" ranks 3 and "E" ranks 2.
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

// Makes the rarest byte probe1, the earliest on a tie, and the rarest remaining byte probe2, the
// one farthest from probe1 on a tie. In "class=" the c ranks 2, the letters of "lass" 3 and the
// equals sign 4, so probe1 is 0 and probe2 moves along the equal ranks to 4, the last s.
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
        // 99 is above every rank, so the first byte other than probe1 is always taken. A literal
        // of one byte has no such byte and keeps both probes at offset 0.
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

// The words are filled through byte arrays, so byte k of the literal lies at the same place as
// byte k of a word copied from memory, whatever the machine's byte order. A literal of three bytes
// gives a mask of three 0xFF bytes and five zeros. `fold` must be as long as `bytes`, which
// addLiteral ensures by growing both together.
void SetHeadWords(ByteElement& literal) {
    unsigned char bytes[8] = {};
    unsigned char fold[8] = {};
    unsigned char mask[8] = {};
    for (size_t k = 0; k < 8 && k < literal.bytes.size(); ++k) {
        bytes[k] = static_cast<unsigned char>(literal.bytes[k]);
        fold[k] = static_cast<unsigned char>(literal.fold[k]);
        mask[k] = 0xFF;
    }
    std::memcpy(&literal.headWord, bytes, 8);
    std::memcpy(&literal.headFold, fold, 8);
    std::memcpy(&literal.headMask, mask, 8);
}

}  // namespace

// One pass splits the pattern into elements, a second checks their order and completes the
// literals, and a third links each gap to the literal after it. "ab(.*?)cd" becomes literal, open,
// gap, close, literal, and the gap at index 2 gets next = 4. Whatever the elements cannot express
// returns nullopt, on which RegexObject::Execute turns to ExecuteDecoded, so refusing a pattern
// costs speed but no matches.
std::optional<BytePattern> CompileBytePattern(std::string_view pattern, bool caseless) {
    // Each of these joins a class with its complement, so the extra | adds nothing. They are
    // compared as whole text; a class spelled in any other way is refused.
    static constexpr std::string_view kAnyClasses[] = {"[\\s|\\S]", "[\\S|\\s]", "[\\s\\S]",
                                                       "[\\S\\s]",  "[\\w\\W]",  "[\\W\\w]",
                                                       "[\\d\\D]",  "[\\D\\d]"};
    BytePattern out;
    // Numbers of the groups still open, innermost last, so that a closing parenthesis finds its
    // partner when groups nest.
    std::vector<size_t> open;
    auto isQuantifier = [&](size_t at) {
        return at < pattern.size() && (pattern[at] == '*' || pattern[at] == '+' ||
                                       pattern[at] == '?' || pattern[at] == '{');
    };
    // Extends the current literal, or starts one after a gap or group marker. A folded "A" is
    // stored as 0x61 with fold 0x20, and a subject's "A" or "a" ORed with 0x20 gives 0x61 too.
    // Only letters may fold: the same OR would turn "[" into "{". Pairs are passed as not foldable
    // because their second byte can have the value of an ASCII letter.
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
            // The two bytes must decode to exactly one ideograph. A quantifier is looked for after
            // both of them, since it would repeat the whole character.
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
            // Groups that open with "(?" or "(*" have a special meaning instead of plain
            // capturing, which the open and close elements cannot carry.
            if (i + 1 < pattern.size() && (pattern[i + 1] == '?' || pattern[i + 1] == '*')) {
                return std::nullopt;
            }
            ByteElement element;
            element.kind = ByteElement::kOpen;
            // Groups are numbered from 1 in the order of their opening parentheses; 0 is left for
            // the whole match.
            element.group = ++out.groups;
            open.push_back(element.group);
            out.elements.push_back(std::move(element));
            ++i;
            continue;
        }
        if (c == ')') {
            // A repeated or optional group such as "(ab)+" is refused, because the elements are a
            // flat list with no way to loop back or skip.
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
        // The position just past a gap's atom. Zero can stand for "not a gap" because a real end
        // is at least i + 1.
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
            // A bare "." stands for exactly one character, and a gap can only mean zero or more,
            // or one or more.
            if (atomEnd >= pattern.size() || (pattern[atomEnd] != '*' && pattern[atomEnd] != '+')) {
                return std::nullopt;
            }
            gap.atLeastOne = pattern[atomEnd] == '+';
            i = atomEnd + 1;
            // For ".+?" the plus sets atLeastOne and the question mark sets lazy. A further
            // quantifier, as in ".*+", is refused below.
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
        // Anchors, alternation, stray brackets and control characters are refused, and so is a
        // character with a quantifier after it, since a literal byte occurs exactly once.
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
    // Group markers consume nothing and are passed over, so "(.*?)(.*?)" counts as two adjacent
    // gaps and is refused, although a close and an open stand between them.
    for (ByteElement& element : out.elements) {
        if (element.kind == ByteElement::kOpen || element.kind == ByteElement::kClose) {
            continue;
        }
        if (element.kind == ByteElement::kGap &&
            (previous == nullptr || previous->kind == ByteElement::kGap)) {
            return std::nullopt;
        }
        if (element.kind == ByteElement::kLiteral) {
            // Probes and head words depend on the finished run, which parsing builds up piece by
            // piece, so they are set only here. The run is never empty, as addLiteral always
            // receives one or two bytes.
            ChooseProbes(element);
            SetHeadWords(element);
            // After a literal the next one starts on a boundary anyway.
            element.checkBoundary = (previous == nullptr || previous->kind == ByteElement::kGap) &&
                                    static_cast<unsigned char>(element.bytes[0]) >= 0x40;
        }
        previous = &element;
    }
    // An empty pattern or "()" has nothing to search for. With it refused, each accepted pattern
    // starts with a literal, so none of its matches is empty.
    if (previous == nullptr) {
        return std::nullopt;
    }
    for (size_t i = 0; i < out.elements.size(); ++i) {
        if (out.elements[i].kind == ByteElement::kGap) {
            // Only group markers can lie between a gap and its literal, since adjacent gaps were
            // refused above. For a gap that ends the pattern, next becomes elements.size().
            size_t next = i + 1;
            while (next < out.elements.size() && out.elements[next].kind != ByteElement::kLiteral) {
                ++next;
            }
            out.elements[i].next = next;
        }
    }
    return out;
}

// The block compares the scan is built on, one set per instruction set: for a block of
// positions, which ones hold the literal's two probe bytes (each folded first) at their offsets.
#if defined(__x86_64__) && defined(__GNUC__)
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,bmi2,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2,popcnt")
#endif
namespace wide {

// The same scan text is included in both namespaces, so every Blocks variant has to offer the same
// members with the same meaning.
struct Blocks {
    static constexpr size_t kWidth = 32;
    struct Pair {
        __m256i first, firstFold, second, secondFold;
    };
    // Spreads each byte over all lanes once, ahead of the block compares. A probe byte must come
    // already folded: Hits folds only the subject's side, so an upper-case letter with fold 0x20
    // would never compare equal.
    static Pair Prepare(unsigned char first, unsigned char firstFold, unsigned char second,
                        unsigned char secondFold) {
        return {_mm256_set1_epi8(static_cast<char>(first)),
                _mm256_set1_epi8(static_cast<char>(firstFold)),
                _mm256_set1_epi8(static_cast<char>(second)),
                _mm256_set1_epi8(static_cast<char>(secondFold))};
    }
    // Bit k is set when first[k] and second[k] both match after folding. With the two pointers set
    // apart by the probe offsets, both bytes belong to the same candidate start. All kWidth bytes
    // at each pointer must be readable, but neither needs alignment.
    static uint64_t Hits(const unsigned char* first, const unsigned char* second, const Pair& p) {
        const __m256i a = _mm256_or_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first)), p.firstFold);
        const __m256i b = _mm256_or_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(second)), p.secondFold);
        // The mask comes back as a signed int. Without the cast to uint32_t, a hit in lane 31
        // would extend its sign into the upper 32 bits as false hits.
        return static_cast<uint32_t>(_mm256_movemask_epi8(
            _mm256_and_si256(_mm256_cmpeq_epi8(a, p.first), _mm256_cmpeq_epi8(b, p.second))));
    }
    static uint64_t Equal(const unsigned char* at, unsigned char c) {
        return static_cast<uint32_t>(_mm256_movemask_epi8(
            _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)),
                              _mm256_set1_epi8(static_cast<char>(c)))));
    }
};

#include "text/regex_byte_matcher_scan.inc"

}  // namespace wide
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

namespace narrow {

#if defined(__SSE2__)
struct Blocks {
    static constexpr size_t kWidth = 16;
    struct Pair {
        __m128i first, firstFold, second, secondFold;
    };
    static Pair Prepare(unsigned char first, unsigned char firstFold, unsigned char second,
                        unsigned char secondFold) {
        return {
            _mm_set1_epi8(static_cast<char>(first)), _mm_set1_epi8(static_cast<char>(firstFold)),
            _mm_set1_epi8(static_cast<char>(second)), _mm_set1_epi8(static_cast<char>(secondFold))};
    }
    // Same contract with sixteen lanes, so only bits 0 to 15 can be set.
    static uint64_t Hits(const unsigned char* first, const unsigned char* second, const Pair& p) {
        const __m128i a =
            _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first)), p.firstFold);
        const __m128i b =
            _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(second)), p.secondFold);
        return static_cast<uint32_t>(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(a, p.first), _mm_cmpeq_epi8(b, p.second))));
    }
    static uint64_t Equal(const unsigned char* at, unsigned char c) {
        return static_cast<uint32_t>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)),
                                             _mm_set1_epi8(static_cast<char>(c)))));
    }
};
#else
struct Blocks {
    static constexpr size_t kWidth = 8;
    struct Pair {
        unsigned char first, firstFold, second, secondFold;
    };
    static Pair Prepare(unsigned char first, unsigned char firstFold, unsigned char second,
                        unsigned char secondFold) {
        return {first, firstFold, second, secondFold};
    }
    // Builds the same mask one byte at a time: a hit at k = 3 alone gives 8.
    static uint64_t Hits(const unsigned char* first, const unsigned char* second, const Pair& p) {
        uint64_t hits = 0;
        for (size_t k = 0; k < kWidth; ++k) {
            if ((first[k] | p.firstFold) == p.first && (second[k] | p.secondFold) == p.second) {
                hits |= uint64_t{1} << k;
            }
        }
        return hits;
    }
    static uint64_t Equal(const unsigned char* at, unsigned char c) {
        uint64_t hits = 0;
        for (size_t k = 0; k < kWidth; ++k) {
            if (at[k] == c) {
                hits |= uint64_t{1} << k;
            }
        }
        return hits;
    }
};
#endif

#include "text/regex_byte_matcher_scan.inc"

}  // namespace narrow

void MatchBytes(const BytePattern& pattern, std::string_view subject, bool global,
                std::vector<size_t>& offsets, char* copy) {
#if defined(__x86_64__) && defined(__GNUC__)
    // Asked once, at the first call, and kept for the process. The wide scan is compiled with AVX2
    // and BMI2 instructions, which would fault on a processor that lacks them.
    static const bool haveWide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
    if (haveWide) {
        wide::Run(pattern, subject, global, offsets, copy);
        return;
    }
#endif
    narrow::Run(pattern, subject, global, offsets, copy);
}

}  // namespace velmora::detail
