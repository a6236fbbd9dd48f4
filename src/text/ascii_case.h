// ASCII case folding, the one way the program compares protocol text (schemes, header names, host
// names, markers in pages, registry names) without regard to case: only the letters A-Z and a-z
// change; every other byte or code unit, GBK bytes included, compares as it is.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// For char, unsigned char and char16_t alike.
template <typename Char>
constexpr bool IsAsciiLetter(Char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

template <typename Char>
constexpr Char AsciiLower(Char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<Char>(c - 'A' + 'a') : c;
}

template <typename Char>
constexpr Char AsciiUpper(Char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<Char>(c - 'a' + 'A') : c;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix);
bool EqualNoCase(std::string_view a, std::string_view b);
// Whether `word` occurs anywhere in `text`.
bool ContainsNoCase(std::string_view text, std::string_view word);
// Every byte lowered on its own. A GBK text whose trail bytes must stay as they are steps over
// its two-byte characters itself.
std::string AsciiLowered(std::string_view text);

}  // namespace velmora
