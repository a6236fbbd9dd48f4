// The pages and answers the text benchmarks run over, made the same way for our benchmark and
// for node's run of the same work (bench/text/compare). All in UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace velmora::bench {

// A video page: HTML filler with Chinese text, and episode entries shaped like the PPTV list.
// With noEntries, no entry has contentType 0, so the PPTV pattern finds nothing.
inline std::string PptvPage(size_t bytes, bool noEntries = false) {
    // The size is tested only before a block is added, so a page runs past `bytes` by up to one
    // block with its entry, plus the closing tags.
    std::string page = "<html><head><title>\xE5\x89\xA7\xE9\x9B\x86</title></head><body>\n";
    for (size_t i = 1; page.size() < bytes; ++i) {
        page += "<div class=\"item\"><p>\xE8\xBF\x99\xE6\x98\xAF\xE7\xAC\xAC" + std::to_string(i) +
                "\xE9\x9B\x86\xE7\x9A\x84\xE7\xAE\x80\xE4\xBB\x8B\xEF\xBC\x8C\xE5\x89\xA7\xE6\x83"
                "\x85\xE7\xB2\xBE\xE5\xBD\xA9</p><a href=\"/x/" +
                std::to_string(i) + "\">more</a></div>\n";
        // Blocks 4, 12, 20 get contentType 0 and blocks 8, 16, 24 get 1. With noEntries all get 1,
        // so a search that starts at any "url" finds no end for its match. The slashes are written
        // as \/, as JSON allows, and a captured URL keeps those backslashes.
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

// The pattern each site builder runs, as written in the builder (UTF-8 here), and one episode
// entry of that site's answer for entry number `n`.
struct SitePattern {
    // Also the key that the text benchmark looks patterns up by, and part of its input file names,
    // so it must be unique and fit for a file name.
    const char* site;
    // Written raw into a tab-separated file with one line per site, so it must not contain a tab
    // or a line break.
    const char* pattern;
    // A plain function pointer, so the lambdas below can't capture anything. The text returned has
    // to suit `pattern`, including the characters around the groups.
    std::string (*entry)(size_t n);
};

inline std::string N(size_t n) {
    return std::to_string(n);
}

// The table is built on the first call and lives until the program ends, so references to its
// elements stay valid.
inline const std::vector<SitePattern>& SitePatterns() {
    // In these patterns [\s|\S]*? crosses any characters, line breaks included, where a dot stops
    // at a line break. Being lazy, it matches nothing when it ends a pattern.
    static const std::vector<SitePattern> patterns = {
        {"iqiyi",
         "type\":\"1(.*?),\"[\\s|\\S]*?vurl\":\"(.*?)\",[\\s|\\S]*?pd\":(.*?),\"[\\s|\\S]*?",
         [](size_t n) {
             // The pattern's literal ends at the digit 1, so the first group is the quote after
             // it; for n = 4 the third group is 4.
             return "{\"type\":\"1\",\"vurl\":\"http://www.iqiyi.com/v_19rr" + N(n) +
                    ".html\",\"pd\":" + N(n) + ",\"name\":\"\xE7\xAC\xAC" + N(n) +
                    "\xE9\x9B\x86\"}";
         }},
        {"tencent",
         "<primeText>\xE9\xA2\x84\xE5\x91\x8A</primeText><type>(.*?)</type></markLabelList>"
         "<payType>(.*?)</payType><pic>(.*?)</pic><playUrl>(.*?)</playUrl>"
         "<episode_number>(.*?)</episode_number>",
         [](size_t n) {
             // This pattern has no gaps, so the tags must follow each other exactly, without white
             // space between them.
             return "<primeText>\xE9\xA2\x84\xE5\x91\x8A</primeText><type>1</type>"
                    "</markLabelList><payType>0</payType><pic>http://puui.qpic.cn/" +
                    N(n) + ".jpg</pic><playUrl>https://v.qq.com/x/cover/" + N(n) +
                    ".html</playUrl><episode_number>" + N(n) + "</episode_number>";
         }},
        {"youku", "tseq=\"(.*?)\"[\\s|\\S]*?href=\"//(.*?)\"[\\s|\\S]*?",
         [](size_t n) {
             // The pattern consumes the two slashes, so the second group starts at the host name.
             return "<div class=\"item\" tseq=\"" + N(n) + "\"><a title=\"\xE7\xAC\xAC" + N(n) +
                    "\xE9\x9B\x86\" href=\"//v.youku.com/v_show/id_X" + N(n) + ".html\">" + N(n) +
                    "</a></div>";
         }},
        {"360kan", "<a data-num=\"(.*?)\"[\\s|\\S]*?\" href=\"(.*?)\">[\\s|\\S]*?",
         [](size_t n) {
             // The middle attribute is needed: the pattern wants a quote right before " href=",
             // and the one closing data-num is already used up.
             return "<a data-num=\"" + N(n) + "\" data-daochu=\"to=qq\" href=\"http://v.qq.com/x/" +
                    N(n) + ".html\">" + N(n) + "</a>";
         }},
        {"mango",
         "isnew\":\"0(.*?),\"[\\s|\\S]*?next_id\":\"(.*?)\",[\\s|\\S]*?\",\"t3\":\"(.*?)\","
         "[\\s|\\S]*?\"t4\":\"(.*?)\",[\\s|\\S]*?url\":\"(.*?)\",\"",
         [](size_t n) {
             // For n = 4 the second group is 5, the next entry's number. src_clip_id supplies the
             // quote and comma that the pattern wants before t3, and vid supplies those after url.
             return "{\"isnew\":\"0\",\"next_id\":\"" + N(n + 1) +
                    "\",\"src_clip_id\":\"1\",\"t3\":\"" + "\xE7\xAC\xAC" + N(n) +
                    "\xE9\x9B\x86\",\"t4\":\"\xE7\xAC\xAC" + N(n) +
                    "\xE9\x9B\x86\",\"url\":\"/b/1/" + N(n) + ".html\",\"vid\":\"" + N(n) + "\"}";
         }},
        {"letv",
         "episode\":\"(.*?)\",[\\s|\\S]*?\"url\":\"(.*?)\",[\\s|\\S]*?videoType\":180001(.*?),"
         "[\\s|\\S]*?",
         [](size_t n) {
             // The third group comes out empty, because the comma directly follows the literal
             // 180001.
             return "{\"episode\":\"" + N(n) + "\",\"title\":\"\xE7\xAC\xAC" + N(n) +
                    "\xE9\x9B\x86\",\"url\":\"http://www.le.com/ptv/vplay/" + N(n) +
                    ".html\",\"videoType\":180001,\"pic\":\"x\"}";
         }},
        {"pptv", "\"url\":\"(.*?)\",[\\s|\\S]*?contentType\":0(.*?)\"[\\s|\\S]*?",
         [](size_t n) {
             // Entry 8 has contentType 1, yet a match can start at its url and run on to the 0 in
             // entry 12, swallowing that entry's url. On a SitePage the matches therefore start at
             // entries 4, 8, 16, 24 and so on.
             return "list.push({\"title\":\"" + N(n) +
                    "\",\"url\":\"http:\\/\\/v.pptv.com\\/show\\/ep" + N(n) +
                    ".html\",\"contentType\":" + (n % 8 == 0 ? "1" : "0") +
                    ",\"pic\":\"http:\\/\\/img.pptv.com\\/" + N(n) +
                    ".jpg\",\"duration\":\"2700\"});";
         }},
        {"funshion", "num\":\"(.*?)\",\"[\\s|\\S]*?\"url\":\"(.*?)\\\"[\\s|\\S]*?",
         [](size_t n) {
             // The second group keeps the backslashes of the escaped slashes.
             return "{\"num\":\"" + N(n) + "\",\"name\":\"\xE7\xAC\xAC" + N(n) +
                    "\xE9\x9B\x86\",\"url\":\"\\/vplay\\/g-1.v-" + N(n) + "\\/\"}";
         }},
        {"1905", "\"><a href=\"//(.*?)\"><span>(.*?)</span>[\\s|\\S]*?",
         [](size_t n) {
             // The class attribute matters: the pattern begins with the quote and bracket that
             // close the li tag.
             return "<li class=\"ep\"><a href=\"//vip.1905.com/play/" + N(n) + ".shtml\"><span>" +
                    N(n) + "</span></a></li>";
         }},
        {"migu", "\",\"name\":\"(.*?)\",\"[\\s|\\S]*?\"pID\":\"(.*?)\",\"[\\s|\\S]*?",
         [](size_t n) {
             // The pattern starts with the end of a quoted value, so index has to come before
             // name. For n = 4 the second group is 704.
             return "{\"index\":\"" + N(n) + "\",\"name\":\"\xE7\xAC\xAC" + N(n) +
                    "\xE9\x9B\x86\",\"duration\":\"45\",\"pID\":\"70" + N(n) + "\",\"img\":\"x\"}";
         }},
        {"bilibili", "title\":\"(.*?)\",\"[\\s|\\S]*?,\"id\":(.*?),\"[\\s|\\S]*?",
         [](size_t n) {
             // For n = 4 the groups are 4 and 344; long_title falls into the gap between them.
             return "{\"cover\":\"x\",\"title\":\"" + N(n) + "\",\"long_title\":\"\xE7\xAC\xAC" +
                    N(n) + "\xE9\x9B\x86\",\"id\":34" + N(n) + ",\"share_url\":\"x\"}";
         }},
    };
    return patterns;
}

// A page of about `bytes` bytes: HTML filler with Chinese text, and one of the site's entries
// after every fourth block.
inline std::string SitePage(const SitePattern& site, size_t bytes) {
    std::string page = "<html><head><title>\xE5\x89\xA7\xE9\x9B\x86</title></head><body>\n";
    for (size_t i = 1; page.size() < bytes; ++i) {
        page += "<div class=\"item\"><p>\xE8\xBF\x99\xE6\x98\xAF\xE7\xAC\xAC" + std::to_string(i) +
                "\xE9\x9B\x86\xE7\x9A\x84\xE7\xAE\x80\xE4\xBB\x8B\xEF\xBC\x8C\xE5\x89\xA7\xE6\x83"
                "\x85\xE7\xB2\xBE\xE5\xBD\xA9</p><a href=\"/x/" +
                std::to_string(i) + "\">more</a></div>\n";
        if (i % 4 == 0) {
            // Entries carry the number of their block, so they run 4, 8, 12 rather than 1, 2, 3.
            page += "<script>" + site.entry(i) + "</script>\n";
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
    // The loop passes `bytes` by less than one sentence, so this reserve covers all appends. Only
    // whole sentences are added, so no character is cut.
    text.reserve(bytes + sentence.size());
    while (text.size() < bytes) {
        text += sentence;
    }
    return text;
}

// A page to search, with the marker once, near its end.
inline std::string SearchPage(size_t bytes) {
    // `bytes` must be at least 4096, since the unsigned subtraction would wrap around below that.
    std::string page = ChineseText(bytes - 4096);
    page += "<div id=\"playlist\" data-vid=\"";
    page += "12345\">";
    page += ChineseText(4000);
    return page;
}

// A list-shaped interface answer. With `escaped`, the Chinese names are written as \u escapes,
// as many interfaces do, so the answer is plain ASCII (the same bytes in GBK and UTF-8).
inline std::string JsonList(size_t bytes, bool escaped = false) {
    // The doubled backslash puts a six-character escape into the JSON instead of the three UTF-8
    // bytes.
    const std::string episode = escaped ? "\\u7b2c" : "\xE7\xAC\xAC";
    const std::string part = escaped ? "\\u96c6" : "\xE9\x9B\x86";
    std::string json = "{\"status\":200,\"data\":{\"videos\":[";
    for (size_t i = 1; json.size() < bytes; ++i) {
        if (i > 1) {
            json += ',';
        }
        json += "{\"vid\":" + std::to_string(1000000 + i) + ",\"pageUrl\":\"http://tv.sohu.com/v/" +
                std::to_string(i) + ".shtml\",\"name\":\"" + episode + std::to_string(i) + part +
                "\",\"duration\":" + std::to_string(i % 3000) +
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
        // The index keeps member names distinct; i = 3 gives member_3 with "value 21".
        json += "\"member_" + std::to_string(i) + "\":\"value " + std::to_string(i * 7) + "\"";
    }
    json += "}";
    return json;
}

}  // namespace velmora::bench
