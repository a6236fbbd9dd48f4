// The fuzz targets that take several texts read them from one input cut at \x01 bytes.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace velmora::fuzz {

// The first N fields of `input`; missing ones are empty, and anything after an Nth \x01 is unused.
template <size_t N>
std::array<std::string_view, N> Fields(std::string_view input) {
    std::array<std::string_view, N> fields{};
    size_t from = 0;
    for (size_t i = 0; i < N && from <= input.size(); ++i) {
        const size_t cut = input.find('\x01', from);
        if (cut == std::string_view::npos) {
            fields[i] = input.substr(from);
            break;
        }
        fields[i] = input.substr(from, cut - from);
        from = cut + 1;
    }
    return fields;
}

}  // namespace velmora::fuzz
