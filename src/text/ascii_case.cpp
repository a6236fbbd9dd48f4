// ASCII case folding of byte texts.
#include "text/ascii_case.h"

#include <algorithm>

namespace velmora {

namespace {

bool SameLetter(char a, char b) {
    return AsciiLower(a) == AsciiLower(b);
}

}  // namespace

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), SameLetter);
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && StartsWithNoCase(a, b);
}

bool ContainsNoCase(std::string_view text, std::string_view word) {
    // The empty word is found even in the empty text, as std::string_view::find finds it.
    return word.empty() || std::search(text.begin(), text.end(), word.begin(), word.end(),
                                       SameLetter) != text.end();
}

std::string AsciiLowered(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        c = AsciiLower(c);
    }
    return lowered;
}

}  // namespace velmora
