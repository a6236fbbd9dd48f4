// The show title of a page.
#include <string>
#include <utility>

#include "episodes/builder_common.h"
#include "episodes/episodes.h"
#include "text/encoding.h"
#include "text/gbk_text.h"

namespace velmora {

using namespace episodes_detail;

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
