// JSON text in, as JSON.parse reads it. Internal to the text layer.
#pragma once

#include <optional>
#include <string_view>

#include "text/json_tree.h"

namespace velmora::json_detail {

std::optional<Value> ParseJson(std::u16string_view text);
// JsonObject::Parse's text: GBK, where a line break inside a string stands for itself and one
// anywhere else ends the parse.
std::optional<Value> ParseAnsiJson(std::string_view gbk);

}  // namespace velmora::json_detail
