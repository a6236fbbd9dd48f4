// The table-driven paths of the GBK conversions (see cp936_tables.cpp); internal to the text
// layer, whose public conversions are in text/encoding.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::detail {

// GBK to UTF-16 through the table into `out`, which has room for one unit per byte (no byte
// yields more than one); returns the units written, or npos when the text needs ICU's handling of
// bad sequences.
size_t FastDecode(std::string_view gbk, char16_t* out);
// UTF-16 to GBK through the table; unmappable characters and lone surrogates become "?".
std::string FastEncode(std::u16string_view text);
// Well-formed UTF-8 straight to GBK; false on the first malformed sequence so that ICU's
// U+FFFD rules decide how many "?" it becomes.
bool FastUtf8ToGbk(std::string_view utf8, std::string& out);

}  // namespace velmora::detail
