// RegexObject on arbitrary patterns and subjects: input is "flags pattern \x01 subject".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/regex_object.h"

// Runs one input through two regex objects, Execute on one and ExecuteDecoded on the other, and
// traps when their outcomes, counts, texts or replacements differ. The low four bits of the first
// byte become the four switches, and the remaining bytes are cut at the first \x01. A failed
// Execute must also leave a match count of 0.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmora;
    if (size == 0) {
        return 0;
    }
    const uint8_t flags = data[0];
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t cut = input.find('\x01');
    // Without a separator cut is npos, so the whole rest is the pattern and the subject stays
    // empty.
    const std::string_view pattern = input.substr(0, cut);
    const std::string_view subject =
        cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);

    RegexObject regex;
    const bool ok = regex.Execute(pattern, subject, flags & 1, flags & 2, flags & 4, flags & 8);
    const int count = regex.MatchCount();
    if (!ok && count != 0) {
        __builtin_trap();
    }
    const int groups = regex.GroupCount();
    // Both loops step outside 1 to count and 0 to groups, so indexes just out of range are tried
    // too.
    for (int m = 0; m <= count + 1; ++m) {
        regex.MatchText(m);
        for (int g = 0; g <= groups + 1; ++g) {
            regex.SubMatchText(m, g);
        }
    }
    // Execute takes the byte matcher for patterns of the site patterns' shape; it must find what
    // the decoded path finds.
    RegexObject decoded;
    const bool decodedOk =
        decoded.ExecuteDecoded(pattern, subject, flags & 1, flags & 2, flags & 4, flags & 8);
    if (decodedOk != ok || decoded.MatchCount() != count || decoded.GroupCount() != groups) {
        __builtin_trap();
    }
    for (int m = 1; m <= count; ++m) {
        for (int g = 0; g <= groups; ++g) {
            if (decoded.SubMatchText(m, g) != regex.SubMatchText(m, g) ||
                (g == 0 && decoded.MatchText(m) != regex.MatchText(m))) {
                __builtin_trap();
            }
        }
    }
    if (decoded.Replace("$1$&$`$'") != regex.Replace("$1$&$`$'")) {
        __builtin_trap();
    }
    regex.Pattern();
    regex.Replace(subject.substr(0, 16));
    regex.Replace("$1$&$`$'$$$99$0");
    RegexObject copy = regex.Copy();
    // The copy's destructor still runs at return, after this explicit Destroy.
    copy.Destroy();
    return 0;
}
