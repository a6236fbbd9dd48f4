// Process-wide transport settings shared by every request routine, and the limits every exchange
// runs under.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace velmora {

// A PEM file of extra CA certificates trusted for https besides the system's; empty = none.
// Certificate checking itself is never turned off.
void SetExtraCaFile(std::string path);
std::string ExtraCaFile();

// The most body bytes one response may bring, unless a routine is given its own limit. Pages and
// interface answers of the sites run from some KiB to a few MiB; eight times the largest seen
// still leaves an endless or hostile body unable to take the memory with it.
inline constexpr std::size_t kDefaultBodyLimit = std::size_t{32} << 20;

// While a scope lives, every exchange its thread starts ends by `deadline` at the latest, on top
// of the exchange's own limits: a caller making a series of requests (a site build) bounds the
// whole series this way, whatever it goes through to reach the routines. Scopes nest; the
// earliest deadline holds.
class ExchangeDeadlineScope {
public:
    explicit ExchangeDeadlineScope(std::chrono::steady_clock::time_point deadline);
    ~ExchangeDeadlineScope();
    ExchangeDeadlineScope(const ExchangeDeadlineScope&) = delete;
    ExchangeDeadlineScope& operator=(const ExchangeDeadlineScope&) = delete;

    // The deadline in force on this thread, if any.
    static std::optional<std::chrono::steady_clock::time_point> Current();

private:
    std::optional<std::chrono::steady_clock::time_point> m_outer;
};

namespace detail {

// False when the transport library cannot be initialised; the first call initialises it.
bool TransportAvailable();

}  // namespace detail

}  // namespace velmora
