#include "text/json_parser.h"

#include <charconv>
#include <cstddef>
#include <iterator>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "text/encoding.h"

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

    explicit Parser(View text) : m_text(text) {}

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

    // Elements and members gather here, one stack for the whole document, and move into a vector
    // of their exact size once their container ends: no container grows element by element.
    std::vector<Value> m_elements;
    std::vector<std::pair<std::u16string, Value>> m_members;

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
                std::u16string s;
                if (!ParseString(s)) {
                    return std::nullopt;
                }
                return Value::String(std::move(s));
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
        Value object = Value::Object();
        const size_t base = m_members.size();
        const bool complete = ParseItems(u'}', [&] {
            std::u16string name;
            if (m_pos >= m_text.size() || At(m_pos) != u'"' || !ParseString(name)) {
                return false;
            }
            SkipSpace();
            if (m_pos >= m_text.size() || At(m_pos) != u':') {
                return false;
            }
            ++m_pos;
            SkipSpace();
            std::optional<Value> member = ParseValue(depth + 1);
            if (!member) {
                return false;
            }
            m_members.emplace_back(std::move(name), std::move(*member));
            return true;
        });
        if (!complete) {
            m_members.resize(base);
            return std::nullopt;
        }
        ObjectData& data = *object.object;
        const size_t count = m_members.size() - base;
        // Names repeat rarely; when one does, the later value takes the earlier place.
        bool simple = count <= ObjectData::kLinearLimit;
        if (simple) {
            for (size_t i = base; i < m_members.size() && simple; ++i) {
                for (size_t k = base; k < i; ++k) {
                    if (m_members[k].first == m_members[i].first) {
                        simple = false;
                        break;
                    }
                }
            }
        }
        if (simple) {
            data.members.reserve(count);
            for (size_t i = base; i < m_members.size(); ++i) {
                if (ArrayIndexOf(m_members[i].first)) {
                    data.hasIndexNames = true;
                }
                data.members.push_back(std::move(m_members[i]));
            }
        } else {
            for (size_t i = base; i < m_members.size(); ++i) {
                data.Set(std::move(m_members[i].first), std::move(m_members[i].second));
            }
        }
        m_members.resize(base);
        return object;
    }

    std::optional<Value> ParseArray(int depth) {
        Value array = Value::Array();
        const size_t base = m_elements.size();
        const bool complete = ParseItems(u']', [&] {
            std::optional<Value> element = ParseValue(depth + 1);
            if (!element) {
                return false;
            }
            m_elements.push_back(std::move(*element));
            return true;
        });
        if (!complete) {
            m_elements.resize(base);
            return std::nullopt;
        }
        array.array->reserve(m_elements.size() - base);
        std::move(m_elements.begin() + static_cast<std::ptrdiff_t>(base), m_elements.end(),
                  std::back_inserter(*array.array));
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

    bool ParseString(std::u16string& out) {
        ++m_pos;  // opening quote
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
        if (m_pos < m_text.size() && At(m_pos) == u'.') {
            ++m_pos;
            if (digits() == 0) {
                return std::nullopt;
            }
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
    size_t m_pos = 0;
};

}  // namespace

std::optional<Value> ParseJson(std::u16string_view text) {
    return Parser<char16_t>(text).ParseDocument();
}

std::optional<Value> ParseAnsiJson(std::string_view gbk) {
    if (IsTableDecodable(gbk)) {
        return Parser<char>(gbk).ParseDocument();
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
    return ParseJson(wide);
}

}  // namespace velmora::json_detail
