// An http or https address split into the parts an exchange needs, and the forms of it that go
// on the wire.
#pragma once

#include <string>
#include <string_view>

namespace velmora::detail {

// An address split into the parts the routines need; `target` is sent as written.
struct Endpoint {
    bool secure = false;
    std::string host;
    int port = 0;
    std::string target;
};

// Splits an "http://" or "https://" address into host, port and target; false when it cannot.
// The target is the path and the query (with any fragment); no path gives "/" and drops the rest.
bool CrackUrl(std::string_view url, Endpoint& endpoint);

// "http://host:port" or "https://host:port", the port always written.
std::string Origin(const Endpoint& endpoint);

// The target as a request line carries it: no fragment, and the bytes a request line cannot
// carry (controls, space, DEL, 8-bit) percent-encoded.
std::string WireTarget(std::string_view target);

}  // namespace velmora::detail
