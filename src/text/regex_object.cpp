// RegexObject: patterns of the site patterns' shape run on the GBK bytes, any other one is
// translated from the script-engine dialect and run by PCRE2 on the decoded text. Either way the
// matches are kept as offsets into the subject, and a global scan steps one character past an
// empty match.
#include "text/regex_object.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <vector>

#include "text/encoding.h"
#include "text/gbk_table.h"
#include "text/gbk_text.h"
#include "text/pcre2_handles.h"
#include "text/regex_byte_matcher.h"
#include "text/regex_literal_prefilter.h"
#include "text/regex_translation.h"

namespace velmora {

using detail::BytePattern;
using detail::CodeDeleter;
using detail::CompileBytePattern;
using detail::CompileContextDeleter;
using detail::EmptyIterationCallout;
using detail::LastOccurrence;
using detail::MatchBytes;
using detail::MatchContextDeleter;
using detail::MatchDataDeleter;
using detail::RequiredLiteral;
using detail::SameWithoutUtf;
using detail::ThreadJitStack;
using detail::TranslatePattern;
using detail::Translation;

namespace {

// "#引号" in GBK.
constexpr std::string_view kQuoteMarker = "#\xD2\xFD\xBA\xC5";

// Bounds one match attempt so that a pattern that backtracks without end stops the scan (no
// further matches) instead of hanging the caller. Legitimate site patterns stay far below.
constexpr uint32_t kMatchLimit = 50'000'000;
constexpr uint32_t kDepthLimit = 1'000'000;
constexpr uint32_t kHeapLimitKiB = 256 * 1024;

// The byte subject of the last State to go, kept for the next Execute on this thread: copying a
// page into fresh memory costs the kernel's zeroing of every page first.
constexpr size_t kSpareLimit = 16u << 20;
struct ByteBuffer {
    std::unique_ptr<char[]> data;
    size_t capacity = 0;
};
// Bytes kept readable past the copied subject, so that a group text's last word can be read
// whole.
constexpr size_t kPadding = 8;
thread_local ByteBuffer t_spareBytes;

// The match list of the last State to go, kept for the next Execute on this thread with its
// capacity: growing it afresh per page copies it at every doubling and faults in new memory.
thread_local std::vector<size_t> t_spareOffsets;

// Whether every high byte of a piece is 0x80 or a lead byte with its trail, so that the
// table decodes the piece (every such pair is mapped; the tests check it). The piece must be
// readable for kPadding bytes past its end.
__attribute__((always_inline)) inline bool WholePairs(std::string_view piece) {
    // Most group texts are ASCII throughout, which eight bytes at a time tells soonest; the
    // bytes of the last word past the piece are masked off.
    size_t ascii = 0;
    for (; ascii < piece.size(); ascii += 8) {
        uint64_t word = 0;
        std::memcpy(&word, piece.data() + ascii, 8);
        if (const size_t left = piece.size() - ascii; left < 8) {
            word &= std::endian::native == std::endian::little ? (uint64_t{1} << (8 * left)) - 1
                                                               : ~uint64_t{0} << (8 * (8 - left));
        }
        if ((word & 0x8080808080808080u) != 0) {
            break;
        }
    }
    if (ascii >= piece.size()) {
        return true;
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
        if (byteOffsets && offsets.capacity() > t_spareOffsets.capacity() &&
            offsets.capacity() * sizeof(size_t) <= kSpareLimit) {
            offsets.clear();
            t_spareOffsets = std::move(offsets);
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
    // Inlined into the group text readers, which run once per group of every match; the
    // decoding round trip stays out of line.
    __attribute__((always_inline)) std::string Text(size_t from, size_t to) const {
        if (byteOffsets) {
            return PieceText(std::string_view(bytes.data() + from, to - from));
        }
        return U16ToAnsi(subject.substr(from, to - from));
    }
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
        if (t_spareBytes.capacity >= subject.size() + kPadding) {
            buffer = std::move(t_spareBytes);
            t_spareBytes = ByteBuffer();
        } else {
            buffer.capacity = subject.size() + kPadding;
            buffer.data.reset(new char[buffer.capacity]);
        }
        state->pattern = std::move(translated);
        state->bytes = std::string_view(buffer.data.get(), subject.size());
        state->byteOffsets = true;
        state->tableRoundTrips = TableDecodingRoundTrips();
        state->groups = bytePattern->groups;
        state->compiled = true;
        state->offsets = std::move(t_spareOffsets);
        t_spareOffsets = std::vector<size_t>();
        // The matcher reads the caller's text; the state keeps the copy it makes on the way.
        MatchBytes(*bytePattern, subject, global, state->offsets, buffer.data.get());
        std::memset(buffer.data.get() + subject.size(), 0, kPadding);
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

namespace {

// Text of a group (0: the whole match) of a match (from 1), or the empty text. Inlined into the
// readers, which builders call once per group of every match.
__attribute__((always_inline)) inline std::string GroupOf(const RegexObject::State* state,
                                                          int matchIndex, int groupIndex) {
    if (!state || matchIndex < 1 || groupIndex < 0 ||
        static_cast<size_t>(matchIndex) > state->MatchCount() ||
        static_cast<size_t>(groupIndex) > state->groups) {
        return {};
    }
    const PCRE2_SIZE* match = state->Match(static_cast<size_t>(matchIndex - 1));
    const PCRE2_SIZE from = match[2 * static_cast<size_t>(groupIndex)];
    const PCRE2_SIZE to = match[2 * static_cast<size_t>(groupIndex) + 1];
    if (from == PCRE2_UNSET || to <= from) {
        return {};
    }
    return state->Text(from, to);
}

}  // namespace

std::string RegexObject::MatchText(int matchIndex) const {
    return GroupOf(m_state.get(), matchIndex, 0);
}

std::string RegexObject::SubMatchText(int matchIndex, int groupIndex) const {
    return groupIndex < 1 ? std::string() : GroupOf(m_state.get(), matchIndex, groupIndex);
}

int RegexObject::GroupCount() const {
    return m_state && m_state->MatchCount() > 0 ? static_cast<int>(m_state->groups) : 0;
}

}  // namespace velmora
