// What the code page's table can tell about a GBK text, for the readers that cut texts into pieces
// (the regex object, the JSON parser); the table itself lives in cp936_tables.cpp.
#pragma once

#include <string_view>

namespace velmora {

// Whether every byte of the text decodes through the code page's table: ASCII bytes stand for
// themselves, 0x80 is one character, and every other high byte leads a pair with a mapped trail.
// Such a text decodes piece by piece wherever it is cut between characters.
bool IsTableDecodable(std::string_view gbk);
// Whether every character the table decodes encodes back to the same bytes, so that a
// table-decodable text is its own GBK form after a trip through UTF-16. Checked once.
bool TableDecodingRoundTrips();

}  // namespace velmora
