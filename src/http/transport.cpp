// The transport's process-wide setting and initialisation, and the per-thread deadline scope.
#include "http/transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <utility>

namespace velmora {

namespace {
// Holds the extra CA path, shared by all threads behind a mutex and handed out as a copy, and a
// deadline private to each thread. A deadline scope restores what it found, so scopes must end in
// reverse order on their own thread.
std::mutex g_mutex;
std::string g_caFile;
thread_local std::optional<std::chrono::steady_clock::time_point> t_deadline;
}  // namespace

void SetExtraCaFile(std::string path) {
    std::lock_guard lock(g_mutex);
    g_caFile = std::move(path);
}

std::string ExtraCaFile() {
    std::lock_guard lock(g_mutex);
    return g_caFile;
}

ExchangeDeadlineScope::ExchangeDeadlineScope(std::chrono::steady_clock::time_point deadline)
    : m_outer(t_deadline) {
    // An inner scope can shorten the deadline but not extend it.
    t_deadline = m_outer ? std::min(*m_outer, deadline) : deadline;
}

ExchangeDeadlineScope::~ExchangeDeadlineScope() {
    t_deadline = m_outer;
}

std::optional<std::chrono::steady_clock::time_point> ExchangeDeadlineScope::Current() {
    return t_deadline;
}

namespace detail {

bool TransportAvailable() {
    static std::once_flag once;
    static bool ready = false;
    // The outcome is kept, so a failed initialisation is not tried again.
    std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ready;
}

}  // namespace detail

}  // namespace velmora
