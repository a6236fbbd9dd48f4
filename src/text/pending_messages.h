// The one seam through which long operations let the user interface handle its pending events.
#pragma once

#include <functional>

namespace velmora {

// Installs the hook on the calling thread (the UI thread); an empty function removes it.
void SetPendingMessagesHook(std::function<void()> hook);
// Runs the hook when called on the thread that installed it; a no-op anywhere else.
void LetPendingMessagesRun();

}  // namespace velmora
