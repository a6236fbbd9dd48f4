// Shared helpers of the site builders.
#include "episodes/builder_common.h"

#include <algorithm>

#include "text/encoding.h"
#include "text/gbk_text.h"

namespace velmora::episodes_detail {

int PagesForCount(long long count, int pageSize) {
    if (count == 0) {
        return 1;
    }
    const long long capped = std::min(count, kMaxEpisodes);
    return PagesFor(static_cast<float>(static_cast<double>(capped) / pageSize));
}

void AppendEpisode(std::string& list, std::string_view label, std::string_view url) {
    // An entry is one line of the list, whose lines the playlist numbers: a line break cut out of
    // an answer with the label would start lines of the answer's making, and an address holding
    // one leads nowhere.
    if (url.find_first_of("\r\n") != std::string_view::npos) {
        return;
    }
    list += "\xb5\xda";  // 第
    if (label.find_first_of("\r\n") == std::string_view::npos) {
        list += label;
    } else {
        list += OneLineTitle(label);
    }
    list += "\xbc\xaf----";  // 集----
    list += url;
    list += "\r\n";
}

std::string RemoveText(std::string_view text, std::string_view needle) {
    if (needle.empty()) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text.compare(i, needle.size(), needle) == 0) {
            i += needle.size();
            continue;
        }
        const auto byte = static_cast<unsigned char>(text[i]);
        const size_t width = (byte >= 0x80 && i + 1 < text.size() && text[i + 1] != '\0') ? 2 : 1;
        out.append(text, i, width);
        i += width;
    }
    return out;
}

std::string RemoveBackslashes(std::string_view text) {
    return RemoveText(text, "\\");
}

std::string IdText(std::string_view text) {
    for (const char c : text) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '=';
        if (!allowed) {
            return {};
        }
    }
    return std::string(text);
}

std::string FetchText(Fetcher& fetcher, const std::string& url) {
    fetcher.ExpectMoreRequests(1);
    return Utf8BytesToAnsi(fetcher.GetBytes(url));
}

std::string AsText(std::string data) {
    const size_t zero = data.find('\0');
    if (zero != std::string::npos) {
        data.resize(zero);
    }
    return data;
}

}  // namespace velmora::episodes_detail
