// Text operations and conversions on arbitrary bytes: input is "text \x01 first \x01 second",
// plus a start value taken from the first byte.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/encoding.h"
#include "text/gbk_text.h"

#include "fuzz_fields.h"

// Runs one input through the text searches, edits and charset conversions. It traps when a search
// returns a position outside the text or when GBK changes on its way through UTF-8 and back. The
// other results are dropped, so those calls are there only to run on odd bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmora;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto fields = fuzz::Fields<3>(input);
    const std::string_view text = fields[0];
    const std::string_view first = fields[1];
    const std::string_view second = fields[2];
    // Read as signed, the byte gives starts from -128 to 127: 0xFF is -1. It is also the first
    // byte of the fields' input.
    const int start = size > 0 ? static_cast<int8_t>(data[0]) : 0;
    const bool ignoreCase = size > 1 && (data[1] & 1);

    const int forward = SearchForward(text, first, start, ignoreCase);
    // Positions count from 1 and -1 means no hit, so 0 is as wrong as text.size() + 1.
    if (forward != -1 && (forward < 1 || static_cast<size_t>(forward) > text.size())) {
        __builtin_trap();
    }
    const int backward = SearchBackward(text, first, start, ignoreCase);
    if (backward != -1 && (backward < 1 || static_cast<size_t>(backward) > text.size())) {
        __builtin_trap();
    }
    SearchBackward(text, first, std::nullopt, ignoreCase);
    TextBetween(text, first, second, start, ignoreCase);
    TextLeftOf(text, first, start, ignoreCase);
    TextRightOf(text, first, start, ignoreCase);
    std::vector<std::string> results;
    CollectTextsBetween(text, first, second, results);
    std::string lines(text);
    RemoveDuplicateLines(lines);
    SplitText(text, first);
    ReplaceAll(text, first, second);
    LeadingNumber(text);

    // Conversions: GBK that decodes cleanly must come back byte for byte from UTF-8.
    const std::string gbk = Utf8BytesToAnsi(input);
    Utf8TextToAnsi(input);
    const std::string utf8 = AnsiToUtf8(gbk);
    AnsiToUtf16Bytes(input);
    Utf16BytesToAnsi(input);
    U16ToAnsi(AnsiToU16(input));
    std::string out;
    CharsetBytesToAnsi(text, first, out);
    // Compared with gbk and not with input, which need not be valid UTF-8.
    if (Utf8BytesToAnsi(utf8) != gbk) {
        __builtin_trap();
    }
    return 0;
}
