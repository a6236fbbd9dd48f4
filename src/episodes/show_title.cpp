// The show title of a page.
#include <cstddef>
#include <string>
#include <utility>

#include "episodes/builder_common.h"
#include "episodes/episodes.h"
#include "text/encoding.h"
#include "text/gbk_text.h"

namespace velmora {

using namespace episodes_detail;

namespace {

// Below 0x20 and 0x7F: never the trail byte of a two-byte GBK character, so each is a character
// of its own.
bool IsControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

}  // namespace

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

std::string ShowTitleFromPage(std::string bytes, std::string_view currentSite) {
    // Sohu serves its pages in GBK already; every other site in UTF-8.
    const std::string page =
        currentSite == kSiteSohu ? AsText(std::move(bytes)) : Utf8BytesToAnsi(bytes);
    // The title becomes a caption and a line of the history file, where a line break from the
    // page would start lines of the page's choosing.
    return OneLineTitle(TextBetween(page, "<title>", "</title>"));
}

std::string FetchShowTitle(std::string_view url, std::string_view currentSite, Fetcher& fetcher) {
    fetcher.ExpectMoreRequests(1);
    return ShowTitleFromPage(fetcher.GetBytes(std::string(url)), currentSite);
}

}  // namespace velmora
