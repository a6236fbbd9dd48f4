// The cookies a response sets, gathered from its header block in the form the routines return
// them.
#pragma once

#include <string>
#include <string_view>

namespace velmora::detail {

// Appends to `returned`, followed by "; ", the first cookie of every line of `block` whose name
// (the text before ": ") is exactly "Set-Cookie".
void CollectSetCookies(std::string_view block, std::string& returned);

}  // namespace velmora::detail
