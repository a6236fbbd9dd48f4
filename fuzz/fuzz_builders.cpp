// Every site builder over a show's page and interface answers of the input's making, served by a
// fetcher that answers from the input and never reaches the network. The first byte picks the
// builder; the rest, cut at \x01 bytes, is the show's address and then the answers, one a
// request in the order they are asked for (empty once they run out). A build must end, ask only
// the site's own hosts (the show's address aside, and the cover page 360kan names for a Youku
// series), put nothing from a page into a request that the address did not already hold, and
// return a list whose every line is one entry.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "episodes/builder_common.h"
#include "episodes/episodes.h"
#include "episodes/fetcher.h"
#include "episodes/site_hosts.h"
#include "fuzz_fields.h"
#include "text/encoding.h"
#include "text/gbk_text.h"

namespace {

using namespace velmora;
using namespace velmora::episodes_detail;

// The answers of a site that says what the input says, and what was asked of it.
class FixedAnswers final : public Fetcher {
public:
    explicit FixedAnswers(std::vector<std::string_view> answers) : m_answers(std::move(answers)) {}

    std::string GetBytes(const std::string& url) override { return Answer(url, false); }
    std::string WebGet(const std::string& url) override { return Answer(url, true); }
    std::string InetGet(const std::string& url, int) override { return Answer(url, false); }

    struct Request {
        std::string url;
        bool web;  // asked through WebRequest
    };
    std::vector<Request> requests;
    // Every answer given so far, one after the other.
    std::string served;

private:
    std::string Answer(const std::string& url, bool web) {
        const std::size_t index = requests.size();
        requests.push_back({url, web});
        const std::string answer(index < m_answers.size() ? m_answers[index] : std::string_view());
        served += answer;
        return answer;
    }

    std::vector<std::string_view> m_answers;
};

void Check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

// Printable ASCII without the space: what an address built from ids, numbers and hosts holds.
bool Clean(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F) {
            return false;
        }
    }
    return true;
}

// Every host is called by its setting's name ("mango.webApi"), so a request names the host it went
// to plainly.
const SiteHosts& Hosts() {
    static const SiteHosts hosts = [] {
        SiteHosts named;
        for (const std::string& name : SiteHostNames()) {
            SetSiteHost(named, name, name);
        }
        return named;
    }();
    return hosts;
}

bool OnSiteHost(std::string_view url) {
    for (const std::string_view scheme : {"http://", "https://"}) {
        if (url.substr(0, scheme.size()) != scheme) {
            continue;
        }
        for (const std::string& host : SiteHostNames()) {
            if (url.substr(scheme.size(), host.size() + 1) == host + "/") {
                return true;
            }
        }
    }
    return false;
}

// The most requests a build makes: Youku's page and its 201 playlist pages (10,000 episodes at 50
// a page, an exact multiple asking for one page more).
constexpr std::size_t kMostRequests = 2 + kMaxEpisodes / 50;

// Every site's builder through the dispatch, and the Youku series builder (the empty name) alone.
constexpr std::string_view kBuilders[] = {
    kSiteIqiyi, kSiteTencent,  kSiteYouku, kSiteMango, kSiteLetv,     kSiteSohu,
    kSitePptv,  kSiteFunshion, kSite1905,  kSiteMigu,  kSiteBilibili, std::string_view(),
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view site = kBuilders[data[0] % std::size(kBuilders)];
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const auto fields = velmora::fuzz::Fields<16>(input);
    const std::string address(fields[0]);
    std::vector<std::string_view> answers(fields.begin() + 1, fields.end());
    while (!answers.empty() && answers.back().empty()) {
        answers.pop_back();
    }

    FixedAnswers fetcher(answers);
    const std::string list = site.empty() ? BuildYoukuSeriesList(address, Hosts(), fetcher)
                                          : BuildEpisodeList(site, address, Hosts(), fetcher);

    Check(fetcher.requests.size() <= kMostRequests);
    for (const FixedAnswers::Request& request : fetcher.requests) {
        if (request.url == address) {
            continue;
        }
        // 360kan's search page names the show's cover page, wherever it is.
        const bool cover = (site.empty() || site == kSiteYouku) && request.web &&
                           fetcher.served.find(request.url) != std::string::npos;
        Check(cover || OnSiteHost(request.url));
        // Ids are cut to the characters ids are made of, and names are encoded: nothing from a
        // page adds a space, a line break or a byte of its own to an address.
        Check(cover || !Clean(address) || Clean(request.url));
    }

    // One line an entry: every line carries the separator between its label and its address,
    // and the list ends with its last line's CR LF. Tencent's trailers are taken out of the list
    // as text, which may leave a piece of a line whose label held a trailer's.
    Check(list.empty() || (list.size() >= 2 && list.compare(list.size() - 2, 2, "\r\n") == 0));
    bool trailers = false;
    for (std::size_t i = 0; site == kSiteTencent && i < answers.size(); ++i) {
        // 预告 marks a trailer, in the answer as the builder reads it.
        trailers = trailers || SearchForward(Utf8BytesToAnsi(answers[i]),
                                             "<primeText>\xd4\xa4\xb8\xe6</primeText>") != -1;
    }
    if (!trailers) {
        for (const std::string& line : SplitLines(list)) {
            Check(SearchForward(line, "----") != -1);
        }
    }

    // The title read from any answer is one line without spaces at its ends.
    for (const std::string_view answer : answers) {
        const std::string title = ShowTitleFromPage(std::string(answer), site);
        for (const char c : title) {
            Check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
        }
        Check(title.empty() || (title.front() != ' ' && title.back() != ' '));
    }
    std::string currentSite;
    ClassifyVideoPage(address, Hosts(), currentSite);
    return 0;
}
