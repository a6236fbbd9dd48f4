// The plain page fetch: HTTP/1.0 GET, old agent, no cache, fragment dropped, body whatever the
// status, empty data on any failure.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

std::string HttpGetBytes(std::string_view url);

}  // namespace velmora
