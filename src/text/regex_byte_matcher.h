// Matching over the GBK bytes themselves, for the shape every site pattern has: literal runs
// joined by "any character" gaps ("(.*?)", "[\s|\S]*?"), with plain groups. Such a pattern
// matches at a start exactly when the decoded text matches there, as long as every literal run
// begins on a character boundary: an ASCII byte is a character of its own or the second byte of
// a pair, bytes that do not form a character decode to one character that is not ASCII, and no
// character but LF itself holds a line feed, so "." and the gaps consume the same characters
// either way. Literal runs whose first byte may be the second byte of a pair (0x40
// and up) have their position checked; a run that starts inside a character does not match
// there. The result is the same list of matches without decoding the page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::detail {

struct ByteElement {
    enum Kind : unsigned char { kLiteral, kGap, kOpen, kClose };
    Kind kind = kLiteral;
    // kLiteral: the bytes (ASCII letters in lower case when caseless) and, per byte, 0x20 where
    // the subject's byte is folded before comparing.
    std::string bytes;
    std::string fold;
    // The first eight bytes of `bytes` and `fold` as words (zero past the end), and which bytes
    // of a word of the subject they cover.
    uint64_t headWord = 0;
    uint64_t headFold = 0;
    uint64_t headMask = 0;
    bool checkBoundary = false;
    // The two bytes the search compares first: the rarest in pages, far apart.
    size_t probe1 = 0;
    size_t probe2 = 0;
    // kGap
    bool dot = false;  // "." stops at LF; the any-character classes do not
    bool lazy = true;
    bool atLeastOne = false;
    size_t next = 0;  // the literal after the gap, or the end of the elements
    // kOpen, kClose
    size_t group = 0;

    const unsigned char* Bytes() const {
        return reinterpret_cast<const unsigned char*>(bytes.data());
    }
    const unsigned char* Fold() const {
        return reinterpret_cast<const unsigned char*>(fold.data());
    }
};

struct BytePattern {
    std::vector<ByteElement> elements;
    size_t groups = 0;
};

// The pattern as byte elements, or nothing when it is not of the shape above (the decoded path
// then runs it). Under IgnoreCase, letters fold in ASCII only; a non-ASCII literal must be a CJK
// ideograph, which has no case partners.
std::optional<BytePattern> CompileBytePattern(std::string_view pattern, bool caseless);

// Runs `pattern` over the GBK bytes of `subject`, every match when `global`, else the first.
// Appends each match's offsets (whole match first, then every group; ~size_t{0} for a group that
// took no part) to `offsets` and copies the subject to `copy` (room for all of it).
void MatchBytes(const BytePattern& pattern, std::string_view subject, bool global,
                std::vector<size_t>& offsets, char* copy);

}  // namespace velmora::detail
