// The hook runs only on the thread that installed it: worker threads doing network work must
// never pump the UI's event loop.
#include "text/pending_messages.h"

#include <mutex>
#include <thread>
#include <utility>

namespace velmora {

namespace {
std::mutex g_mutex;
std::function<void()> g_hook;
std::thread::id g_hookThread;
}  // namespace

void SetPendingMessagesHook(std::function<void()> hook) {
    std::lock_guard lock(g_mutex);
    g_hook = std::move(hook);
    g_hookThread = std::this_thread::get_id();
}

void LetPendingMessagesRun() {
    std::function<void()> hook;
    {
        std::lock_guard lock(g_mutex);
        if (!g_hook || g_hookThread != std::this_thread::get_id()) {
            return;
        }
        hook = g_hook;
    }
    hook();
}

}  // namespace velmora
