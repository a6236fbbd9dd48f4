// Address utilities on arbitrary bytes: input is "url \x01 location", plus option bits taken from
// the first byte.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "http/endpoint.h"
#include "http/inet_request.h"
#include "http/redirects.h"

// Feeds one input to the address helpers and traps when a result breaks a rule their callers can
// count on. The single-purpose helpers take the part before the first \x01; an address that
// CrackUrl accepts is then joined with the part after it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmora;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find('\x01');
    const std::string_view url = input.substr(0, cut);
    const std::string location(cut == std::string_view::npos ? std::string_view()
                                                             : input.substr(cut + 1));
    // The option bits share their byte with the start of the address: 'h' is 0x68, so an input
    // starting with "http" has all three off.
    const bool keepPort = size > 0 && (data[0] & 1);
    const bool keepSafe = size > 0 && (data[0] & 2);
    const bool asUtf8 = size > 0 && (data[0] & 4);

    UrlHost(url, keepPort);
    UrlPort(url);
    const std::string path = UrlPath(url);
    // Holds for an empty address too: the path is at least "/".
    if (path.empty() || path.front() != '/') {
        __builtin_trap();
    }
    ValueAfterColon(url);
    // Without keepSafe every byte becomes three.
    const std::string encoded = UrlEncode(url, keepSafe, asUtf8);
    if (!keepSafe && !asUtf8 && encoded.size() != 3 * url.size()) {
        __builtin_trap();
    }

    detail::Endpoint endpoint;
    if (detail::CrackUrl(url, endpoint)) {
        if (endpoint.host.empty() || endpoint.port < 1 || endpoint.port > 65535 ||
            endpoint.target.empty() || endpoint.target.front() != '/') {
            __builtin_trap();
        }
        detail::Endpoint next;
        if (detail::JoinLocation(endpoint, location, next)) {
            // Port 0 passes for a joined address, while the cracked one above needs at least 1.
            if (next.host.empty() || next.port < 0 || next.port > 65535 || next.target.empty() ||
                next.target.front() != '/') {
                __builtin_trap();
            }
        }
    }
    return 0;
}
