// Header-block and cookie-text utilities: name capitalisation, header lookup, cookie merging and
// the list helpers they rest on.
#include "http/headers.h"

#include "text/ascii_case.h"
#include "text/gbk_text.h"

namespace velmora {

namespace {

// Edits header blocks and cookie lists as plain GBK text, mostly by splitting them into pieces and
// joining them again. MergeCookies ties the cookie helpers together: it trims both lists, matches
// them by CookieName and finishes with RemoveRepeats. No state is kept between calls, but
// MergeCookies rewrites both of its arguments.
constexpr std::string_view kCrLf = "\r\n";

bool IsLeadByte(unsigned char byte) {
    return byte >= 0x81;
}

}  // namespace

std::string TrimText(std::string_view text) {
    // Walk whole characters so that a trail byte A1 of some other character followed by an A1
    // byte is never mistaken for an ideographic space.
    std::size_t begin = 0;
    std::size_t end = 0;  // one past the last character that is not a space
    bool seenContent = false;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // A lead byte that ends the text has no partner, so it counts as one byte and text[i + 1]
        // is read only when it exists.
        std::size_t width = (IsLeadByte(byte) && i + 1 < text.size()) ? 2 : 1;
        const bool space =
            (width == 1 && byte == 0x20) ||
            (width == 2 && byte == 0xA1 && static_cast<unsigned char>(text[i + 1]) == 0xA1);
        if (!space) {
            if (!seenContent) {
                begin = i;
                seenContent = true;
            }
            // Moves on with each character that is not a space, so inner spaces stay: for " a b "
            // begin is 1, end is 4 and "a b" comes out.
            end = i + width;
        }
        i += width;
    }
    if (!seenContent) {
        return {};
    }
    return std::string(text.substr(begin, end - begin));
}

std::string CapitaliseFirst(std::string_view text) {
    std::string result(text);
    if (!result.empty()) {
        result[0] = AsciiUpper(result[0]);
    }
    return result;
}

std::string NormaliseHeaders(std::string_view block) {
    std::string result;
    for (const std::string& line : SplitLines(block)) {
        const std::size_t colon = line.find(':');
        // A line without a colon is dropped, which also takes blank lines out of the block.
        if (colon == std::string::npos) {
            continue;
        }
        // Upper-case the first byte of every dash-separated piece of the name. Done in place
        // rather than by splitting and joining, so that a name ending in "-" keeps its dash.
        std::string name = line.substr(0, colon);
        bool pieceStart = true;
        for (char& c : name) {
            if (pieceStart) {
                c = AsciiUpper(c);
            }
            pieceStart = (c == '-');
        }
        result += name;
        result.append(line, colon, std::string::npos);
        result += kCrLf;
    }
    // The last CR LF goes, so a caller can append a line with its own CR LF in front.
    if (!result.empty()) {
        result.resize(result.size() - kCrLf.size());
    }
    return result;
}

std::string GetHeaderValue(std::string_view block, std::string_view name) {
    const std::string marker = std::string(name) + ": ";
    for (const std::string& line : SplitLines(block)) {
        // The name is compared byte for byte, case included, and the first line that starts with
        // it decides the result.
        if (std::string_view(line).substr(0, name.size()) == name) {
            return TextRightOf(line, marker);
        }
    }
    return {};
}

std::string CookieName(std::string_view cookie) {
    return TrimText(cookie.substr(0, cookie.find('=')));
}

bool HasCookieNamed(const std::vector<std::string>& list, std::string_view name) {
    for (const std::string& cookie : list) {
        if (CookieName(cookie) == name) {
            return true;
        }
    }
    return false;
}

int SplitCharacters(std::string_view text, std::vector<std::string>& out) {
    out.clear();
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool last = (i + 1 == text.size());
        std::size_t width = 1;
        // A CR LF pair stays one piece, like a two-byte character; a lead byte or CR at the very
        // end stands alone.
        if (!last && (IsLeadByte(byte) || (byte == '\r' && text[i + 1] == '\n'))) {
            width = 2;
        }
        out.emplace_back(text.substr(i, width));
        i += width;
    }
    return static_cast<int>(out.size());
}

int IndexOfText(const std::vector<std::string>& list, std::string_view text) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] == text) {
            // Positions count from 1; -1 means the text is absent.
            return static_cast<int>(i) + 1;
        }
    }
    return -1;
}

std::string RemoveRepeats(std::string_view text, std::string_view separator, bool bySeparator) {
    std::vector<std::string> pieces;
    if (bySeparator) {
        pieces = SplitText(text, separator);
    } else {
        SplitCharacters(text, pieces);
    }
    std::vector<std::string> seen;
    std::string output;
    for (const std::string& piece : pieces) {
        // The first occurrence keeps its place and later ones are skipped: "a; b; a" split at "; "
        // gives "a; b".
        if (IndexOfText(seen, piece) == -1) {
            seen.push_back(piece);
            output += piece;
            output += separator;
        }
    }
    output.resize(output.size() >= separator.size() ? output.size() - separator.size() : 0);
    return output;
}

namespace {

std::string TrimCookieText(std::string_view text) {
    std::string trimmed = TrimText(text);
    // Trimming "a=1; " also takes the space of the closing separator; putting it back lets a split
    // at "; " recognise that separator.
    if (!trimmed.empty() && trimmed.back() == ';') {
        trimmed += ' ';
    }
    return trimmed;
}

}  // namespace

std::string MergeCookies(std::string& current, std::string& incoming) {
    constexpr std::string_view kSeparator = "; ";
    constexpr std::string_view kDeleted = "=deleted";
    current = TrimCookieText(current);
    incoming = TrimCookieText(incoming);

    const std::vector<std::string> held = SplitText(current, kSeparator);
    std::vector<std::string> merged = SplitText(incoming, kSeparator);
    for (const std::string& cookie : held) {
        // Incoming cookies are already in the list, so they win over held ones of the same name.
        // The list grows as it is searched, so a name held twice keeps its first entry.
        if (!HasCookieNamed(merged, CookieName(cookie))) {
            merged.push_back(cookie);
        }
    }

    std::string joined;
    for (const std::string& cookie : merged) {
        // Deletions are dropped only after the merge, as they must first keep the held cookie out:
        // held "a=1; b=2" with incoming "a=deleted; c=3" gives "c=3; b=2".
        const bool deleted =
            cookie.size() >= kDeleted.size() &&
            std::string_view(cookie).substr(cookie.size() - kDeleted.size()) == kDeleted;
        if (!deleted) {
            joined += cookie;
            joined += kSeparator;
        }
    }
    if (!joined.empty()) {
        joined.resize(joined.size() - kSeparator.size());
    }
    current = RemoveRepeats(joined, kSeparator, true);
    return current;
}

}  // namespace velmora
