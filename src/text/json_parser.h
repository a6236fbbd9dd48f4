// JSON text in, as JSON.parse reads it, into a tree. Internal to the text layer.
#pragma once

#include <optional>
#include <string_view>

#include "text/json_tree.h"

namespace velmora::json_detail {

// The value `text` holds, made in `tree`, or nothing when it is not JSON.
std::optional<Value> ParseJson(std::u16string_view text, Tree& tree);
// JsonObject::Parse's text: GBK, where a line break inside a string stands for itself and one
// anywhere else ends the parse.
std::optional<Value> ParseAnsiJson(std::string_view gbk, Tree& tree);

}  // namespace velmora::json_detail
