// Cracking an address into an endpoint, and writing an endpoint's parts back out for the wire.
#include "http/endpoint.h"

#include <cstddef>
#include <utility>

#include "text/ascii_case.h"

namespace velmora::detail {

namespace {

std::string EscapeTarget(std::string_view target) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(target.size());
    for (char c : target) {
        // Plain char may be signed, so without the cast a byte such as 0xE4 could turn negative
        // and index outside kHex; as unsigned it gives "%E4".
        const auto byte = static_cast<unsigned char>(c);
        // '%' itself passes through, so a target that already holds "%20" is not escaped a second
        // time.
        if (byte <= 0x20 || byte >= 0x7F) {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

std::string DropFragment(std::string_view target) {
    // A fragment belongs to the client; it is never part of a request target on the wire.
    return std::string(target.substr(0, target.find('#')));
}

}  // namespace

// `endpoint` is assigned only after every check has passed, so a false return leaves the caller's
// value as it was.
bool CrackUrl(std::string_view url, Endpoint& endpoint) {
    std::string_view rest;
    bool secure = false;
    if (StartsWithNoCase(url, "http://")) {
        rest = url.substr(7);
    } else if (StartsWithNoCase(url, "https://")) {
        rest = url.substr(8);
        secure = true;
    } else {
        return false;
    }
    const std::size_t authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    const std::string_view tail =
        authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
    // User information is dropped, not stored. This comes before the port split, or the colon in
    // "user:pw@host" would be taken for the port's.
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::string_view port;
    // A bracketed IPv6 address holds colons of its own, so the port is looked for only after the
    // bracket: "[::1]:8080" gives host "[::1]" and port "8080". The brackets stay, as Origin
    // appends ":port" directly to the host.
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            return false;
        }
        host = authority.substr(0, close + 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                return false;
            }
            port = after.substr(1);
        }
    } else if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty() || host.find_first_of(" \t\r\n") != std::string_view::npos) {
        return false;
    }
    int portNumber = secure ? 443 : 80;
    if (!port.empty()) {
        // At most five digits reach std::stoi, so the value is 99999 at the highest and cannot
        // overflow; the range check then refuses 0 and 65536.
        if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos) {
            return false;
        }
        portNumber = std::stoi(std::string(port));
        if (portNumber < 1 || portNumber > 65535) {
            return false;
        }
    }
    std::string target;
    if (!tail.empty() && tail.front() == '/') {
        target = std::string(tail);
    } else {
        target = "/";  // no path: the query is not sent
    }
    endpoint.secure = secure;
    endpoint.host = std::string(host);
    endpoint.port = portNumber;
    endpoint.target = std::move(target);
    return true;
}

std::string Origin(const Endpoint& endpoint) {
    return std::string(endpoint.secure ? "https://" : "http://") + endpoint.host + ":" +
           std::to_string(endpoint.port);
}

std::string WireTarget(std::string_view target) {
    return EscapeTarget(DropFragment(target));
}

}  // namespace velmora::detail
