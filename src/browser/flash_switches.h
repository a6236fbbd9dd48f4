// The Flash plug-in switches both programs hand the engine from slot 2.
#pragma once

#include <functional>
#include <string>

#include "browser/engine_binding.h"

namespace velmora {

// Reads the text value `name` under the registry key `key`; missing reads as "".
using RegistryReader = std::function<std::string(const std::string& key, const std::string& name)>;

inline constexpr const char* kFlashRegistryKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Macromedia\\FlashPlayerPepper";

// No "Version": nothing. Otherwise "ppapi-flash-version" with it, then "ppapi-flash-path" with
// "PlayerPath", also when that is empty.
void AppendFlashSwitches(CommandLineObject& commandLine, const RegistryReader& read);

}  // namespace velmora
