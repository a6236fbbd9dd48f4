// Conversions between GBK (code page 936 as Windows defines it), UTF-8 and UTF-16, through ICU.
// Characters GBK cannot hold become "?"; malformed UTF-8 becomes U+FFFD and so "?".
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace velmora {

std::string Utf8BytesToAnsi(std::string_view utf8);
// The same for a zero-terminated text: only the bytes before the first zero count.
std::string Utf8TextToAnsi(std::string_view utf8);
std::string AnsiToUtf8(std::string_view gbk);
// UTF-16 little-endian bytes of a GBK text, with its terminating zero unless dropTerminator;
// the empty text gives empty data.
std::string AnsiToUtf16Bytes(std::string_view gbk, bool dropTerminator = false);
// UTF-16 little-endian bytes to GBK, up to the first zero character.
std::string Utf16BytesToAnsi(std::string_view utf16Bytes);

// Native-width forms for the regex engine and the Qt boundary.
std::u16string AnsiToU16(std::string_view gbk);
std::string U16ToAnsi(std::u16string_view text);
// The same decoding into a fresh buffer of at least one unit; returns the units in it.
size_t AnsiToU16(std::string_view gbk, std::unique_ptr<char16_t[]>& out);

// Appends the UTF-16 form of a GBK text, as AnsiToU16 gives it, to `out`.
void AppendAnsiAsU16(std::string_view gbk, std::u16string& out);

// Bytes in a named charset (any name ICU knows) to GBK. Returns false and leaves `out` untouched
// when ICU does not know the name.
bool CharsetBytesToAnsi(std::string_view bytes, std::string_view charset, std::string& out);

}  // namespace velmora
