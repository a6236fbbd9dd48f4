// JsonObject over a native tree of UTF-16 strings, read and written by path. The results are
// those of a script engine holding the data in a global "da": JSON text as JSON.stringify writes
// it (members in the engine's enumeration order, its number format), U+2400 standing in for a
// stored backslash, and false, "" or 0 wherever the script would have failed.
#include "text/json_object.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "text/encoding.h"
#include "text/gbk_text.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace velmora {

// The tree's types live in a named namespace: JsonObject::Engine holds one of them.
namespace json_tree {

constexpr char16_t kBackslashPlaceholder = 0x2400;
// Deeper documents are refused: parsing, printing and freeing recurse once per level.
constexpr int kMaxDepth = 1000;
// Writing far past an array's end would make the engine allocate a huge sparse array.
constexpr size_t kMaxArrayGrowth = 1u << 20;

enum class Kind : unsigned char { kNull, kBoolean, kNumber, kString, kArray, kObject };

struct ObjectData;
struct Value;
using ArrayData = std::vector<Value>;

struct Value {
    Kind kind = Kind::kNull;
    bool boolean = false;
    double number = 0;
    std::u16string string;
    std::unique_ptr<ArrayData> array;
    std::unique_ptr<ObjectData> object;

    static Value Null() { return {}; }
    static Value Number(double n) {
        Value v;
        v.kind = Kind::kNumber;
        v.number = n;
        return v;
    }
    static Value String(std::u16string s) {
        Value v;
        v.kind = Kind::kString;
        v.string = std::move(s);
        return v;
    }
    static Value Boolean(bool b) {
        Value v;
        v.kind = Kind::kBoolean;
        v.boolean = b;
        return v;
    }
    static Value Array();
    static Value Object();
};

// Array-index names ("0", "17"; not "01") are enumerated first, in ascending order.
std::optional<uint32_t> ArrayIndexOf(std::u16string_view name) {
    if (name.empty() || name.size() > 10 || (name.size() > 1 && name[0] == u'0')) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (char16_t c : name) {
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<uint64_t>(c - u'0');
    }
    if (value >= 0xFFFFFFFFull) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

struct ObjectData {
    std::vector<std::pair<std::u16string, Value>> members;
    bool hasIndexNames = false;
    // Open-addressing index over `members`, built once an object outgrows a linear scan:
    // slot values are member positions + 1, 0 marks a free slot.
    std::vector<uint32_t> slots;
    std::vector<uint32_t> hashes;

    static constexpr size_t kLinearLimit = 12;

    static uint32_t Hash(std::u16string_view name) {
        uint32_t h = 2166136261u;
        for (char16_t c : name) {
            h = (h ^ c) * 16777619u;
        }
        return h;
    }

    void Rebuild() {
        hashes.resize(members.size());
        for (size_t i = 0; i < members.size(); ++i) {
            hashes[i] = Hash(members[i].first);
        }
        size_t size = 32;
        while (size < members.size() * 2) {
            size *= 2;
        }
        slots.assign(size, 0);
        for (size_t i = 0; i < members.size(); ++i) {
            Place(i);
        }
    }

    void Place(size_t member) {
        const size_t mask = slots.size() - 1;
        for (size_t at = hashes[member] & mask;; at = (at + 1) & mask) {
            if (slots[at] == 0) {
                slots[at] = static_cast<uint32_t>(member + 1);
                return;
            }
        }
    }

    Value* Find(std::u16string_view name) {
        if (members.size() <= kLinearLimit) {
            for (auto& member : members) {
                if (member.first == name) {
                    return &member.second;
                }
            }
            return nullptr;
        }
        if (slots.empty()) {
            Rebuild();
        }
        const uint32_t h = Hash(name);
        const size_t mask = slots.size() - 1;
        for (size_t at = h & mask;; at = (at + 1) & mask) {
            const uint32_t slot = slots[at];
            if (slot == 0) {
                return nullptr;
            }
            auto& member = members[slot - 1];
            if (hashes[slot - 1] == h && member.first == name) {
                return &member.second;
            }
        }
    }

    // Setting an existing member keeps its place, as the engine does.
    void Set(std::u16string name, Value value) {
        if (Value* existing = Find(name)) {
            *existing = std::move(value);
            return;
        }
        if (ArrayIndexOf(name)) {
            hasIndexNames = true;
        }
        members.emplace_back(std::move(name), std::move(value));
        if (slots.empty()) {
            return;  // built on the first lookup that needs it
        }
        hashes.push_back(Hash(members.back().first));
        if (members.size() * 2 > slots.size()) {
            Rebuild();
        } else {
            Place(members.size() - 1);
        }
    }

    bool Erase(std::u16string_view name) {
        for (auto it = members.begin(); it != members.end(); ++it) {
            if (it->first == name) {
                members.erase(it);
                slots.clear();
                hashes.clear();
                return true;
            }
        }
        return false;
    }

    // Member positions in enumeration order.
    std::vector<size_t> Order() const {
        std::vector<size_t> order(members.size());
        for (size_t i = 0; i < order.size(); ++i) {
            order[i] = i;
        }
        if (hasIndexNames) {
            std::stable_partition(order.begin(), order.end(), [this](size_t i) {
                return ArrayIndexOf(members[i].first).has_value();
            });
            const auto firstNamed = std::find_if(order.begin(), order.end(), [this](size_t i) {
                return !ArrayIndexOf(members[i].first).has_value();
            });
            std::sort(order.begin(), firstNamed, [this](size_t a, size_t b) {
                return *ArrayIndexOf(members[a].first) < *ArrayIndexOf(members[b].first);
            });
        }
        return order;
    }
};

Value Value::Array() {
    Value v;
    v.kind = Kind::kArray;
    v.array = std::make_unique<ArrayData>();
    return v;
}

Value Value::Object() {
    Value v;
    v.kind = Kind::kObject;
    v.object = std::make_unique<ObjectData>();
    return v;
}

// ---------------------------------------------------------------------------------------------
// Numbers as the script engine writes and reads them.

void AppendNumber(double value, std::u16string& out) {
    if (!std::isfinite(value)) {
        out += u"null";
        return;
    }
    if (value == 0) {
        out += u'0';  // -0 too
        return;
    }
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
    if (text[0] == '-') {
        out += u'-';
        text.remove_prefix(1);
    }
    const size_t ePos = text.find('e');
    std::string digits;
    for (char c : text.substr(0, ePos)) {
        if (c != '.') {
            digits += c;
        }
    }
    int exponent = 0;
    std::from_chars(text.data() + ePos + (text[ePos + 1] == '+' ? 2 : 1), text.data() + text.size(),
                    exponent);
    const int k = static_cast<int>(digits.size());
    const int n = exponent + 1;
    auto put = [&out](std::string_view s) { out.append(s.begin(), s.end()); };
    if (k <= n && n <= 21) {
        put(digits);
        out.append(static_cast<size_t>(n - k), u'0');
    } else if (0 < n && n <= 21) {
        put(std::string_view(digits).substr(0, static_cast<size_t>(n)));
        out += u'.';
        put(std::string_view(digits).substr(static_cast<size_t>(n)));
    } else if (-6 < n && n <= 0) {
        out += u"0.";
        out.append(static_cast<size_t>(-n), u'0');
        put(digits);
    } else {
        out += static_cast<char16_t>(digits[0]);
        if (k > 1) {
            out += u'.';
            put(std::string_view(digits).substr(1));
        }
        out += u'e';
        out += n - 1 >= 0 ? u'+' : u'-';
        put(std::to_string(std::abs(n - 1)));
    }
}

// ---------------------------------------------------------------------------------------------
// JSON text in, as JSON.parse reads it.

// Reads UTF-16 text, or GBK bytes directly (Unit = char) when they decode through the code
// page table. The byte form reads Parse's text as the UTF-16 form reads it after Parse turned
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

    std::optional<Value> ParseObject(int depth) {
        ++m_pos;  // {
        Value object = Value::Object();
        SkipSpace();
        if (m_pos < m_text.size() && At(m_pos) == u'}') {
            ++m_pos;
            return object;
        }
        const size_t base = m_members.size();
        auto finish = [&](bool complete) -> std::optional<Value> {
            if (complete) {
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
            }
            m_members.resize(base);
            return complete ? std::optional<Value>(std::move(object)) : std::nullopt;
        };
        for (;;) {
            SkipSpace();
            std::u16string name;
            if (m_pos >= m_text.size() || At(m_pos) != u'"' || !ParseString(name)) {
                return finish(false);
            }
            SkipSpace();
            if (m_pos >= m_text.size() || At(m_pos) != u':') {
                return finish(false);
            }
            ++m_pos;
            SkipSpace();
            std::optional<Value> member = ParseValue(depth + 1);
            if (!member) {
                return finish(false);
            }
            m_members.emplace_back(std::move(name), std::move(*member));
            SkipSpace();
            if (m_pos >= m_text.size()) {
                return finish(false);
            }
            if (At(m_pos) == u',') {
                ++m_pos;
                continue;
            }
            if (At(m_pos) == u'}') {
                ++m_pos;
                return finish(true);
            }
            return finish(false);
        }
    }

    std::optional<Value> ParseArray(int depth) {
        ++m_pos;  // [
        Value array = Value::Array();
        SkipSpace();
        if (m_pos < m_text.size() && At(m_pos) == u']') {
            ++m_pos;
            return array;
        }
        const size_t base = m_elements.size();
        auto finish = [&](bool complete) -> std::optional<Value> {
            if (complete) {
                array.array->reserve(m_elements.size() - base);
                std::move(m_elements.begin() + static_cast<std::ptrdiff_t>(base), m_elements.end(),
                          std::back_inserter(*array.array));
            }
            m_elements.resize(base);
            return complete ? std::optional<Value>(std::move(array)) : std::nullopt;
        };
        for (;;) {
            SkipSpace();
            std::optional<Value> element = ParseValue(depth + 1);
            if (!element) {
                return finish(false);
            }
            m_elements.push_back(std::move(*element));
            SkipSpace();
            if (m_pos >= m_text.size()) {
                return finish(false);
            }
            if (At(m_pos) == u',') {
                ++m_pos;
                continue;
            }
            if (At(m_pos) == u']') {
                ++m_pos;
                return finish(true);
            }
            return finish(false);
        }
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

std::optional<Value> ParseJson(std::u16string_view text) {
    return Parser<char16_t>(text).ParseDocument();
}

// ---------------------------------------------------------------------------------------------
// JSON text out, as JSON.stringify writes it.

void AppendQuoted(std::u16string_view s, std::u16string& out) {
    static constexpr char16_t kHex[] = u"0123456789abcdef";
    out += u'"';
    size_t runStart = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const char16_t c = s[i];
        const bool plain = c >= 0x20 && c != u'"' && c != u'\\' && (c < 0xD800 || c > 0xDFFF);
        if (plain) {
            continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
            s[i + 1] <= 0xDFFF) {
            ++i;  // a well-formed pair stays as it is
            continue;
        }
        out.append(s.substr(runStart, i - runStart));
        runStart = i + 1;
        switch (c) {
            case u'"':
                out += u"\\\"";
                break;
            case u'\\':
                out += u"\\\\";
                break;
            case u'\b':
                out += u"\\b";
                break;
            case u'\f':
                out += u"\\f";
                break;
            case u'\n':
                out += u"\\n";
                break;
            case u'\r':
                out += u"\\r";
                break;
            case u'\t':
                out += u"\\t";
                break;
            default:
                out += u"\\u";
                out += kHex[(c >> 12) & 0xF];
                out += kHex[(c >> 8) & 0xF];
                out += kHex[(c >> 4) & 0xF];
                out += kHex[c & 0xF];
        }
    }
    out.append(s.substr(runStart));
    out += u'"';
}

void AppendJson(const Value& value, std::u16string& out) {
    switch (value.kind) {
        case Kind::kNull:
            out += u"null";
            break;
        case Kind::kBoolean:
            out += value.boolean ? u"true" : u"false";
            break;
        case Kind::kNumber:
            AppendNumber(value.number, out);
            break;
        case Kind::kString:
            AppendQuoted(value.string, out);
            break;
        case Kind::kArray: {
            out += u'[';
            bool first = true;
            for (const Value& element : *value.array) {
                if (!first) {
                    out += u',';
                }
                first = false;
                AppendJson(element, out);
            }
            out += u']';
            break;
        }
        case Kind::kObject: {
            out += u'{';
            bool first = true;
            const ObjectData& object = *value.object;
            auto put = [&](const std::pair<std::u16string, Value>& member) {
                if (!first) {
                    out += u',';
                }
                first = false;
                AppendQuoted(member.first, out);
                out += u':';
                AppendJson(member.second, out);
            };
            if (object.hasIndexNames) {
                for (size_t i : object.Order()) {
                    put(object.members[i]);
                }
            } else {
                for (const auto& member : object.members) {
                    put(member);
                }
            }
            out += u'}';
            break;
        }
    }
}

void RestoreBackslashes(std::u16string& text) {
    std::replace(text.begin(), text.end(), kBackslashPlaceholder, u'\\');
}

// ---------------------------------------------------------------------------------------------
// Paths: a root name, then ".name", "[index]" or ["name"] steps.

struct Path {
    std::u16string root;
    std::vector<std::u16string> steps;
};

std::u16string CanonicalNumberName(std::u16string_view literal) {
    std::string ascii(literal.begin(), literal.end());
    double value = 0;
    const auto result = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (result.ec != std::errc() || result.ptr != ascii.data() + ascii.size()) {
        return {};
    }
    std::u16string name;
    if (!std::isfinite(value)) {
        name = value > 0 ? u"Infinity" : u"-Infinity";
    } else {
        AppendNumber(value, name);
    }
    return name;
}

bool IsSpace(char16_t c) {
    return c == u' ' || c == u'\t';
}

// A name that may follow ".": letters, digits, "_" and "$", not starting with a digit; any
// character beyond ASCII counts as a letter.
bool IsIdentifier(std::u16string_view name) {
    if (name.empty() || (name[0] >= u'0' && name[0] <= u'9')) {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char16_t c) {
        return c >= 0x80 || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
               (c >= u'0' && c <= u'9') || c == u'_' || c == u'$';
    });
}

std::optional<Path> ParsePath(std::u16string_view text) {
    Path path;
    size_t pos = 0;
    while (pos < text.size() && text[pos] != u'.' && text[pos] != u'[') {
        ++pos;
    }
    path.root = std::u16string(text.substr(0, pos));
    if (path.root.empty()) {
        return std::nullopt;
    }
    while (pos < text.size()) {
        if (text[pos] == u'.') {
            const size_t from = ++pos;
            while (pos < text.size() && text[pos] != u'.' && text[pos] != u'[') {
                ++pos;
            }
            if (!IsIdentifier(text.substr(from, pos - from))) {
                return std::nullopt;  // "a.1" or "a.b-c" is no member access
            }
            path.steps.emplace_back(text.substr(from, pos - from));
            continue;
        }
        // "[" ... "]"
        ++pos;
        while (pos < text.size() && IsSpace(text[pos])) {
            ++pos;
        }
        if (pos >= text.size()) {
            return std::nullopt;
        }
        std::u16string name;
        if (text[pos] == u'"' || text[pos] == u'\'') {
            const char16_t quote = text[pos++];
            for (;;) {
                if (pos >= text.size()) {
                    return std::nullopt;
                }
                const char16_t c = text[pos++];
                if (c == quote) {
                    break;
                }
                if (c != u'\\') {
                    name += c;
                    continue;
                }
                if (pos >= text.size()) {
                    return std::nullopt;
                }
                const char16_t e = text[pos++];
                switch (e) {
                    case u'n':
                        name += u'\n';
                        break;
                    case u'r':
                        name += u'\r';
                        break;
                    case u't':
                        name += u'\t';
                        break;
                    case u'b':
                        name += u'\b';
                        break;
                    case u'f':
                        name += u'\f';
                        break;
                    case u'v':
                        name += u'\v';
                        break;
                    case u'0':
                        name += u'\0';
                        break;
                    case u'u': {
                        if (pos + 4 > text.size()) {
                            return std::nullopt;
                        }
                        std::string hex(text.begin() + static_cast<std::ptrdiff_t>(pos),
                                        text.begin() + static_cast<std::ptrdiff_t>(pos + 4));
                        unsigned unit = 0;
                        const auto r = std::from_chars(hex.data(), hex.data() + 4, unit, 16);
                        if (r.ec != std::errc() || r.ptr != hex.data() + 4) {
                            return std::nullopt;
                        }
                        name += static_cast<char16_t>(unit);
                        pos += 4;
                        break;
                    }
                    default:
                        name += e;
                }
            }
        } else {
            const size_t from = pos;
            while (pos < text.size() && text[pos] != u']' && !IsSpace(text[pos])) {
                ++pos;
            }
            name = CanonicalNumberName(text.substr(from, pos - from));
            if (name.empty()) {
                return std::nullopt;  // only numbers and quoted names: nothing is evaluated
            }
        }
        while (pos < text.size() && IsSpace(text[pos])) {
            ++pos;
        }
        if (pos >= text.size() || text[pos] != u']') {
            return std::nullopt;
        }
        ++pos;
        path.steps.push_back(std::move(name));
    }
    return path;
}

// Holds a value found by path: a place in the tree, or a computed one (a length, a character).
struct Lookup {
    Value* place = nullptr;
    std::optional<Value> computed;
    bool failed = false;  // the script would have thrown (a step into null or undefined)

    const Value* get() const { return place ? place : (computed ? &*computed : nullptr); }
};

// One step from `base`. Missing members give nothing; stepping into null fails.
Lookup Step(Value* base, std::u16string_view name) {
    Lookup result;
    if (!base || base->kind == Kind::kNull) {
        result.failed = true;
        return result;
    }
    switch (base->kind) {
        case Kind::kObject:
            result.place = base->object->Find(name);
            break;
        case Kind::kArray:
            if (const auto index = ArrayIndexOf(name)) {
                if (*index < base->array->size()) {
                    result.place = &(*base->array)[*index];
                }
            } else if (name == u"length") {
                result.computed = Value::Number(static_cast<double>(base->array->size()));
            }
            break;
        case Kind::kString:
            if (const auto index = ArrayIndexOf(name)) {
                if (*index < base->string.size()) {
                    result.computed = Value::String(std::u16string(1, base->string[*index]));
                }
            } else if (name == u"length") {
                result.computed = Value::Number(static_cast<double>(base->string.size()));
            }
            break;
        default:
            break;
    }
    return result;
}

}  // namespace json_tree

using namespace json_tree;

struct JsonObject::Engine {
    // A failed parse leaves the root null; "undefined" is never stored.
    Value root = Value::Object();
};

namespace {

using Engine = JsonObject::Engine;

Lookup Evaluate(Engine* engine, std::u16string_view rootName, const Path& path) {
    Lookup result;
    if (!engine || path.root != rootName) {
        result.failed = true;  // an unknown global is a reference error
        return result;
    }
    result.place = &engine->root;
    for (const auto& step : path.steps) {
        if (result.computed) {
            // Lengths and characters have no members that live in the tree.
            Value value = std::move(*result.computed);
            result = Step(&value, step);
            result.place = nullptr;
            continue;
        }
        result = Step(result.place, step);
        if (result.failed) {
            return result;
        }
    }
    return result;
}

// Stores `value` at `path`, as "path = value" would. False when the script would throw or the
// store would have no effect (a member of a string or number).
bool Assign(Engine* engine, std::u16string_view rootName, const Path& path, Value value) {
    if (!engine || path.root != rootName) {
        return false;
    }
    if (path.steps.empty()) {
        engine->root = std::move(value);
        return true;
    }
    Path parentPath{path.root, {path.steps.begin(), path.steps.end() - 1}};
    Lookup parent = Evaluate(engine, rootName, parentPath);
    Value* base = parent.place;
    if (parent.failed || !base) {
        return false;
    }
    const std::u16string& name = path.steps.back();
    if (base->kind == Kind::kObject) {
        base->object->Set(name, std::move(value));
        return true;
    }
    if (base->kind != Kind::kArray) {
        return false;
    }
    ArrayData& array = *base->array;
    if (const auto index = ArrayIndexOf(name)) {
        if (*index >= array.size()) {
            if (*index - array.size() > kMaxArrayGrowth) {
                return false;
            }
            array.resize(static_cast<size_t>(*index) + 1);  // holes read as null
        }
        array[*index] = std::move(value);
        return true;
    }
    if (name == u"length" && value.kind == Kind::kNumber && value.number >= 0 &&
        value.number == std::floor(value.number) &&
        value.number <= static_cast<double>(array.size() + kMaxArrayGrowth)) {
        array.resize(static_cast<size_t>(value.number));
        return true;
    }
    return false;
}

// The merge of the helper script: arrays take source's elements at their end, objects take
// source's members, recursing where both hold containers.
void Extend(Value& target, Value source) {
    if (target.kind == Kind::kArray) {
        if (source.kind == Kind::kArray) {
            for (Value& element : *source.array) {
                target.array->push_back(std::move(element));
            }
        } else if (source.kind == Kind::kString) {
            for (char16_t c : source.string) {
                target.array->push_back(Value::String(std::u16string(1, c)));
            }
        }
        return;
    }
    if (target.kind != Kind::kObject) {
        return;  // members set on a string or number are lost
    }
    auto mergeMember = [&target](std::u16string name, Value member) {
        Value* present = target.object->Find(name);
        if (present && (present->kind == Kind::kObject || present->kind == Kind::kArray)) {
            Extend(*present, std::move(member));
        } else {
            // Strings, booleans and missing members are replaced; so are numbers, and so is
            // null, which the script could not merge into at all.
            target.object->Set(std::move(name), std::move(member));
        }
    };
    if (source.kind == Kind::kObject) {
        for (size_t i : source.object->Order()) {
            auto& member = source.object->members[i];
            mergeMember(std::move(member.first), std::move(member.second));
        }
    } else if (source.kind == Kind::kArray) {
        for (size_t i = 0; i < source.array->size(); ++i) {
            std::u16string name;
            AppendNumber(static_cast<double>(i), name);
            mergeMember(std::move(name), std::move((*source.array)[i]));
        }
    }
}

std::u16string Wide(std::string_view gbk) {
    return AnsiToU16(gbk);
}

}  // namespace

JsonObject::JsonObject() : m_rootName("da") {
    Create();
}
JsonObject::~JsonObject() = default;
JsonObject::JsonObject(const JsonObject&) = default;
JsonObject& JsonObject::operator=(const JsonObject&) = default;

void JsonObject::Destroy() {
    m_engine.reset();
}

void JsonObject::Create() {
    m_engine = std::make_shared<Engine>();
}

namespace {

// A large answer's tree is hundreds of thousands of small blocks, freed when the next page of
// the list replaces it. By default the C library hands the freed top of the heap back to the
// system at once, and the next tree then faults every page in again, which costs more than the
// parse. Keeping up to this much at the heap's top lets the next tree reuse those pages. The
// setting is the process's; it is made once, on the first large answer.
constexpr size_t kLargeAnswer = 1u << 20;
constexpr int kKeptHeapTop = 64 << 20;

void KeepHeapTopForLargeTrees() {
#if defined(__GLIBC__)
    static std::once_flag once;
    std::call_once(once, [] { mallopt(M_TOP_PAD, kKeptHeapTop); });
#endif
}

}  // namespace

bool JsonObject::Parse(std::string_view text) {
    if (!m_engine) {
        return false;
    }
    if (text.size() >= kLargeAnswer) {
        KeepHeapTopForLargeTrees();
    }
    // A fresh tree: copies made before keep the old one.
    Create();
    m_engine->root = Value::Null();
    if (IsTableDecodable(text)) {
        std::optional<Value> parsed = Parser<char>(text).ParseDocument();
        if (parsed) {
            m_engine->root = std::move(*parsed);
        }
        return m_engine->root.kind != Kind::kNull;
    }
    std::u16string wide = Wide(text);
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
    std::optional<Value> parsed = ParseJson(wide);
    if (parsed) {
        m_engine->root = std::move(*parsed);
    }
    return m_engine->root.kind != Kind::kNull;
}

bool JsonObject::Clear() {
    if (!m_engine) {
        return false;
    }
    m_engine->root = Value::Object();
    return true;
}

bool JsonObject::ResolvePath(std::string& path) const {
    auto holds = [this](std::string_view candidate) {
        const std::optional<Path> parsed = ParsePath(Wide(candidate));
        if (!parsed) {
            return false;
        }
        const Lookup found = Evaluate(m_engine.get(), Wide(m_rootName), *parsed);
        const Value* value = found.get();
        return !found.failed && value && value->kind != Kind::kNull;
    };
    if (path.compare(0, m_rootName.size(), m_rootName) == 0 && holds(path)) {
        return true;
    }
    if (path.empty()) {
        path = m_rootName;
    } else if (path[0] == '[') {
        path = m_rootName + path;
    } else {
        path = m_rootName + "." + path;
    }
    return holds(path);
}

namespace {

// The value a resolved path names, or null when it names nothing.
const Value* Find(const std::shared_ptr<JsonObject::Engine>& engine, const std::string& rootName,
                  const std::string& resolved, Lookup& holder) {
    const std::optional<Path> parsed = ParsePath(Wide(resolved));
    if (!parsed) {
        return nullptr;
    }
    holder = Evaluate(engine.get(), Wide(rootName), *parsed);
    return holder.failed ? nullptr : holder.get();
}

std::string JsonTextOf(const Value* value) {
    if (!value) {
        return {};  // JSON.stringify(undefined) has no text
    }
    std::u16string out;
    AppendJson(*value, out);
    RestoreBackslashes(out);
    return U16ToAnsi(out);
}

std::string PlainTextOf(const Value* value) {
    if (!value || value->kind != Kind::kString) {
        return {};  // only strings have a plain form
    }
    std::u16string out = value->string;
    RestoreBackslashes(out);
    return U16ToAnsi(out);
}

std::string IndexPath(const std::string& resolved, int index) {
    return resolved + "[" + std::to_string(index) + "]";
}

}  // namespace

// The root itself, not resolved: a null root still prints as "null".
std::string JsonObject::ToText() const {
    return m_engine ? JsonTextOf(&m_engine->root) : std::string();
}

bool JsonObject::SetValue(std::string_view path, std::string_view value, bool jsonForm) {
    std::string resolved(path);
    const bool held = ResolvePath(resolved);
    const std::optional<Path> parsed = ParsePath(Wide(resolved));
    if (!m_engine || !parsed) {
        return false;
    }
    if (!jsonForm) {
        std::u16string text = Wide(value);
        std::replace(text.begin(), text.end(), u'\\', kBackslashPlaceholder);
        return Assign(m_engine.get(), Wide(m_rootName), *parsed, Value::String(std::move(text)));
    }
    std::optional<Value> data = ParseJson(value.empty() ? u"{}" : Wide(value));
    if (!data) {
        return false;
    }
    if (held) {
        Lookup found = Evaluate(m_engine.get(), Wide(m_rootName), *parsed);
        if (found.place) {
            Extend(*found.place, std::move(*data));
            return true;
        }
        return false;  // a computed value such as a length cannot take members
    }
    return Assign(m_engine.get(), Wide(m_rootName), *parsed, std::move(*data));
}

bool JsonObject::SetExpression(std::string_view path, std::string_view expression) {
    std::string resolved(path);
    ResolvePath(resolved);
    const std::optional<Path> parsed = ParsePath(Wide(resolved));
    std::optional<Value> data = ParseJson(Wide(expression));
    if (!m_engine || !parsed || !data) {
        return false;
    }
    return Assign(m_engine.get(), Wide(m_rootName), *parsed, std::move(*data));
}

int JsonObject::TypeOf(std::string_view path) const {
    std::string resolved(path);
    ResolvePath(resolved);
    Lookup holder;
    const Value* value = Find(m_engine, m_rootName, resolved, holder);
    if (!value) {
        return kJsonNull;
    }
    switch (value->kind) {
        case Kind::kNull:
            return kJsonNull;
        case Kind::kString:
            return kJsonString;
        case Kind::kArray:
            return kJsonArray;
        case Kind::kObject:
            return kJsonObjectType;
        case Kind::kNumber:
            return kJsonNumber;
        case Kind::kBoolean:
            return kJsonBoolean;
    }
    return kJsonOther;
}

std::string JsonObject::GetText(std::string_view path, bool jsonForm) const {
    std::string resolved(path);
    ResolvePath(resolved);
    Lookup holder;
    const Value* value = Find(m_engine, m_rootName, resolved, holder);
    return jsonForm ? JsonTextOf(value) : PlainTextOf(value);
}

int JsonObject::MemberNames(std::vector<std::string>& names, std::string_view path) const {
    std::string resolved(path);
    ResolvePath(resolved);
    Lookup holder;
    const Value* value = Find(m_engine, m_rootName, resolved, holder);
    names.clear();
    if (!value || value->kind != Kind::kObject) {
        return 0;
    }
    // The names travel as one CR LF joined text, so a name holding CR LF splits and an empty
    // last name is lost, as the engine's callers always saw.
    std::u16string joined;
    bool first = true;
    for (size_t i : value->object->Order()) {
        if (!first) {
            joined += u"\r\n";
        }
        first = false;
        joined += value->object->members[i].first;
    }
    names = SplitLines(U16ToAnsi(joined));
    return static_cast<int>(names.size());
}

int JsonObject::Count(std::string_view path) const {
    std::string resolved(path);
    ResolvePath(resolved);
    Lookup holder;
    const Value* value = Find(m_engine, m_rootName, resolved, holder);
    return value && value->kind == Kind::kArray ? static_cast<int>(value->array->size()) : 0;
}

namespace {

JsonObject ObjectFromValue(const Value* value) {
    JsonObject result;
    if (!value) {
        result.Parse("");  // no text: the new root stays null
        return result;
    }
    std::u16string text;
    AppendJson(*value, text);
    RestoreBackslashes(text);
    // The round trip goes through JSON text; keeping it in UTF-16 spares characters GBK lacks.
    std::optional<Value> parsed = ParseJson(text);
    result.Parse("null");
    if (parsed && parsed->kind != Kind::kNull) {
        result.GetEngine()->root = std::move(*parsed);
    }
    return result;
}

}  // namespace

JsonObject JsonObject::GetObject(std::string_view path) const {
    std::string resolved(path);
    ResolvePath(resolved);
    Lookup holder;
    return ObjectFromValue(Find(m_engine, m_rootName, resolved, holder));
}

bool JsonObject::Append(std::string_view value, std::string_view path, bool jsonForm) {
    std::string resolved(path);
    ResolvePath(resolved);
    const std::optional<Path> parsed = ParsePath(Wide(resolved));
    if (!m_engine || !parsed) {
        return false;
    }
    std::optional<Value> element =
        jsonForm ? ParseJson(Wide(value)) : std::optional<Value>(Value::String(Wide(value)));
    if (!element) {
        return false;
    }
    Lookup found = Evaluate(m_engine.get(), Wide(m_rootName), *parsed);
    if (found.failed) {
        return false;
    }
    if (!found.place || found.place->kind != Kind::kArray) {
        if (!Assign(m_engine.get(), Wide(m_rootName), *parsed, Value::Array())) {
            return false;
        }
        found = Evaluate(m_engine.get(), Wide(m_rootName), *parsed);
        if (!found.place || found.place->kind != Kind::kArray) {
            return false;
        }
    }
    found.place->array->push_back(std::move(*element));
    return true;
}

JsonObject JsonObject::GetElementObject(int index, std::string_view path) const {
    std::string resolved(path);
    ResolvePath(resolved);
    Lookup holder;
    return ObjectFromValue(Find(m_engine, m_rootName, IndexPath(resolved, index), holder));
}

std::string JsonObject::GetElementText(int index, std::string_view path, bool jsonForm) const {
    std::string resolved(path);
    ResolvePath(resolved);
    Lookup holder;
    const Value* value = Find(m_engine, m_rootName, IndexPath(resolved, index), holder);
    return jsonForm ? JsonTextOf(value) : PlainTextOf(value);
}

bool JsonObject::SetElement(int index, std::string_view path, std::string_view value,
                            bool jsonForm) {
    std::string resolved(path);
    ResolvePath(resolved);
    const std::optional<Path> parsed = ParsePath(Wide(IndexPath(resolved, index)));
    if (!m_engine || !parsed) {
        return false;
    }
    std::optional<Value> element =
        jsonForm ? ParseJson(Wide(value)) : std::optional<Value>(Value::String(Wide(value)));
    if (!element) {
        return false;
    }
    return Assign(m_engine.get(), Wide(m_rootName), *parsed, std::move(*element));
}

bool JsonObject::RemoveElement(int index, std::string_view path) {
    std::string resolved(path);
    ResolvePath(resolved);
    Lookup holder;
    const Value* found = Find(m_engine, m_rootName, resolved, holder);
    if (!found || !holder.place || holder.place->kind != Kind::kArray) {
        return false;
    }
    ArrayData& array = *holder.place->array;
    // splice counts a negative start from the end.
    const long long size = static_cast<long long>(array.size());
    long long start = index < 0 ? std::max(size + index, 0LL) : std::min<long long>(index, size);
    if (start < size) {
        array.erase(array.begin() + static_cast<std::ptrdiff_t>(start));
    }
    return true;
}

bool JsonObject::DeleteMember(std::string_view path) {
    std::string resolved(path);
    ResolvePath(resolved);
    std::optional<Path> parsed = ParsePath(Wide(resolved));
    if (!m_engine || !parsed || parsed->steps.empty()) {
        return false;  // the root variable itself cannot be deleted
    }
    const std::u16string name = parsed->steps.back();
    parsed->steps.pop_back();
    Lookup parent = Evaluate(m_engine.get(), Wide(m_rootName), *parsed);
    if (parent.failed || !parent.get() || parent.get()->kind == Kind::kNull) {
        return false;
    }
    if (parent.place && parent.place->kind == Kind::kObject) {
        parent.place->object->Erase(name);
    } else if (parent.place && parent.place->kind == Kind::kArray) {
        if (name == u"length") {
            return false;
        }
        if (const auto index = ArrayIndexOf(name); index && *index < parent.place->array->size()) {
            (*parent.place->array)[*index] = Value::Null();  // leaves a hole
        }
    }
    return true;
}

bool JsonObject::SetNumber(std::string_view path, double number) {
    std::string resolved(path);
    ResolvePath(resolved);
    const std::optional<Path> parsed = ParsePath(Wide(resolved));
    if (!m_engine || !parsed) {
        return false;
    }
    return Assign(m_engine.get(), Wide(m_rootName), *parsed, Value::Number(number));
}

double JsonObject::GetNumber(std::string_view path) const {
    std::string resolved(path);
    ResolvePath(resolved);
    Lookup holder;
    const Value* value = Find(m_engine, m_rootName, resolved, holder);
    if (!value) {
        return 0;
    }
    switch (value->kind) {
        case Kind::kNumber:
            return std::isnan(value->number) ? 0 : value->number;
        case Kind::kBoolean:
            return value->boolean ? 1 : 0;
        case Kind::kString: {
            // A numeric string converts; anything else is not a number.
            std::string ascii;
            for (char16_t c : value->string) {
                if (c > 0x7F) {
                    return 0;
                }
                ascii += static_cast<char>(c);
            }
            const size_t first = ascii.find_first_not_of(" \t\r\n");
            const size_t last = ascii.find_last_not_of(" \t\r\n");
            if (first == std::string::npos) {
                return 0;
            }
            ascii = ascii.substr(first, last - first + 1);
            double number = 0;
            const char* begin = ascii.data() + (ascii[0] == '+' ? 1 : 0);
            const auto result = std::from_chars(begin, ascii.data() + ascii.size(), number);
            if (result.ec != std::errc() || result.ptr != ascii.data() + ascii.size()) {
                return 0;
            }
            return number;
        }
        default:
            return 0;
    }
}

std::string JsonObject::GetJsonText(std::string_view path) const {
    return GetText(path, true);
}

}  // namespace velmora
