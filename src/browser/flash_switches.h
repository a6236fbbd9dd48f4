// The Flash plug-in switches both programs hand the engine from slot 2.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "browser/engine_binding.h"

namespace velmora {

// Reads the text value `name` under the registry key `key`; missing reads as "".
using RegistryReader = std::function<std::string(const std::string& key, const std::string& name)>;

inline constexpr const char* kFlashRegistryKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Macromedia\\FlashPlayerPepper";

// The longest registry value handed on, in bytes: a plug-in path is at most PATH_MAX (4096) and a
// version far shorter. Longer values reach every Chromium sub-process's command line, which then
// fails to start, so they count as not set.
inline constexpr std::size_t kMaxFlashValueBytes = 4096;

// No "Version" (or an over-long one): nothing. Otherwise "ppapi-flash-version" with it, then
// "ppapi-flash-path" with "PlayerPath", also when that is empty or over-long (then empty).
void AppendFlashSwitches(CommandLineObject& commandLine, const RegistryReader& read);

}  // namespace velmora
