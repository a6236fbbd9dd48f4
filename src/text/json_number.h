// Numbers as the script engine writes and reads them. Internal to the text layer.
#pragma once

#include <string>
#include <string_view>

namespace velmora::json_detail {

// Number.prototype.toString's form; non-finite values as JSON.stringify writes them ("null").
void AppendNumber(double value, std::u16string& out);
// A numeric string's value, surrounding whitespace allowed; anything else reads as 0.
double NumberOfString(std::u16string_view text);

}  // namespace velmora::json_detail
