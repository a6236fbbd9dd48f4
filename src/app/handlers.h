// The handler table handed to the engine at start-up: its acting slots pass the engine's events to
// the window they act on (EngineEventTarget, the main window).
#pragma once

#include <string>

#include "browser/elib_abi.h"
#include "browser/flash_switches.h"

namespace velmora {

class CommandLineObject;
class Registry;

// What the engine's notifications act on.
class EngineEventTarget {
public:
    virtual ~EngineEventTarget() = default;
    // Slot 2 reads the Flash plug-in's values from it.
    virtual const Registry& SystemRegistry() const = 0;
    // Slots 6, 8, 10, 25 and 26.
    virtual void AddressChanged(const std::string& address) = 0;
    virtual void StatusMessage(const std::string& text) = 0;
    virtual void NewWindowRequested(const std::string& target) = 0;
    virtual void FullScreenChanged(ClientHandler& handler, int flag) = 0;
    // A media element of the page, in any of its frames (`frameAddress`), played to its end.
    virtual void MediaEnded(const std::string& frameAddress) = 0;
};

// The target the engine's notifications act on; with none they do nothing.
void SetHandlerTarget(EngineEventTarget* target);
EngineEventTarget* HandlerTarget();

// The program's handler table: the engine's defaults with slots 0, 1, 2, 6, 8, 10, 25 and 26
// acting.
const HandlerTable& ShellHandlerTable();
// The process-wide handler object handed to the engine; its four integers hold the main window's
// rectangle saved on entering full screen.
ClientHandler& TheClientHandler();
// Exit routine: the handler object's copies are destroyed and its integers cleared.
void ReleaseClientHandler();

// Slot 2: the Flash plug-in's version and path as engine switches.
void AppendFlashSwitches(const Registry& registry, CommandLineObject& commandLine);
}  // namespace velmora
