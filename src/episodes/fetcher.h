// The one seam through which the episode builders reach the network, so that tests, benchmarks
// and callers that want progress or cancellation can stand in for it.
#pragma once

#include <string>

namespace velmora {

class Fetcher {
public:
    virtual ~Fetcher() = default;
    // The plain page fetch (HttpGetBytes).
    virtual std::string GetBytes(const std::string& url) = 0;
    // WebRequest with the address only: a plain GET with every default.
    virtual std::string WebGet(const std::string& url) = 0;
    // InetRequest with the address and the method code only.
    virtual std::string InetGet(const std::string& url, int method) = 0;
    // Told by a builder as soon as it knows how many more requests its build will make, so a
    // decorator can show progress; the network itself ignores it.
    virtual void ExpectMoreRequests(int count) { static_cast<void>(count); }
};

// The real network, through the HTTP layer.
Fetcher& NetworkFetcher();

}  // namespace velmora
