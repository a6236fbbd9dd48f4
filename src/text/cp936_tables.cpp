// Code page 936 through tables read out of ICU once: the conversions' fast paths, and the checks
// that tell which texts those paths settle.
#include "text/cp936_tables.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "text/gbk_table.h"
#include "text/icu_converter.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora {

namespace {

using detail::ConverterPtr;
using detail::OpenConverter;

// Code page 936 is stateless, so ICU's answer for each character alone is its answer in any
// text. Both directions are read out of ICU once into tables; texts that hold anything the
// tables do not settle (malformed or unassigned sequences) go through ICU itself.
struct Cp936Tables {
    // GBK pair (lead << 8 | trail) to its character; 0 where ICU does not give exactly one.
    std::vector<char16_t> decodePair = std::vector<char16_t>(0x10000, 0);
    char16_t decode80 = 0;  // the one single high byte code page 936 defines (the euro sign)
    // Character to bytes: a byte below 0x100, a pair (lead << 8 | trail), or kUnmappable.
    static constexpr uint16_t kUnmappable = 0xFFFF;
    std::vector<uint16_t> encode = std::vector<uint16_t>(0x10000, kUnmappable);

    Cp936Tables() {
        ConverterPtr converter = OpenConverter("windows-936");
        if (!converter) {
            return;
        }
        BuildDecode(converter.get());
        BuildEncode(converter.get());
    }

    void BuildDecode(UConverter* converter) {
        std::string pairs;
        for (int lead = 0x81; lead <= 0xFE; ++lead) {
            for (int trail = 0x40; trail <= 0xFE; ++trail) {
                pairs += static_cast<char>(lead);
                pairs += static_cast<char>(trail);
                pairs += '\n';  // keeps a rejected pair from pulling in its neighbour
            }
        }
        pairs += '\x80';
        std::u16string out(pairs.size() + 8, u'\0');
        std::vector<int32_t> offsets(out.size(), -1);
        UChar* target = out.data();
        const char* source = pairs.data();
        UErrorCode err = U_ZERO_ERROR;
        ucnv_resetToUnicode(converter);
        ucnv_toUnicode(converter, &target, out.data() + out.size(), &source,
                       pairs.data() + pairs.size(), offsets.data(), true, &err);
        if (U_FAILURE(err)) {
            return;
        }
        const size_t produced = static_cast<size_t>(target - out.data());
        std::vector<int> unitsPerSource(pairs.size(), 0);
        std::vector<char16_t> firstUnit(pairs.size(), 0);
        for (size_t i = 0; i < produced; ++i) {
            if (offsets[i] < 0) {
                continue;
            }
            const size_t from = static_cast<size_t>(offsets[i]);
            if (unitsPerSource[from]++ == 0) {
                firstUnit[from] = out[i];
            }
        }
        for (size_t at = 0; at + 2 < pairs.size(); at += 3) {
            const char16_t unit = firstUnit[at];
            // Exactly one character from the pair and nothing from its trail byte alone.
            if (unitsPerSource[at] == 1 && unitsPerSource[at + 1] == 0 && unit != 0xFFFD &&
                unit != 0x1A && (unit < 0xD800 || unit > 0xDFFF)) {
                const auto lead = static_cast<unsigned char>(pairs[at]);
                const auto trail = static_cast<unsigned char>(pairs[at + 1]);
                decodePair[static_cast<size_t>(lead << 8 | trail)] = unit;
            }
        }
        const size_t last = pairs.size() - 1;
        if (unitsPerSource[last] == 1 && firstUnit[last] != 0xFFFD && firstUnit[last] != 0x1A) {
            decode80 = firstUnit[last];
        }
    }

    void BuildEncode(UConverter* converter) {
        std::u16string all;
        for (uint32_t c = 0; c < 0x10000; ++c) {
            if (c < 0xD800 || c > 0xDFFF) {
                all += static_cast<char16_t>(c);
            }
        }
        std::string out(all.size() * 2 + 8, '\0');
        std::vector<int32_t> offsets(out.size(), -1);
        char* target = out.data();
        const UChar* source = all.data();
        UErrorCode err = U_ZERO_ERROR;
        ucnv_resetFromUnicode(converter);
        ucnv_fromUnicode(converter, &target, out.data() + out.size(), &source,
                         all.data() + all.size(), offsets.data(), true, &err);
        if (U_FAILURE(err)) {
            return;
        }
        const size_t produced = static_cast<size_t>(target - out.data());
        for (size_t i = 0; i < produced;) {
            const int32_t from = offsets[i];
            size_t n = 1;
            while (i + n < produced && offsets[i + n] == from) {
                ++n;
            }
            if (from >= 0) {
                const char16_t c = all[static_cast<size_t>(from)];
                const auto b0 = static_cast<unsigned char>(out[i]);
                if (n == 1 && !(b0 == '?' && c != u'?')) {
                    encode[c] = b0;
                } else if (n == 2) {
                    encode[c] =
                        static_cast<uint16_t>(b0 << 8 | static_cast<unsigned char>(out[i + 1]));
                }
            }
            i += n;
        }
    }
};

const Cp936Tables& Tables() {
    static const Cp936Tables tables;
    return tables;
}

void AppendEncoded(const Cp936Tables& t, char32_t c, char*& w) {
    if (c < 0x80) {
        *w++ = static_cast<char>(c);
        return;
    }
    const uint16_t e = c < 0x10000 ? t.encode[c] : Cp936Tables::kUnmappable;
    if (e == Cp936Tables::kUnmappable) {
        *w++ = '?';
    } else if (e < 0x100) {
        *w++ = static_cast<char>(e);
    } else {
        *w++ = static_cast<char>(e >> 8);
        *w++ = static_cast<char>(e & 0xFF);
    }
}

// Code page 936 maps every pair of a lead byte 0x81-0xFE and a trail byte 0x40-0x7E or
// 0x80-0xFE (the tests check this against the table), so a text decodes through the table
// exactly when every lead byte has such a trail, no byte is 0xFF and 0x80 stands alone.
// Whether the table maps every such pair; checked once, so that a conversion library that maps
// fewer makes the check below take the slow, exact way.
bool EveryPairMapped() {
    static const bool all = [] {
        const Cp936Tables& t = Tables();
        if (t.decode80 == 0) {
            return false;
        }
        for (int lead = 0x81; lead <= 0xFE; ++lead) {
            for (int trail = 0x40; trail <= 0xFE; ++trail) {
                if (trail != 0x7F && t.decodePair[static_cast<size_t>(lead << 8 | trail)] == 0) {
                    return false;
                }
            }
        }
        return true;
    }();
    return all;
}

// Character by character from `at`, a character start, to `end`; returns where the last
// character ends (past `end` when a pair straddles it), or npos at a byte the table does not
// decode.
size_t WalkCharacters(const unsigned char* data, size_t at, size_t end, size_t size) {
    const Cp936Tables& t = Tables();
    while (at < end) {
        const unsigned char c = data[at];
        if (c < 0x80) {
            ++at;
        } else if (c == 0x80) {
            if (t.decode80 == 0) {
                return std::string_view::npos;
            }
            ++at;
        } else {
            if (at + 1 >= size || t.decodePair[static_cast<size_t>(c << 8 | data[at + 1])] == 0) {
                return std::string_view::npos;
            }
            at += 2;
        }
    }
    return at;
}

}  // namespace

namespace detail {

size_t FastDecode(std::string_view gbk, char16_t* out) {
    const Cp936Tables& t = Tables();
    const char16_t* pairs = t.decodePair.data();
    char16_t* w = out;
    const auto* p = reinterpret_cast<const unsigned char*>(gbk.data());
    const auto* end = p + gbk.size();
    while (p < end) {
        // Markup is mostly ASCII: widen a block at once up to its first high byte. A block is
        // only taken whole while its bytes remain, and the output never runs ahead of the input,
        // so the full-width store stays inside `out` even when only part of it counts.
#if defined(__SSE2__)
        if (end - p >= 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i zero = _mm_setzero_si128();
            _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_unpacklo_epi8(block, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 8), _mm_unpackhi_epi8(block, zero));
            const auto high = static_cast<unsigned>(_mm_movemask_epi8(block));
            if (high == 0) {
                w += 16;
                p += 16;
                continue;
            }
            const auto ascii = static_cast<size_t>(__builtin_ctz(high));
            w += ascii;
            p += ascii;
        }
#else
        if (end - p >= 8) {
            uint64_t block;
            std::memcpy(&block, p, 8);
            for (int k = 0; k < 8; ++k) {
                w[k] = p[k];
            }
            const uint64_t high = block & 0x8080808080808080ull;
            if (high == 0) {
                w += 8;
                p += 8;
                continue;
            }
            size_t ascii = 0;
            while (p[ascii] < 0x80) {
                ++ascii;
            }
            w += ascii;
            p += ascii;
        }
#endif
        // A run of non-ASCII characters (Chinese text), or the short tail of the text.
        const bool tail = end - p < 16;
        while (p < end && (tail || *p >= 0x80)) {
            const unsigned char c = *p;
            if (c < 0x80) {
                *w++ = c;
                ++p;
            } else if (c == 0x80 && t.decode80) {
                *w++ = t.decode80;
                ++p;
            } else {
                if (p + 1 >= end) {
                    return std::string_view::npos;
                }
                const char16_t unit = pairs[static_cast<size_t>(c << 8 | p[1])];
                if (unit == 0) {
                    return std::string_view::npos;
                }
                *w++ = unit;
                p += 2;
            }
        }
    }
    return static_cast<size_t>(w - out);
}

std::string FastEncode(std::u16string_view text) {
    const Cp936Tables& t = Tables();
    std::string out(text.size() * 2, '\0');
    char* w = out.data();
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDFFF) {
            // A pair is one character outside the code page; a lone half is one too.
            if (c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                text[i + 1] <= 0xDFFF) {
                ++i;
            }
            *w++ = '?';
            continue;
        }
        AppendEncoded(t, c, w);
    }
    out.resize(static_cast<size_t>(w - out.data()));
    return out;
}

bool FastUtf8ToGbk(std::string_view utf8, std::string& out) {
    const Cp936Tables& t = Tables();
    out.resize(utf8.size() + 1);
    char* w = out.data();
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = p + utf8.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            if (c == 0) {
                break;  // the text ends at its first zero
            }
            *w++ = static_cast<char>(c);
            ++p;
            continue;
        }
        char32_t cp = 0;
        size_t n = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            n = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (static_cast<size_t>(end - p) < n) {
            return false;
        }
        for (size_t k = 1; k < n; ++k) {
            if ((p[k] & 0xC0) != 0x80) {
                return false;
            }
            cp = cp << 6 | (p[k] & 0x3F);
        }
        if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
            return false;
        }
        AppendEncoded(t, cp, w);
        p += n;
    }
    out.resize(static_cast<size_t>(w - out.data()));
    return true;
}

}  // namespace detail

bool TableDecodingRoundTrips() {
    static const bool all = [] {
        const Cp936Tables& t = Tables();
        for (size_t pair = 0x8100; pair < 0x10000; ++pair) {
            const char16_t unit = t.decodePair[pair];
            if (unit != 0 && t.encode[unit] != pair) {
                return false;
            }
        }
        return t.decode80 == 0 || t.encode[t.decode80] == 0x80;
    }();
    return all;
}

bool IsTableDecodable(std::string_view gbk) {
    const auto* data = reinterpret_cast<const unsigned char*>(gbk.data());
    const size_t size = gbk.size();
    size_t at = 0;
#if defined(__SSE2__)
    if (EveryPairMapped()) {
        // Sixty-four bytes at a time. High bytes pair up from the start of each run of them (a
        // run always starts a character), so a run of odd length ends in a lead byte whose trail
        // is the byte after the run, which must then be 0x40-0x7E. Odd runs are found with
        // carries, as JSON scanners find escaped quotes.
        constexpr uint64_t kEven = 0x5555555555555555ull;
        uint64_t carry = 0;  // the previous block ended in a lead byte
        auto bits = [](__m128i m) {
            return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(m)));
        };
        for (; at + 64 <= size; at += 64) {
            const unsigned char* p = data + at;
            __m128i block[4];
            for (int k = 0; k < 4; ++k) {
                block[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
            }
            const uint64_t high =
                bits(block[0]) | bits(block[1]) << 16 | bits(block[2]) << 32 | bits(block[3]) << 48;
            if (high == 0 && carry == 0) {
                continue;
            }
            uint64_t special = 0;
            uint64_t notTrail = 0;
            for (int k = 0; k < 4; ++k) {
                const __m128i b = block[k];
                special |=
                    bits(_mm_or_si128(_mm_cmpeq_epi8(b, _mm_set1_epi8(static_cast<char>(0x80))),
                                      _mm_cmpeq_epi8(b, _mm_set1_epi8(static_cast<char>(0xFF)))))
                    << (16 * k);
                // Bytes a trail cannot be: below 0x40 (a signed compare, high bytes excluded)
                // or 0x7F.
                notTrail |=
                    bits(_mm_or_si128(_mm_andnot_si128(_mm_cmplt_epi8(b, _mm_setzero_si128()),
                                                       _mm_cmplt_epi8(b, _mm_set1_epi8(0x40))),
                                      _mm_cmpeq_epi8(b, _mm_set1_epi8(0x7F))))
                    << (16 * k);
            }
            if (special != 0) {
                // 0x80 stands alone and 0xFF is never valid: character by character here.
                const size_t end = WalkCharacters(data, at - carry, at + 64, size);
                if (end == std::string_view::npos) {
                    return false;
                }
                carry = end - (at + 64);
                continue;
            }
            // The first byte is a trail when the previous block ended in a lead.
            const uint64_t runs = high & ~carry;
            const uint64_t starts = runs & ~(runs << 1) & ~carry;
            const uint64_t evenStarts = starts & kEven;
            const uint64_t oddStarts = starts & ~kEven;
            const uint64_t evenCarries = runs + evenStarts;
            const uint64_t oddCarries = runs + oddStarts;  // a carry out of the block is dropped
            const uint64_t evenEnds = evenCarries & ~runs;
            const uint64_t oddEnds = oddCarries & ~runs;
            // Positions right after a run of odd length: trails of the run's last byte.
            const uint64_t trails = (evenEnds & ~kEven) | (oddEnds & kEven) | carry;
            if ((trails & notTrail) != 0) {
                return false;
            }
            // A run reaching the block's end leaves a lead for the next block when it is odd.
            const int lastRun = ~runs == 0 ? 64 : __builtin_clzll(~runs);
            carry = static_cast<uint64_t>(lastRun & 1);
        }
        at -= carry;  // the lead byte the last block ended in
    }
#endif
    return WalkCharacters(data, at, size, size) != std::string_view::npos;
}

}  // namespace velmora
