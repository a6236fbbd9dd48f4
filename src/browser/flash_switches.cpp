// The Flash plug-in switches from the registry.
#include "browser/flash_switches.h"

namespace velmora {

namespace {

// Turns the Flash version and path from the registry into two command line switches. A value over
// kMaxFlashValueBytes counts as empty, not cut short, so an overlong version adds neither switch.
std::string BoundedValue(std::string value) {
    return value.size() > kMaxFlashValueBytes ? std::string() : value;
}

}  // namespace

void AppendFlashSwitches(CommandLineObject& commandLine, const RegistryReader& read) {
    const std::string version = BoundedValue(read(kFlashRegistryKey, "Version"));
    if (version.empty()) {
        return;
    }
    commandLine.AppendSwitchWithValue("ppapi-flash-version", version);
    // An overlong path still adds this switch, with an empty value.
    commandLine.AppendSwitchWithValue("ppapi-flash-path",
                                      BoundedValue(read(kFlashRegistryKey, "PlayerPath")));
}

}  // namespace velmora
