// Vantrel's reduced handler table.
#include "helper/vantrel_handler.h"

#include "browser/engine_binding.h"
#include "browser/flash_switches.h"
#include "browser/registry_file.h"

namespace velmora {
namespace {

// Adapts the default handler table for the helper process: when the engine prepares a command
// line, the registry file is read afresh and the Flash switches are looked up in it and appended.
void OnBeforeCommandLine(ClientHandler*, ElibWrapper* commandLine) {
    CommandLineObject switches(commandLine);
    // The system registry file the shell reads too.
    const MapRegistry registry = ReadRegistryFile(kSystemRegistryPath);
    AppendFlashSwitches(switches, [&registry](const std::string& key, const std::string& name) {
        return registry.ReadText(key, name);
    });
}

}  // namespace

HandlerTable VantrelHandlerTable() {
    HandlerTable table = DefaultHandlerTable();
    table.slotCount = 25;
    table.onBeforeCommandLine = OnBeforeCommandLine;
    // Cleared after copying the defaults, so the default table's handler is not carried over.
    table.onFullscreenModeChange = nullptr;
    return table;
}

}  // namespace velmora
