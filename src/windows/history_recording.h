// The shell's side of the recording rule: the values it holds go to the history file code, and
// the history text follows what the file holds.
#pragma once

#include <string>

namespace velmora {

class ShellHost;

// For an address holding the resolver prefix: records the caption's title and the page in the
// file (RecordResolvedShow); the history text then becomes what the file holds. It changes only
// when the write succeeded.
void RecordResolverAddress(ShellHost& shell, const std::string& address);

}  // namespace velmora
