// The redirect policy exchanges follow themselves, so that every request of a chain is one the
// routine built: which answers lead on, to where, and what the next request keeps.
#pragma once

#include <string>

#include "http/endpoint.h"
#include "http/exchange_request.h"

namespace velmora::detail {

// Resolves a redirect's Location value against the address just requested; false when it leads
// nowhere this client goes (another scheme, an unparsable address).
bool JoinLocation(const Endpoint& from, const std::string& location, Endpoint& to);

// Where the answer with `status` and `headerBlock` to `hop` sends it next, in `next`; false when
// that answer is the final one: no redirect, one `hop` does not follow, or an https step down to
// http it does not allow.
bool RedirectTarget(const ExchangeRequest& hop, int status, const std::string& headerBlock,
                    Endpoint& next);

// Turns `hop` into the request that follows its `status` redirect to `next`: as browsers do, 303
// turns anything but HEAD into GET, 301 and 302 turn POST into GET; credentials and cookies meant
// for one site are not handed to another.
void FollowRedirect(ExchangeRequest& hop, int status, Endpoint next);

}  // namespace velmora::detail
