// The script-engine dialect the site patterns are written in, rewritten into PCRE2 syntax: "."
// stops only at LF, ^ and $ follow Multiline at every line break, and unknown letter escapes
// stand for the letter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/ascii_case.h"
#include "text/pcre2_handles.h"

namespace velmora::detail {

// The pattern in PCRE2 syntax, with where each of the dialect's groups went.
struct Translation {
    std::u16string pattern;
    // Per group of the dialect (index 0: the whole match), the PCRE2 groups that stand for it,
    // in the order they appear; the last one that is set holds the group's text.
    std::vector<std::vector<uint32_t>> groups;
    bool callouts = false;
};

// The dialect pattern in PCRE2 syntax, or nothing for a pattern the script engine rejects.
std::optional<Translation> TranslatePattern(std::u16string_view pattern, bool multiline);

// Fails an iteration of a repeated group that matched the empty text. The callout text names
// the hidden group around the iteration.
int EmptyIterationCallout(pcre2_callout_block* block, void*);

// Whether the pattern matches the same without PCRE2's UTF mode, which the JIT runs faster since
// it need not step over surrogate pairs. Texts here never hold a surrogate (see
// RegexObject::ExecuteDecoded), so what is left of UTF mode is caseless matching beyond ASCII
// (including k and s, whose case partners are the Kelvin sign and the long s, and ranges that may
// hold them) and escapes that name a code point. Anything that may touch these keeps UTF mode.
bool SameWithoutUtf(std::u16string_view pattern, bool caseless);

}  // namespace velmora::detail
