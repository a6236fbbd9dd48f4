// The acting slots of the handler table.
#include "app/handlers.h"

#include <set>

#include "app/registry.h"
#include "browser/engine_binding.h"

namespace velmora {
namespace {

// Turns the engine's callbacks into calls on one EngineEventTarget. BuildTable puts the Slot
// functions over the default table, and TheClientHandler ties that table to the integers saved for
// full screen. The event slots go through g_target and do nothing while it is null, apart from the
// command line and the popup answer. g_copies records the handler objects made on the heap, so
// that only those are ever deleted.
EngineEventTarget* g_target = nullptr;
// Copies the engine made through slot 1; slot 0 destroys them (the process-wide object is static).
std::set<ClientHandler*> g_copies;

// Building a std::string from null is undefined, so null becomes an empty text.
std::string Text(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

void SlotDestroy(ClientHandler* self) {
    // Erasing succeeds only for a pointer that SlotCopy recorded, so the static handler is never
    // deleted.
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
        // Without a target the values come from the registry file, so the switches do not depend
        // on a window being there.
        const MapRegistry registry = LoadRegistryIni(kSystemRegistryPath);
        AppendFlashSwitches(registry, object);
    }
}

void SlotAddressChange(ClientHandler* /*self*/, ElibWrapper* /*browser*/, ElibWrapper* /*frame*/,
                       const char* url) {
    if (g_target != nullptr) {
        g_target->AddressChanged(Text(url));
    }
}

void SlotStatusMessage(ClientHandler* /*self*/, ElibWrapper* /*browser*/, const char* text) {
    if (g_target != nullptr) {
        g_target->StatusMessage(Text(text));
    }
}

int32_t SlotBeforePopup(ClientHandler* /*self*/, ElibWrapper* /*browser*/, ElibWrapper* /*frame*/,
                        const char* targetUrl, const char* /*targetFrameName*/,
                        int32_t /*disposition*/) {
    if (g_target != nullptr) {
        g_target->NewWindowRequested(Text(targetUrl));
    }
    // The answer is the same with or without a target, which only learns the address.
    return 1;
}

void SlotFullScreen(ClientHandler* self, ElibWrapper* /*browser*/, int32_t fullscreen) {
    if (g_target != nullptr) {
        // Each copy has its own saved integers, so the target gets the object the event came
        // through; the process-wide one stands in for null.
        g_target->FullScreenChanged(self != nullptr ? *self : TheClientHandler(), fullscreen);
    }
}

void SlotMediaEnded(ClientHandler* /*self*/, ElibWrapper* /*browser*/, ElibWrapper* /*frame*/,
                    const char* frameUrl) {
    if (g_target != nullptr) {
        g_target->MediaEnded(Text(frameUrl));
    }
}

HandlerTable BuildTable() {
    HandlerTable table = DefaultHandlerTable();
    // Covers slots 0 to 26, the last being the media slot set below.
    table.slotCount = 27;
    table.destroy = SlotDestroy;
    table.copy = SlotCopy;
    table.onBeforeCommandLine = SlotCommandLine;
    table.onAddressChange = SlotAddressChange;
    table.onStatusMessage = SlotStatusMessage;
    table.onBeforePopup = SlotBeforePopup;
    table.onFullscreenModeChange = SlotFullScreen;
    table.onMediaEnded = SlotMediaEnded;
    return table;
}

}  // namespace

void SetHandlerTarget(EngineEventTarget* target) {
    // Only the pointer is kept: the target must stay alive until another one or null is set.
    g_target = target;
}
EngineEventTarget* HandlerTarget() {
    return g_target;
}

const HandlerTable& ShellHandlerTable() {
    // Built on the first call and then fixed in place, as handler objects keep a pointer to it.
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
    // Emptied after the deletes, so a late SlotDestroy finds nothing to delete again.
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

}  // namespace velmora
