// Cookie utilities on arbitrary bytes: input is "current \x01 incoming \x01 response headers".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "http/headers.h"
#include "http/set_cookies.h"

#include "fuzz_fields.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmora;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto fields = fuzz::Fields<3>(input);

    std::string current(fields[0]);
    std::string incoming(fields[1]);
    const std::string merged = MergeCookies(current, incoming);
    // The merged text is also left in `current` and holds no cookie twice. (An empty cookie in
    // the input may stand last and leave a final separator.)
    if (current != merged) {
        __builtin_trap();
    }
    std::vector<std::string> seen;
    size_t from = 0;
    while (from < merged.size()) {
        size_t cut = merged.find("; ", from);
        if (cut == std::string::npos) {
            cut = merged.size();
        }
        std::string piece = merged.substr(from, cut - from);
        if (IndexOfText(seen, piece) != -1) {
            __builtin_trap();
        }
        seen.push_back(std::move(piece));
        from = cut + 2;
    }
    const std::string name = CookieName(fields[0]);
    if (name != TrimText(name)) {
        __builtin_trap();
    }
    std::vector<std::string> list = {std::string(fields[0]), std::string(fields[1])};
    if (!HasCookieNamed(list, CookieName(fields[1]))) {
        __builtin_trap();
    }
    // What a response sets, gathered the way both request routines do.
    std::string returned;
    detail::CollectSetCookies(fields[2], returned);
    MergeCookies(incoming, returned);
    return 0;
}
