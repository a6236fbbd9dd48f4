// Fetches URLs one after another in one process with one request routine, as a site build does,
// and prints how many bytes came back in all; the comparisons run it as a whole process beside
// the curl tool doing the same transfers.
//
// usage: velmora_http_fetch_many WebRequest|InetRequest|HttpGetBytes [--cacert PEM] URL...
//
// Exits with 1 when any fetch comes back empty.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "http/http_get.h"
#include "http/inet_request.h"
#include "http/transport.h"
#include "http/web_request.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: %s WebRequest|InetRequest|HttpGetBytes [--cacert PEM] URL...\n",
                     argv[0]);
        return 2;
    }
    const std::string_view routine = argv[1];
    int first = 2;
    if (std::string_view(argv[first]) == "--cacert" && first + 1 < argc) {
        velmora::SetExtraCaFile(argv[first + 1]);
        first += 2;
    }
    std::string (*fetch)(std::string_view) = nullptr;
    if (routine == "WebRequest") {
        fetch = [](std::string_view url) { return velmora::WebRequest(url); };
    } else if (routine == "InetRequest") {
        fetch = [](std::string_view url) { return velmora::InetRequest(url); };
    } else if (routine == "HttpGetBytes") {
        fetch = [](std::string_view url) { return velmora::HttpGetBytes(url); };
    } else {
        std::fprintf(stderr, "unknown routine %s\n", argv[1]);
        return 2;
    }
    unsigned long long total = 0;
    int failed = 0;
    for (int i = first; i < argc; ++i) {
        const std::string body = fetch(argv[i]);
        if (body.empty()) {
            ++failed;
        }
        total += body.size();
    }
    std::printf("%llu\n", total);
    return failed == 0 ? 0 : 1;
}
