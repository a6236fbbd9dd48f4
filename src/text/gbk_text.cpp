// Searches and cuts on GBK byte strings. A byte of 0x80 or above followed by a non-zero byte is
// the lead of a two-byte character, and a match may only start on a character boundary.
#include "text/gbk_text.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_set>

#include "text/ascii_case.h"
#include "text/pending_messages.h"

namespace velmora {

namespace {

// "#引号" in GBK: callers write it in markers that must hold a double quote.
constexpr std::string_view kQuoteMarker = "#\xD2\xFD\xBA\xC5";

// Below 0x20 and 0x7F: never the trail byte of a two-byte GBK character, so each is a character
// of its own.
bool IsControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

bool IsHigh(char c) {
    return static_cast<unsigned char>(c) >= 0x80;
}

// Next raw occurrence of the needle at or after `from` (0-based), boundaries not yet considered.
size_t RawFind(std::string_view text, std::string_view needle, size_t from, bool ignoreCase) {
    if (from > text.size() || text.size() - from < needle.size()) {
        return std::string_view::npos;
    }
    if (!ignoreCase) {
        const void* hit =
            memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
        return hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.data())
                   : std::string_view::npos;
    }
    const char first = AsciiLower(needle[0]);
    const char firstUpper = AsciiUpper(first);
    const size_t last = text.size() - needle.size();
    for (size_t i = from; i <= last; ++i) {
        const char* p = text.data() + i;
        if (first == firstUpper) {
            p = static_cast<const char*>(std::memchr(p, first, last - i + 1));
            if (!p) {
                return std::string_view::npos;
            }
            i = static_cast<size_t>(p - text.data());
        } else if (*p != first && *p != firstUpper) {
            continue;
        }
        if (EqualNoCase(std::string_view(p + 1, needle.size() - 1), needle.substr(1))) {
            return i;
        }
    }
    return std::string_view::npos;
}

// Whether `pos` is a character boundary when the text is walked from the boundary `known`
// (known <= pos). Every byte below 0x80 ends a character, so only the run of high bytes just
// before `pos` decides: an even run ends on a boundary, an odd run leaves its last byte as a
// lead that swallows the byte at `pos` (unless that byte is zero).
bool IsBoundary(std::string_view text, size_t known, size_t pos) {
    size_t k = pos;
    while (k > known && IsHigh(text[k - 1])) {
        --k;
    }
    if ((pos - k) % 2 == 0) {
        return true;
    }
    return pos >= text.size() || text[pos] == '\0';
}

size_t CharLength(std::string_view text, size_t pos) {
    return (IsHigh(text[pos]) && pos + 1 < text.size() && text[pos + 1] != '\0') ? 2 : 1;
}

// 0-based position of the first match at or after the boundary `from`, or npos.
size_t FindFrom(std::string_view text, std::string_view needle, size_t from, bool ignoreCase) {
    size_t known = from;
    for (;;) {
        const size_t hit = RawFind(text, needle, from, ignoreCase);
        if (hit == std::string_view::npos) {
            return hit;
        }
        if (IsBoundary(text, known, hit)) {
            return hit;
        }
        // The hit sits on the trail byte of a pair, so the byte after it starts a character.
        known = hit + 1;
        from = hit + 1;
    }
}

Text ReplaceQuoteMarker(std::string_view marker) {
    return ReplaceAll(marker, kQuoteMarker, "\"");
}

}  // namespace

int SearchForward(std::string_view text, std::string_view needle, int start, bool ignoreCase) {
    const long long length = static_cast<long long>(text.size());
    const long long begin = start < 1 ? 1 : start;
    if (begin - 1 >= length) {
        return -1;
    }
    if (needle.empty()) {
        return 1;
    }
    const size_t hit = FindFrom(text, needle, static_cast<size_t>(begin - 1), ignoreCase);
    return hit == std::string_view::npos ? -1 : static_cast<int>(hit + 1);
}

int SearchBackward(std::string_view text, std::string_view needle, std::optional<int> start,
                   bool ignoreCase) {
    std::string_view part = text;
    if (start) {
        if (*start <= 1) {
            return -1;
        }
        const size_t limit = static_cast<size_t>(*start) - 1;
        if (limit < text.size()) {
            part = text.substr(0, limit);
        }
    }
    if (part.empty()) {
        return -1;
    }
    // The walk must start at the text's first byte so that pairs are seen as the forward scan
    // sees them; the last match found on the way is the answer.
    long long found = -1;
    size_t from = 0;
    if (needle.empty()) {
        while (from < part.size()) {
            found = static_cast<long long>(from);
            from += CharLength(part, from);
        }
        return static_cast<int>(found + 1);
    }
    while (from < part.size()) {
        const size_t hit = FindFrom(part, needle, from, ignoreCase);
        if (hit == std::string_view::npos) {
            break;
        }
        found = static_cast<long long>(hit);
        from = hit + CharLength(part, hit);
    }
    return found < 0 ? -1 : static_cast<int>(found + 1);
}

Text TextBetween(std::string_view text, std::string_view startMarker, std::string_view endMarker,
                 int start, bool ignoreCase) {
    const Text startText = ReplaceQuoteMarker(startMarker);
    const Text endText = ReplaceQuoteMarker(endMarker);
    const int p = SearchForward(text, startText, start, ignoreCase);
    if (p == -1) {
        return {};
    }
    const long long q = static_cast<long long>(p) + static_cast<long long>(startText.size());
    if (q > std::numeric_limits<int>::max()) {
        return {};
    }
    const int e = SearchForward(text, endText, static_cast<int>(q), ignoreCase);
    if (e == -1 || e <= q) {
        return {};
    }
    return Text(text.substr(static_cast<size_t>(q - 1), static_cast<size_t>(e - q)));
}

Text TextLeftOf(std::string_view text, std::string_view separator, int start, bool ignoreCase) {
    const long long length = static_cast<long long>(text.size());
    int p = -1;
    if (start >= 0) {
        p = SearchForward(text, separator, start, ignoreCase);
    } else {
        const long long n = -static_cast<long long>(start);
        const long long m = n == 1 ? 0 : n;
        const long long backStart = length - m;
        p = backStart <= 1
                ? -1
                : SearchBackward(text, separator, static_cast<int>(backStart), ignoreCase);
    }
    if (p == -1) {
        return {};
    }
    return Text(text.substr(0, static_cast<size_t>(p - 1)));
}

Text TextRightOf(std::string_view text, std::string_view separator, int start, bool ignoreCase) {
    const long long length = static_cast<long long>(text.size());
    int p = -1;
    if (start >= 0) {
        const long long backStart = length - start;
        p = backStart <= 1
                ? -1
                : SearchBackward(text, separator, static_cast<int>(backStart), ignoreCase);
    } else {
        const long long n = -static_cast<long long>(start);
        const long long m = n == 1 ? 0 : n;
        p = m > std::numeric_limits<int>::max()
                ? -1
                : SearchForward(text, separator, static_cast<int>(m), ignoreCase);
    }
    if (p == -1) {
        return {};
    }
    const size_t from = static_cast<size_t>(p - 1) + separator.size();
    return from >= text.size() ? Text() : Text(text.substr(from));
}

int CollectTextsBetween(std::string_view text, std::string_view startMarker,
                        std::string_view endMarker, std::vector<Text>& results) {
    results.clear();
    if (startMarker.empty()) {
        // An empty marker would be found at the same place forever.
        return 0;
    }
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t p = FindFrom(text, startMarker, pos, false);
        if (p == std::string_view::npos) {
            break;
        }
        pos = p + startMarker.size();
        const int e = SearchForward(text, endMarker, static_cast<int>(pos + 1), false);
        if (e == -1) {
            break;
        }
        const size_t end = static_cast<size_t>(e - 1);
        results.emplace_back(end > pos ? text.substr(pos, end - pos) : std::string_view());
        for (int i = 0; i < 3; ++i) {
            LetPendingMessagesRun();
        }
    }
    return static_cast<int>(results.size());
}

Text RemoveDuplicateLines(Text& lines) {
    const std::vector<Text> pieces = SplitLines(lines);
    std::unordered_set<std::string_view> seen;
    Text cleaned;
    cleaned.reserve(lines.size() + 2);
    for (const Text& piece : pieces) {
        if (piece.empty() || !seen.insert(piece).second) {
            continue;
        }
        cleaned += piece;
        cleaned += "\r\n";
    }
    lines = cleaned;
    return cleaned;
}

int PagesFor(float quotient) {
    const double x = quotient;
    if (std::isnan(x) || std::fabs(x) <= 1e-7) {
        return 0;
    }
    const double pages = std::trunc(x + 1.0);
    if (pages >= static_cast<double>(std::numeric_limits<int>::max())) {
        return std::numeric_limits<int>::max();
    }
    if (pages <= static_cast<double>(std::numeric_limits<int>::min())) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(pages);
}

std::vector<Text> SplitLines(std::string_view text) {
    return SplitText(text, "\r\n");
}

std::vector<Text> SplitText(std::string_view text, std::string_view separator) {
    std::vector<Text> pieces;
    if (text.empty()) {
        return pieces;
    }
    if (separator.empty()) {
        pieces.emplace_back(text);
        return pieces;
    }
    size_t from = 0;
    while (from < text.size()) {
        const size_t hit = text.find(separator, from);
        if (hit == std::string_view::npos) {
            pieces.emplace_back(text.substr(from));
            break;
        }
        pieces.emplace_back(text.substr(from, hit - from));
        from = hit + separator.size();
    }
    return pieces;
}

Text ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
    if (from.empty()) {
        return Text(text);
    }
    Text out;
    out.reserve(text.size());
    size_t pos = 0;
    for (;;) {
        const size_t hit = text.find(from, pos);
        if (hit == std::string_view::npos) {
            out.append(text.substr(pos));
            return out;
        }
        out.append(text.substr(pos, hit - pos));
        out.append(to);
        pos = hit + from.size();
    }
}

long long LeadingNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' ||
                               text[i] == '\n' || text[i] == '\f' || text[i] == '\v')) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    constexpr long long kMax = std::numeric_limits<long long>::max();
    constexpr long long kMin = std::numeric_limits<long long>::min();
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        if (negative) {
            if (value < (kMin + digit) / 10) {
                return kMin;
            }
            value = value * 10 - digit;
        } else {
            if (value > (kMax - digit) / 10) {
                return kMax;
            }
            value = value * 10 + digit;
        }
    }
    return value;
}

std::string OneLineTitle(std::string_view title) {
    std::string line;
    line.reserve(title.size());
    for (std::size_t i = 0; i < title.size();) {
        if (!IsControl(title[i])) {
            line += title[i++];
            continue;
        }
        // A line break, indented or not, reads as the one space between two words.
        while (!line.empty() && line.back() == ' ') {
            line.pop_back();
        }
        while (i < title.size() && (IsControl(title[i]) || title[i] == ' ')) {
            ++i;
        }
        line += ' ';
    }
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {};
    }
    return line.substr(first, line.find_last_not_of(' ') - first + 1);
}

}  // namespace velmora
