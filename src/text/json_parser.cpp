#include "text/json_parser.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "text/encoding.h"
#include "text/gbk_table.h"
#include "text/json_arena.h"

namespace velmora::json_detail {

namespace {

// Reads UTF-16 text, or GBK bytes directly (Unit = char) when they decode through the code
// page table. The byte form reads the text as the UTF-16 form reads it after ParseAnsiJson turned
// every CR and LF into an escape: inside a string they stand for themselves (a backslash before
// one stays a backslash), anywhere else they end the parse.
template <typename Unit>
class Parser {
public:
    static constexpr bool kBytes = std::is_same_v<Unit, char>;
    using View = std::basic_string_view<Unit>;

    Parser(View text, Tree& tree) : m_text(text), m_tree(tree) {}

    std::optional<Value> ParseDocument() {
        SkipSpace();
        std::optional<Value> value = ParseValue(0);
        if (!value) {
            return std::nullopt;
        }
        SkipSpace();
        if (m_pos != m_text.size()) {
            return std::nullopt;
        }
        return value;
    }

private:
    char16_t At(size_t at) const {
        return static_cast<char16_t>(static_cast<UnitValue>(m_text[at]));
    }
    using UnitValue = std::conditional_t<kBytes, unsigned char, char16_t>;

    void SkipSpace() {
        while (m_pos < m_text.size()) {
            const char16_t c = At(m_pos);
            if (c != u' ' && c != u'\t' && (kBytes || (c != u'\n' && c != u'\r'))) {
                break;
            }
            ++m_pos;
        }
    }

    bool Literal(std::string_view word) {
        if (m_text.size() - m_pos < word.size()) {
            return false;
        }
        for (size_t i = 0; i < word.size(); ++i) {
            if (At(m_pos + i) != static_cast<char16_t>(word[i])) {
                return false;
            }
        }
        m_pos += word.size();
        return true;
    }

    // Elements and members gather here, one stack for the whole document, and move into a block
    // of their exact size once their container ends: no container grows element by element.
    BlockStack<Value> m_elements;
    BlockStack<Member> m_members;
    // A string being unescaped or decoded.
    std::u16string m_scratch;

    std::optional<Value> ParseValue(int depth) {
        if (m_pos >= m_text.size() || depth > kMaxDepth) {
            return std::nullopt;
        }
        switch (At(m_pos)) {
            case u'{':
                return ParseObject(depth);
            case u'[':
                return ParseArray(depth);
            case u'"': {
                Value s;
                if (!ParseString(s)) {
                    return std::nullopt;
                }
                return s;
            }
            case u't':
                return Literal("true") ? std::optional<Value>(Value::Boolean(true)) : std::nullopt;
            case u'f':
                return Literal("false") ? std::optional<Value>(Value::Boolean(false))
                                        : std::nullopt;
            case u'n':
                return Literal("null") ? std::optional<Value>(Value::Null()) : std::nullopt;
            default:
                return ParseNumber();
        }
    }

    // The part objects and arrays share: the empty container, then items separated by ","
    // up to `close`. False when the container is not well formed.
    template <typename ParseItem>
    bool ParseItems(char16_t close, ParseItem parseItem) {
        ++m_pos;  // the opening bracket
        SkipSpace();
        if (m_pos < m_text.size() && At(m_pos) == close) {
            ++m_pos;
            return true;
        }
        for (;;) {
            SkipSpace();
            if (!parseItem()) {
                return false;
            }
            SkipSpace();
            if (m_pos >= m_text.size()) {
                return false;
            }
            if (At(m_pos) == u',') {
                ++m_pos;
                continue;
            }
            if (At(m_pos) == close) {
                ++m_pos;
                return true;
            }
            return false;
        }
    }

    std::optional<Value> ParseObject(int depth) {
        const size_t base = m_members.size();
        const bool complete = ParseItems(u'}', [&] {
            Member member;
            if (m_pos >= m_text.size() || At(m_pos) != u'"' || !ParseString(member.name)) {
                return false;
            }
            SkipSpace();
            if (m_pos >= m_text.size() || At(m_pos) != u':') {
                return false;
            }
            ++m_pos;
            SkipSpace();
            std::optional<Value> value = ParseValue(depth + 1);
            if (!value) {
                return false;
            }
            member.value = *value;
            m_members.push_back(member);
            return true;
        });
        if (!complete) {
            m_members.resize(base);
            return std::nullopt;
        }
        const Value object = m_tree.Object(m_members.data() + base, m_members.size() - base);
        m_members.resize(base);
        return object;
    }

    std::optional<Value> ParseArray(int depth) {
        const size_t base = m_elements.size();
        const bool complete = ParseItems(u']', [&] {
            std::optional<Value> element = ParseValue(depth + 1);
            if (!element) {
                return false;
            }
            m_elements.push_back(*element);
            return true;
        });
        if (!complete) {
            m_elements.resize(base);
            return std::nullopt;
        }
        const Value array = m_tree.Array(m_elements.data() + base, m_elements.size() - base);
        m_elements.resize(base);
        return array;
    }

    static int HexDigit(char16_t c) {
        if (c >= u'0' && c <= u'9') {
            return c - u'0';
        }
        if (c >= u'a' && c <= u'f') {
            return c - u'a' + 10;
        }
        if (c >= u'A' && c <= u'F') {
            return c - u'A' + 10;
        }
        return -1;
    }

    static bool IsLineBreak(char16_t c) { return kBytes && (c == u'\r' || c == u'\n'); }

    // Whether a unit ends a plain run of a string: a quote, a backslash, a control character,
    // or one beyond ASCII (a GBK byte to decode, or a UTF-16 unit that may need two bytes).
    static bool EndsPlainRun(char16_t c) {
        return c == u'"' || c == u'\\' || c < 0x20 || c >= 0x80;
    }

    bool ParseString(Value& value) {
        ++m_pos;  // opening quote
        // Most strings are plain ASCII to their closing quote, held one byte a unit as they are.
        const size_t start = m_pos;
        while (m_pos < m_text.size() && !EndsPlainRun(At(m_pos))) {
            ++m_pos;
        }
        if (m_pos < m_text.size() && At(m_pos) == u'"') {
            if constexpr (kBytes) {
                value = m_tree.OneByteString(m_text.substr(start, m_pos - start));
            } else {
                char buffer[64];
                const size_t size = m_pos - start;
                if (size <= sizeof buffer) {
                    for (size_t i = 0; i < size; ++i) {
                        buffer[i] = static_cast<char>(m_text[start + i]);
                    }
                    value = m_tree.OneByteString(std::string_view(buffer, size));
                } else {
                    value = m_tree.String(m_text.substr(start, size));
                }
            }
            ++m_pos;
            return true;
        }
        m_scratch.clear();
        for (size_t i = start; i < m_pos; ++i) {
            m_scratch += At(i);
        }
        if (!ParseStringRest(m_scratch)) {
            return false;
        }
        value = m_tree.String(m_scratch);
        return true;
    }

    // The rest of a string from m_pos, appended to `out`, up to and past its closing quote.
    bool ParseStringRest(std::u16string& out) {
        for (;;) {
            const size_t runStart = m_pos;
            bool high = false;
            while (m_pos < m_text.size()) {
                const char16_t c = At(m_pos);
                if constexpr (kBytes) {
                    // A pair's second byte may be a backslash; it is part of the character.
                    if (c >= 0x80) {
                        high = true;
                        m_pos += c == 0x80 ? 1 : 2;
                        continue;
                    }
                }
                if (c == u'"' || c == u'\\' || (c < 0x20 && !IsLineBreak(c))) {
                    break;
                }
                ++m_pos;
            }
            if constexpr (kBytes) {
                const View run = m_text.substr(runStart, m_pos - runStart);
                if (high) {
                    AppendAnsiAsU16(std::string_view(run.data(), run.size()), out);
                } else {
                    out.append(run.begin(), run.end());
                }
            } else {
                out.append(m_text.substr(runStart, m_pos - runStart));
            }
            if (m_pos >= m_text.size() || At(m_pos) < 0x20) {
                return false;  // unterminated, or a raw control character
            }
            if (At(m_pos) == u'"') {
                ++m_pos;
                return true;
            }
            if (++m_pos >= m_text.size()) {
                return false;
            }
            const char16_t escape = At(m_pos++);
            if (IsLineBreak(escape)) {
                // The break became an escape of its own, so this backslash escapes the
                // backslash of that escape: a backslash, then the letter.
                out += u'\\';
                out += escape == u'\r' ? u'r' : u'n';
                continue;
            }
            switch (escape) {
                case u'"':
                case u'\\':
                case u'/':
                    out += escape;
                    break;
                case u'b':
                    out += u'\b';
                    break;
                case u'f':
                    out += u'\f';
                    break;
                case u'n':
                    out += u'\n';
                    break;
                case u'r':
                    out += u'\r';
                    break;
                case u't':
                    out += u'\t';
                    break;
                case u'u': {
                    if (m_pos + 4 > m_text.size()) {
                        return false;
                    }
                    int unit = 0;
                    for (int i = 0; i < 4; ++i) {
                        const int digit = HexDigit(At(m_pos++));
                        if (digit < 0) {
                            return false;
                        }
                        unit = unit * 16 + digit;
                    }
                    out += static_cast<char16_t>(unit);
                    break;
                }
                default:
                    return false;
            }
        }
    }

    std::optional<Value> ParseNumber() {
        const size_t start = m_pos;
        auto digits = [this] {
            const size_t from = m_pos;
            while (m_pos < m_text.size() && At(m_pos) >= u'0' && At(m_pos) <= u'9') {
                ++m_pos;
            }
            return m_pos - from;
        };
        if (m_pos < m_text.size() && At(m_pos) == u'-') {
            ++m_pos;
        }
        const size_t intStart = m_pos;
        const size_t intDigits = digits();
        if (intDigits == 0 || (intDigits > 1 && At(intStart) == u'0')) {
            return std::nullopt;
        }
        size_t fractionDigits = 0;
        if (m_pos < m_text.size() && At(m_pos) == u'.') {
            ++m_pos;
            fractionDigits = digits();
            if (fractionDigits == 0) {
                return std::nullopt;
            }
        }
        // Up to fifteen digits and no exponent, as most numbers are: the digits make an exact
        // integer and the fraction's power of ten is exact, so one division rounds the value
        // correctly, as the full conversion would.
        if (intDigits + fractionDigits <= 15 &&
            (m_pos >= m_text.size() || (At(m_pos) != u'e' && At(m_pos) != u'E'))) {
            static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
            uint64_t mantissa = 0;
            for (size_t i = intStart; i < m_pos; ++i) {
                if (At(i) != u'.') {
                    mantissa = mantissa * 10 + static_cast<uint64_t>(At(i) - u'0');
                }
            }
            double value = static_cast<double>(mantissa);
            if (fractionDigits > 0) {
                value /= kPowers[fractionDigits];
            }
            return Value::Number(At(start) == u'-' ? -value : value);
        }
        long long exponent = 0;
        if (m_pos < m_text.size() && (At(m_pos) == u'e' || At(m_pos) == u'E')) {
            ++m_pos;
            bool negative = false;
            if (m_pos < m_text.size() && (At(m_pos) == u'+' || At(m_pos) == u'-')) {
                negative = At(m_pos) == u'-';
                ++m_pos;
            }
            const size_t expStart = m_pos;
            if (digits() == 0) {
                return std::nullopt;
            }
            for (size_t i = expStart; i < m_pos && exponent < 100000; ++i) {
                exponent = exponent * 10 + (At(i) - u'0');
            }
            exponent = negative ? -exponent : exponent;
        }
        char buffer[64];
        std::string longer;
        const size_t length = m_pos - start;
        char* digitsAt = buffer;
        if (length > sizeof buffer) {
            longer.resize(length);
            digitsAt = longer.data();
        }
        for (size_t i = start; i < m_pos; ++i) {
            digitsAt[i - start] = static_cast<char>(At(i));
        }
        const std::string_view ascii(digitsAt, length);
        double value = 0;
        const auto result = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
        if (result.ec == std::errc::result_out_of_range) {
            // Too large becomes Infinity, too small becomes zero, as in the engine.
            const bool negative = ascii[0] == '-';
            const long long magnitude = exponent + static_cast<long long>(intDigits);
            const bool zeroMantissa = ascii.find_first_of("123456789") >= ascii.find_first_of("eE");
            value =
                (magnitude > 0 && !zeroMantissa) ? std::numeric_limits<double>::infinity() : 0.0;
            value = negative ? -value : value;
        } else if (result.ec != std::errc()) {
            return std::nullopt;
        }
        return Value::Number(value);
    }

    View m_text;
    Tree& m_tree;
    size_t m_pos = 0;
};

}  // namespace

std::optional<Value> ParseJson(std::u16string_view text, Tree& tree) {
    return Parser<char16_t>(text, tree).ParseDocument();
}

std::optional<Value> ParseAnsiJson(std::string_view gbk, Tree& tree) {
    if (IsTableDecodable(gbk)) {
        return Parser<char>(gbk, tree).ParseDocument();
    }
    std::u16string wide = AnsiToU16(gbk);
    // Line breaks become escapes: inside a string they survive as CR or LF, between tokens they
    // are not JSON.
    if (wide.find_first_of(u"\r\n") != std::u16string::npos) {
        std::u16string escaped;
        escaped.reserve(wide.size() + 16);
        for (char16_t c : wide) {
            if (c == u'\r') {
                escaped += u"\\r";
            } else if (c == u'\n') {
                escaped += u"\\n";
            } else {
                escaped += c;
            }
        }
        wide = std::move(escaped);
    }
    return ParseJson(wide, tree);
}

}  // namespace velmora::json_detail
