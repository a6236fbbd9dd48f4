// Set-Cookie lines of a header block, cut down to the cookie each one sets.
#include "http/set_cookies.h"

#include <cstddef>
#include <string>

#include "http/headers.h"
#include "text/gbk_text.h"

namespace velmora::detail {

void CollectSetCookies(std::string_view block, std::string& returned) {
    for (const std::string& line : SplitLines(block)) {
        if (TextLeftOf(line, ": ") != "Set-Cookie") {
            continue;
        }
        std::string cookie;
        if (line.find(';') == std::string::npos) {
            cookie = line;
            // Every "Set-Cookie:" goes, whatever its case.
            for (int at = SearchForward(cookie, "Set-Cookie:", 1, true); at != -1;
                 at = SearchForward(cookie, "Set-Cookie:", at, true)) {
                cookie.erase(static_cast<std::size_t>(at - 1), 11);
            }
        } else {
            cookie = TextBetween(line, "Set-Cookie:", ";");
        }
        returned += TrimText(cookie);
        returned += "; ";
    }
}

}  // namespace velmora::detail
