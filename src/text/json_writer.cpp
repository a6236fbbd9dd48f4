#include "text/json_writer.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "text/json_number.h"

namespace velmora::json_detail {

namespace {

void AppendQuoted(const StringRef& string, std::u16string& out) {
    if (string.oneByte) {
        // Units below U+0100: only quotes, backslashes and control characters are escaped.
        const auto* bytes = static_cast<const unsigned char*>(string.data);
        const size_t size = string.size();
        size_t at = 0;
        while (at < size && bytes[at] >= 0x20 && bytes[at] != '"' && bytes[at] != '\\') {
            ++at;
        }
        // With nothing to escape, the bytes go out widened in one append; a single unit that needs
        // escaping sends the whole string through the general path below.
        if (at == size) {
            out.reserve(out.size() + size + 2);
            out += u'"';
            out.append(bytes, bytes + size);
            out += u'"';
            return;
        }
    }
    const std::u16string units = string.ToU16();
    const std::u16string_view s = units;
    static constexpr char16_t kHex[] = u"0123456789abcdef";
    out += u'"';
    size_t runStart = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const char16_t c = s[i];
        // Surrogates count as not plain until the next test has seen whether they form a pair.
        const bool plain = c >= 0x20 && c != u'"' && c != u'\\' && (c < 0xD800 || c > 0xDFFF);
        if (plain) {
            continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
            s[i + 1] <= 0xDFFF) {
            ++i;  // a well-formed pair stays as it is
            continue;
        }
        // Plain units are copied in runs: for a"b the quote at 1 flushes a, moves runStart to 2
        // and writes its escape, and b goes out after the loop.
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

}  // namespace

void AppendJson(const Tree& tree, const Value& value, std::u16string& out) {
    switch (value.kind()) {
        case Kind::kNull:
            out += u"null";
            break;
        case Kind::kBoolean:
            out += value.boolean() ? u"true" : u"false";
            break;
        case Kind::kNumber:
            AppendNumber(value.number(), out);
            break;
        case Kind::kString:
            AppendQuoted(value.string(), out);
            break;
        case Kind::kArray: {
            out += u'[';
            for (size_t i = 0; i < value.size(); ++i) {
                if (i > 0) {
                    out += u',';
                }
                AppendJson(tree, value.elements()[i], out);
            }
            out += u']';
            break;
        }
        case Kind::kObject: {
            out += u'{';
            bool first = true;
            auto put = [&](const Member& member) {
                if (!first) {
                    out += u',';
                }
                first = false;
                AppendQuoted(member.name.string(), out);
                out += u':';
                AppendJson(tree, member.value, out);
            };
            // Index-like names must come out first and ascending, so these objects go through
            // Order; the rest are already stored in enumeration order and need no position list.
            if (value.hasIndexNames()) {
                for (size_t i : tree.Order(value)) {
                    put(value.members()[i]);
                }
            } else {
                for (size_t i = 0; i < value.size(); ++i) {
                    put(value.members()[i]);
                }
            }
            out += u'}';
            break;
        }
    }
}

// Meant for text already printed: a backslash put back before quoting would come out doubled. One
// unit replaces one, so the length stays the same.
void RestoreBackslashes(std::u16string& text) {
    std::replace(text.begin(), text.end(), kBackslashPlaceholder, u'\\');
}

}  // namespace velmora::json_detail
