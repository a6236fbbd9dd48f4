// The pages and answers the text benchmarks run over, made the same way for our benchmark and
// for node's run of the same work (bench/text/compare). All in UTF-8.
#pragma once

#include <cstddef>
#include <string>

namespace velmora::bench {

// A video page: HTML filler with Chinese text, and episode entries shaped like the PPTV list.
// With noEntries, no entry has contentType 0, so the PPTV pattern finds nothing.
inline std::string PptvPage(size_t bytes, bool noEntries = false) {
    std::string page = "<html><head><title>\xE5\x89\xA7\xE9\x9B\x86</title></head><body>\n";
    for (size_t i = 1; page.size() < bytes; ++i) {
        page += "<div class=\"item\"><p>\xE8\xBF\x99\xE6\x98\xAF\xE7\xAC\xAC" + std::to_string(i) +
                "\xE9\x9B\x86\xE7\x9A\x84\xE7\xAE\x80\xE4\xBB\x8B\xEF\xBC\x8C\xE5\x89\xA7\xE6\x83"
                "\x85\xE7\xB2\xBE\xE5\xBD\xA9</p><a href=\"/x/" +
                std::to_string(i) + "\">more</a></div>\n";
        if (i % 4 == 0) {
            page += "<script>list.push({\"title\":\"" + std::to_string(i) +
                    "\",\"url\":\"http:\\/\\/v.pptv.com\\/show\\/ep" + std::to_string(i) +
                    ".html\",\"contentType\":" + (noEntries ? "1" : (i % 8 == 0 ? "1" : "0")) +
                    ",\"pic\":\"http:\\/\\/img.pptv.com\\/" + std::to_string(i) +
                    ".jpg\",\"duration\":\"2700\"});</script>\n";
        }
    }
    page += "</body></html>";
    return page;
}

// Mostly Chinese running text with a little markup.
inline std::string ChineseText(size_t bytes) {
    const std::string sentence =
        "\xE4\xBB\x8A\xE5\xA4\xA9\xE6\x88\x91\xE4\xBB\xAC\xE4\xB8\x80\xE8\xB5\xB7\xE7\x9C\x8B"
        "\xE7\x94\xB5\xE8\xA7\x86\xE5\x89\xA7\xEF\xBC\x8C\xE7\xAC\xAC\xE4\xB8\x89\xE5\x8D\x81"
        "\xE9\x9B\x86\xE7\x9A\x84\xE5\x89\xA7\xE6\x83\x85\xE9\x9D\x9E\xE5\xB8\xB8\xE7\xB2\xBE"
        "\xE5\xBD\xA9\xE3\x80\x82<br/>\n";
    std::string text;
    text.reserve(bytes + sentence.size());
    while (text.size() < bytes) {
        text += sentence;
    }
    return text;
}

// A page to search, with the marker once, near its end.
inline std::string SearchPage(size_t bytes) {
    std::string page = ChineseText(bytes - 4096);
    page += "<div id=\"playlist\" data-vid=\"";
    page += "12345\">";
    page += ChineseText(4000);
    return page;
}

// A list-shaped interface answer.
inline std::string JsonList(size_t bytes) {
    std::string json = "{\"status\":200,\"data\":{\"videos\":[";
    for (size_t i = 1; json.size() < bytes; ++i) {
        if (i > 1) {
            json += ',';
        }
        json += "{\"vid\":" + std::to_string(1000000 + i) + ",\"pageUrl\":\"http://tv.sohu.com/v/" +
                std::to_string(i) + ".shtml\",\"name\":\"\xE7\xAC\xAC" + std::to_string(i) +
                "\xE9\x9B\x86\",\"duration\":" + std::to_string(i % 3000) +
                ".5,\"tags\":[\"drama\",\"\\u4e2d\\u6587\"],\"vip\":false,\"score\":null}";
    }
    json += "]}}";
    return json;
}

// One object with very many members.
inline std::string JsonWideObject(size_t bytes) {
    std::string json = "{";
    for (size_t i = 1; json.size() < bytes; ++i) {
        if (i > 1) {
            json += ',';
        }
        json += "\"member_" + std::to_string(i) + "\":\"value " + std::to_string(i * 7) + "\"";
    }
    json += "}";
    return json;
}

}  // namespace velmora::bench
