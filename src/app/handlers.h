// What the program does when the browser engine reports an event: the acting slots of the handler
// table handed to the engine at start-up.
#pragma once

#include <string>

#include "browser/elib_abi.h"
#include "browser/flash_switches.h"

namespace velmora {

class CommandLineObject;
class Registry;
class ShellWindow;

// The window the engine's notifications act on; with none they do nothing.
void SetHandlerTarget(ShellWindow* window);
ShellWindow* HandlerTarget();

// The program's handler table: the engine's defaults with slots 0, 1, 2, 6, 8, 10 and 25 acting.
const HandlerTable& ShellHandlerTable();
// The process-wide handler object handed to the engine; its four integers hold the main window's
// rectangle saved on entering full screen.
ClientHandler& TheClientHandler();
// Exit routine: the handler object's copies are destroyed and its integers cleared.
void ReleaseClientHandler();

// Slot 2: the Flash plug-in's version and path as engine switches.
void AppendFlashSwitches(const Registry& registry, CommandLineObject& commandLine);
// Slot 6: a resolver address shows the title and the playlist and records the show.
void OnAddressChange(ShellWindow& window, const std::string& address);
// Slot 8.
void OnStatusMessage(ShellWindow& window, const std::string& text);
// Slot 10: the new window is never opened; a video page plays through the resolver with its
// episode list, any other page opens in the one view.
void OnNewWindowRequest(ShellWindow& window, const std::string& target);
// Slot 25.
void OnFullScreenChange(ShellWindow& window, ClientHandler& handler, int flag);

}  // namespace velmora
