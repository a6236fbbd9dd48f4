// The Flash plug-in switches from the registry.
#include "browser/flash_switches.h"

namespace velmora {

void AppendFlashSwitches(CommandLineObject& commandLine, const RegistryReader& read) {
    const std::string version = read(kFlashRegistryKey, "Version");
    if (version.empty()) {
        return;
    }
    commandLine.AppendSwitchWithValue("ppapi-flash-version", version);
    commandLine.AppendSwitchWithValue("ppapi-flash-path", read(kFlashRegistryKey, "PlayerPath"));
}

}  // namespace velmora
