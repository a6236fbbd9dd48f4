// Header-block utilities on arbitrary bytes: input is "block \x01 name \x01 separator".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "http/headers.h"

#include "fuzz_fields.h"

namespace {

bool EndsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmora;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto fields = fuzz::Fields<3>(input);
    const std::string_view block = fields[0];
    const std::string_view name = fields[1];
    const std::string_view separator = fields[2];

    // A normalised block keeps only lines with a colon, never ends with CR LF, and normalising
    // it again changes nothing.
    const std::string normalised = NormaliseHeaders(block);
    if (EndsWith(normalised, "\r\n") || NormaliseHeaders(normalised) != normalised) {
        __builtin_trap();
    }
    const std::string capitalised = CapitaliseFirst(name);
    if (capitalised.size() != name.size() ||
        (name.size() > 1 && std::string_view(capitalised).substr(1) != name.substr(1))) {
        __builtin_trap();
    }
    // A header's value is a piece of the block.
    const std::string value = GetHeaderValue(block, name);
    if (!value.empty() && block.find(value) == std::string_view::npos) {
        __builtin_trap();
    }
    // Trimming walks whole GBK characters, so a space that is the second byte of one stays; what
    // it leaves is a piece of the text that trimming again leaves as it is.
    const std::string trimmed = TrimText(block);
    if (block.find(trimmed) == std::string_view::npos || TrimText(trimmed) != trimmed) {
        __builtin_trap();
    }
    // The characters of a text put back together give the text.
    std::vector<std::string> pieces;
    const int count = SplitCharacters(block, pieces);
    std::string joined;
    for (const std::string& piece : pieces) {
        joined += piece;
    }
    if (count != static_cast<int>(pieces.size()) || joined != block) {
        __builtin_trap();
    }
    RemoveRepeats(block, separator, true);
    RemoveRepeats(block, separator, false);
    const int index = IndexOfText(pieces, name);
    if (index != -1 && (index < 1 || index > count || pieces[index - 1] != name)) {
        __builtin_trap();
    }
    return 0;
}
