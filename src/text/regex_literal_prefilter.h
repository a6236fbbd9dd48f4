// A literal every match of a dialect pattern must contain, found before matching: a page without
// it is passed over, and no match is tried past its last occurrence.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::detail {

// The longest run of literal characters every match must contain, or empty. A subject without
// it cannot match, and no match can start after its last occurrence: this keeps a lazy pattern
// from rescanning the rest of a large page from every start when the page holds no entry.
// Only plain top-level characters count; under IgnoreCase only ASCII characters whose case
// partners are all ASCII (k and s also match the Kelvin sign and the long s).
std::u16string RequiredLiteral(std::u16string_view pattern, bool caseless);

// Last occurrence of `literal` in `subject`, comparing ASCII letters without case when asked.
size_t LastOccurrence(std::u16string_view subject, std::u16string_view literal, bool caseless);

}  // namespace velmora::detail
