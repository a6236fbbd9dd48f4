// What the main window does when the engine reports an event (the handler table's acting slots
// reach it through EngineEventTarget).
#pragma once

#include <string>

#include "browser/elib_abi.h"

namespace velmora {

class ShellWindow;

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
