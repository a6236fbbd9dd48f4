// The acting slots of the handler table.
#include "app/handlers.h"

#include <QRect>
#include <set>

#include "app/registry.h"
#include "app/shell_window.h"
#include "browser/engine_binding.h"

namespace velmora {
namespace {

ShellWindow* g_target = nullptr;
// Copies the engine made through slot 1; slot 0 destroys them (the process-wide object is static).
std::set<ClientHandler*> g_copies;

std::string Text(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

void SlotDestroy(ClientHandler* self) {
    if (g_copies.erase(self) > 0) {
        delete self;
    }
}

ClientHandler* SlotCopy(ClientHandler* self) {
    auto* copy = new ClientHandler(*self);
    g_copies.insert(copy);
    return copy;
}

void SlotCommandLine(ClientHandler* /*self*/, ElibWrapper* commandLine) {
    CommandLineObject object(commandLine);
    if (g_target != nullptr) {
        AppendFlashSwitches(g_target->SystemRegistry(), object);
    } else {
        const MapRegistry registry = LoadRegistryIni(kSystemRegistryPath);
        AppendFlashSwitches(registry, object);
    }
}

void SlotAddressChange(ClientHandler* /*self*/, ElibWrapper* /*browser*/, ElibWrapper* /*frame*/,
                       const char* url) {
    if (g_target != nullptr) {
        OnAddressChange(*g_target, Text(url));
    }
}

void SlotStatusMessage(ClientHandler* /*self*/, ElibWrapper* /*browser*/, const char* text) {
    if (g_target != nullptr) {
        OnStatusMessage(*g_target, Text(text));
    }
}

int32_t SlotBeforePopup(ClientHandler* /*self*/, ElibWrapper* /*browser*/, ElibWrapper* /*frame*/,
                        const char* targetUrl, const char* /*targetFrameName*/,
                        int32_t /*disposition*/) {
    if (g_target != nullptr) {
        OnNewWindowRequest(*g_target, Text(targetUrl));
    }
    return 1;
}

void SlotFullScreen(ClientHandler* self, ElibWrapper* /*browser*/, int32_t fullscreen) {
    if (g_target != nullptr) {
        OnFullScreenChange(*g_target, self != nullptr ? *self : TheClientHandler(), fullscreen);
    }
}

HandlerTable BuildTable() {
    HandlerTable table = DefaultHandlerTable();
    table.slotCount = 26;
    table.destroy = SlotDestroy;
    table.copy = SlotCopy;
    table.onBeforeCommandLine = SlotCommandLine;
    table.onAddressChange = SlotAddressChange;
    table.onStatusMessage = SlotStatusMessage;
    table.onBeforePopup = SlotBeforePopup;
    table.onFullscreenModeChange = SlotFullScreen;
    return table;
}

}  // namespace

void SetHandlerTarget(ShellWindow* window) {
    g_target = window;
}
ShellWindow* HandlerTarget() {
    return g_target;
}

const HandlerTable& ShellHandlerTable() {
    static const HandlerTable table = BuildTable();
    return table;
}

ClientHandler& TheClientHandler() {
    static ClientHandler handler{&ShellHandlerTable(), {0, 0, 0, 0}};
    return handler;
}

void ReleaseClientHandler() {
    for (ClientHandler* copy : g_copies) {
        delete copy;
    }
    g_copies.clear();
    ClientHandler& handler = TheClientHandler();
    for (int32_t& value : handler.saved) {
        value = 0;
    }
}

void AppendFlashSwitches(const Registry& registry, CommandLineObject& commandLine) {
    // One rule for both programs, over-long values included.
    AppendFlashSwitches(commandLine, [&registry](const std::string& key, const std::string& name) {
        return registry.ReadText(key, name);
    });
}

void OnAddressChange(ShellWindow& window, const std::string& address) {
    // The show owner first: work for a page the frame has left is dropped, and a resolver page
    // names and records its own show.
    if (!window.OnMainFrameAddress(address)) {
        window.SetTitleShown(false);
        window.SetPlaylistShown(false);
        return;
    }
    window.SetTitleShown(true);
    window.SetPlaylistShown(true);
}

void OnStatusMessage(ShellWindow& window, const std::string& text) {
    window.State().pendingAddress = text;
}

void OnNewWindowRequest(ShellWindow& window, const std::string& target) {
    ShellState& state = window.State();
    if (state.pendingAddress.empty()) {
        state.pendingAddress = target;
    }
    if (!window.Session().Open(state.pendingAddress)) {
        window.LoadInMainFrame(target);
    }
}

void OnFullScreenChange(ShellWindow& window, ClientHandler& handler, int flag) {
    const bool wasFullScreen = (window.State().fullScreenState & 1) != 0;
    window.State().fullScreenState = flag;
    if ((flag & 1) == 0) {
        // What was shown before full screen comes back, and nothing else: the title and the
        // playlist only where the page had them.
        const bool maximised = window.LeaveFullScreenState();
        // A leave without a saved rectangle (none entered yet) keeps the window where it is
        // rather than shrinking it to nothing; a window maximised before goes back to that state,
        // not to a window the size of the screen.
        const QSize before = window.Surface()->size();
        if (!maximised && handler.saved[2] > 0 && handler.saved[3] > 0) {
            window.SetSurfaceGeometry(
                QRect(handler.saved[0], handler.saved[1], handler.saved[2], handler.saved[3]));
        }
        if (window.Surface()->size() == before) {
            window.ApplyLayout();  // no size change, so no layout pass of its own
        }
        window.DockSideWindows();
        return;
    }
    // A second entry while already in full screen would save the full-screen rectangle over the
    // one to come back to.
    if (!wasFullScreen) {
        // The window as the user sees it, without its shadow margin.
        const QRect current = window.SurfaceGeometry();
        handler.saved[0] = current.x();
        handler.saved[1] = current.y();
        handler.saved[2] = current.width();
        handler.saved[3] = current.height();
    }
    const QSize before = window.Surface()->size();
    window.ShowFullScreenState();
    if (window.Surface()->size() == before) {
        window.ApplyLayout();  // no size change (yet), so no layout pass of its own
    }
}

}  // namespace velmora
