// The byte matcher's searches and its scan share this file so that they inline into each other.
#include "text/byte_matcher.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "text/encoding.h"

namespace velmora::detail {

namespace {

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

}  // namespace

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

namespace {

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

    // Whether `at` falls between two characters. Out of line: only literals that may start
    // inside a character ask, and inlined into Match it makes every call of Match dearer.
    __attribute__((noinline)) bool OnBoundary(size_t at) {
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

void MatchBytes(const BytePattern& pattern, std::string_view subject, bool global,
                std::vector<size_t>& offsets, char* copy, std::string& groupBytes,
                std::vector<size_t>& groupAt) {
    ByteMatcher(pattern, subject).Scan(global, offsets, copy, groupBytes, groupAt);
}

}  // namespace velmora::detail
