// JSON text out, as JSON.stringify writes it. Internal to the text layer.
#pragma once

#include <string>

#include "text/json_tree.h"

namespace velmora::json_detail {

void AppendJson(const Tree& tree, const Value& value, std::u16string& out);
// Turns the stand-ins for stored backslashes back into backslashes.
void RestoreBackslashes(std::u16string& text);

}  // namespace velmora::json_detail
