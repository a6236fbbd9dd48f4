// Text operations on GBK byte strings: searches that step over two-byte characters, text between
// markers, text left and right of a separator, CR LF line lists and page counting.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// A text is GBK bytes; byte data is a counted byte array that may hold zero bytes.
using Text = std::string;
using Bytes = std::string;

// Positions are 1-based byte positions; -1 means "not found".
int SearchForward(std::string_view text, std::string_view needle, int start = 1,
                  bool ignoreCase = false);
int SearchBackward(std::string_view text, std::string_view needle,
                   std::optional<int> start = std::nullopt, bool ignoreCase = false);
Text TextBetween(std::string_view text, std::string_view startMarker, std::string_view endMarker,
                 int start = 1, bool ignoreCase = false);
Text TextLeftOf(std::string_view text, std::string_view separator, int start = 0,
                bool ignoreCase = false);
Text TextRightOf(std::string_view text, std::string_view separator, int start = 0,
                 bool ignoreCase = false);
int CollectTextsBetween(std::string_view text, std::string_view startMarker,
                        std::string_view endMarker, std::vector<Text>& results);
Text RemoveDuplicateLines(Text& lines);
int PagesFor(float quotient);

// Splits at CR LF: empty pieces in the middle are kept, a final CR LF adds no empty piece and the
// empty text gives no pieces.
std::vector<Text> SplitLines(std::string_view text);
// The same rule for any separator.
std::vector<Text> SplitText(std::string_view text, std::string_view separator);
// Every occurrence of `from` replaced by `to` (exact bytes, left to right, no overlap).
Text ReplaceAll(std::string_view text, std::string_view from, std::string_view to);
// The number a page writes: leading decimal digits after optional white space and a sign; 0 when
// there are none. Saturates instead of overflowing.
long long LeadingNumber(std::string_view text);
// A title as one line of text: every run of control characters (line breaks, tabs), with the
// spaces around it, becomes one space, and spaces at either end go. Bytes below 0x20 and 0x7F are
// never the trail byte of a two-byte character, so each is a character of its own.
std::string OneLineTitle(std::string_view title);

}  // namespace velmora
