// Conversions between GBK, UTF-8 and UTF-16: through code page 936's tables where they settle the
// text, through ICU otherwise. Converters are costly to open, so each thread keeps its own open
// ones for the life of the thread.
#include "text/encoding.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>

#include "text/cp936_tables.h"
#include "text/icu_converter.h"

namespace velmora {

namespace {

constexpr UChar32 kReplacementCharacter = 0xFFFD;

// ICU's own substitution silently drops default-ignorable characters (U+200B, U+FEFF, U+00AD,
// ...) instead of substituting them; a page's zero-width space must still leave a "?" behind.
void WriteQuestionMark(const void* /*context*/, UConverterFromUnicodeArgs* args,
                       const UChar* /*codeUnits*/, int32_t /*length*/, UChar32 /*codePoint*/,
                       UConverterCallbackReason reason, UErrorCode* err) {
    if (reason > UCNV_IRREGULAR) {
        return;  // reset, close or clone: nothing to write
    }
    *err = U_ZERO_ERROR;
    ucnv_cbFromUWriteBytes(args, "?", 1, 0, err);
}

}  // namespace

namespace detail {

ConverterPtr OpenConverter(const char* name) {
    UErrorCode err = U_ZERO_ERROR;
    // Opening "windows-936" reports U_AMBIGUOUS_ALIAS_WARNING, which is success.
    ConverterPtr converter(ucnv_open(name, &err));
    if (U_FAILURE(err) || !converter) {
        return nullptr;
    }
    err = U_ZERO_ERROR;
    ucnv_setFromUCallBack(converter.get(), WriteQuestionMark, nullptr, nullptr, nullptr, &err);
    err = U_ZERO_ERROR;
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr,
                        &err);
    return converter;
}

}  // namespace detail

namespace {

using detail::ConverterPtr;
using detail::OpenConverter;

struct ThreadConverters {
    ConverterPtr gbk = OpenConverter("windows-936");
    std::map<std::string, ConverterPtr, std::less<>> named;
};

ThreadConverters& Converters() {
    thread_local ThreadConverters converters;
    return converters;
}

UConverter* Gbk() {
    return Converters().gbk.get();
}

// UTF-16 to bytes of `converter`'s charset. Windows-936 never needs more than two bytes per code
// unit, and a pair of surrogates becomes a single "?".
std::string FromUnicode(UConverter* converter, const char16_t* text, size_t length) {
    std::string out;
    if (!converter || length == 0) {
        return out;
    }
    ucnv_resetFromUnicode(converter);
    const size_t perUnit = static_cast<size_t>(ucnv_getMaxCharSize(converter));
    out.resize(length * perUnit + 8);
    char* target = out.data();
    const UChar* source = text;
    UErrorCode err = U_ZERO_ERROR;
    ucnv_fromUnicode(converter, &target, out.data() + out.size(), &source, text + length, nullptr,
                     true, &err);
    if (U_FAILURE(err)) {
        return {};
    }
    out.resize(static_cast<size_t>(target - out.data()));
    return out;
}

std::u16string ToUnicode(UConverter* converter, std::string_view bytes) {
    std::u16string out;
    if (!converter || bytes.empty()) {
        return out;
    }
    ucnv_resetToUnicode(converter);
    // One code unit per byte is enough for GBK and UTF-8; other charsets may need more room.
    out.resize(bytes.size() + 8);
    UChar* target = out.data();
    const char* source = bytes.data();
    for (;;) {
        UErrorCode err = U_ZERO_ERROR;
        ucnv_toUnicode(converter, &target, out.data() + out.size(), &source,
                       bytes.data() + bytes.size(), nullptr, true, &err);
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            const size_t written = static_cast<size_t>(target - out.data());
            out.resize(out.size() * 2);
            target = out.data() + written;
            continue;
        }
        if (U_FAILURE(err)) {
            return {};
        }
        break;
    }
    out.resize(static_cast<size_t>(target - out.data()));
    return out;
}

std::u16string Utf8ToU16(std::string_view utf8) {
    std::u16string out;
    if (utf8.empty()) {
        return out;
    }
    out.resize(utf8.size() + 1);
    int32_t length = 0;
    UErrorCode err = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, utf8.data(),
                         static_cast<int32_t>(utf8.size()), kReplacementCharacter, nullptr, &err);
    if (U_FAILURE(err)) {
        return {};
    }
    out.resize(static_cast<size_t>(length));
    return out;
}

std::string CutAtZero(std::string text) {
    const size_t zero = text.find('\0');
    if (zero != std::string::npos) {
        text.resize(zero);
    }
    return text;
}

// Pure ASCII is the same in UTF-8, GBK and most charsets; pages are often mostly ASCII markup.
bool IsAscii(std::string_view bytes) {
    unsigned char any = 0;
    for (char c : bytes) {
        any |= static_cast<unsigned char>(c);
    }
    return any < 0x80;
}

}  // namespace

using detail::FastDecode;
using detail::FastEncode;
using detail::FastUtf8ToGbk;

std::string Utf8BytesToAnsi(std::string_view utf8) {
    if (utf8.size() > 0x3FFFFFFF) {
        return {};  // beyond what ICU's 32-bit lengths can hold
    }
    if (IsAscii(utf8)) {
        return CutAtZero(std::string(utf8));
    }
    std::string fast;
    if (FastUtf8ToGbk(utf8, fast)) {
        return fast;
    }
    const std::u16string wide = Utf8ToU16(utf8);
    return CutAtZero(FromUnicode(Gbk(), wide.data(), wide.size()));
}

std::string Utf8TextToAnsi(std::string_view utf8) {
    return Utf8BytesToAnsi(utf8.substr(0, std::min(utf8.size(), utf8.find('\0'))));
}

std::string AnsiToUtf8(std::string_view gbk) {
    if (gbk.size() > 0x3FFFFFFF) {
        return {};
    }
    if (IsAscii(gbk)) {
        return std::string(gbk);
    }
    const std::u16string wide = AnsiToU16(gbk);
    std::string out(wide.size() * 3 + 1, '\0');
    int32_t length = 0;
    UErrorCode err = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, wide.data(),
                       static_cast<int32_t>(wide.size()), kReplacementCharacter, nullptr, &err);
    if (U_FAILURE(err)) {
        return {};
    }
    out.resize(static_cast<size_t>(length));
    return out;
}

std::string AnsiToUtf16Bytes(std::string_view gbk, bool dropTerminator) {
    if (gbk.empty()) {
        return {};  // no terminator either: callers test the data for emptiness
    }
    const std::u16string wide = AnsiToU16(gbk);
    std::string out;
    out.reserve(wide.size() * 2 + 2);
    for (char16_t unit : wide) {
        out.push_back(static_cast<char>(unit & 0xFF));
        out.push_back(static_cast<char>(unit >> 8));
    }
    if (!dropTerminator) {
        out.append(2, '\0');
    }
    return out;
}

std::string Utf16BytesToAnsi(std::string_view utf16Bytes) {
    std::u16string wide;
    wide.reserve(utf16Bytes.size() / 2);
    for (size_t i = 0; i + 1 < utf16Bytes.size(); i += 2) {
        const char16_t unit =
            static_cast<char16_t>(static_cast<unsigned char>(utf16Bytes[i]) |
                                  static_cast<unsigned char>(utf16Bytes[i + 1]) << 8);
        if (unit == 0) {
            break;
        }
        wide.push_back(unit);
    }
    return U16ToAnsi(wide);
}

std::u16string AnsiToU16(std::string_view gbk) {
    if (gbk.size() > 0x3FFFFFFF) {
        return {};
    }
    std::u16string fast(gbk.size(), u'\0');
    const size_t length = FastDecode(gbk, fast.data());
    if (length != std::string_view::npos) {
        fast.resize(length);
        return fast;
    }
    return ToUnicode(Gbk(), gbk);
}

size_t AnsiToU16(std::string_view gbk, std::unique_ptr<char16_t[]>& out) {
    if (gbk.size() > 0x3FFFFFFF) {
        out.reset();
        return 0;
    }
    // Left unset: every unit that counts is written, and a large page is not filled twice.
    out.reset(new char16_t[std::max<size_t>(gbk.size(), 1)]);
    const size_t length = FastDecode(gbk, out.get());
    if (length != std::string_view::npos) {
        return length;
    }
    const std::u16string wide = ToUnicode(Gbk(), gbk);
    if (wide.size() > gbk.size()) {
        out.reset(new char16_t[wide.size()]);
    }
    std::copy(wide.begin(), wide.end(), out.get());
    return wide.size();
}

void AppendAnsiAsU16(std::string_view gbk, std::u16string& out) {
    const size_t old = out.size();
    out.resize(old + gbk.size());
    const size_t length = FastDecode(gbk, out.data() + old);
    if (length != std::string_view::npos) {
        out.resize(old + length);
        return;
    }
    out.resize(old);
    out += AnsiToU16(gbk);
}

std::string U16ToAnsi(std::u16string_view text) {
    if (text.size() > 0x3FFFFFFF) {
        return {};
    }
    return FastEncode(text);
}

bool CharsetBytesToAnsi(std::string_view bytes, std::string_view charset, std::string& out) {
    if (charset.empty() || charset.size() > 64 || charset.find('\0') != std::string_view::npos) {
        return false;
    }
    auto& named = Converters().named;
    auto found = named.find(charset);
    if (found == named.end()) {
        ConverterPtr converter = OpenConverter(std::string(charset).c_str());
        if (!converter) {
            return false;
        }
        // A page can name any charset; keep the cache from growing without bound.
        if (named.size() >= 16) {
            named.clear();
        }
        found = named.emplace(std::string(charset), std::move(converter)).first;
    }
    if (bytes.size() > 0x3FFFFFFF) {
        out.clear();
        return true;
    }
    const std::u16string wide = ToUnicode(found->second.get(), bytes);
    out = CutAtZero(FromUnicode(Gbk(), wide.data(), wide.size()));
    return true;
}

}  // namespace velmora
