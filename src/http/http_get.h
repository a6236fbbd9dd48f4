// The plain page fetch: HTTP/1.0 GET, old agent, no cache, fragment dropped, body whatever the
// status, empty data on any failure, a body that does not arrive whole included.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "http/transport.h"

namespace velmora {

struct HttpGetLimits {
    int stageTimeoutMs = 30000;  // connecting, and the longest pause while sending or receiving
    // The whole fetch, redirects included: connecting and awaiting the answer may each take a
    // full stage, but a page still coming in after that is a page not worth waiting for.
    int deadlineMs = 60000;
    std::size_t maxBodyBytes = kDefaultBodyLimit;
};

std::string HttpGetBytes(std::string_view url, const HttpGetLimits& limits = {});

}  // namespace velmora
