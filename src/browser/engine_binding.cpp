// Loading libtransfer.so at run time, binding its functions by name, and the wrapper objects.
#include "browser/engine_binding.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace velmora {
namespace {

// Opens the engine library with dlopen, finds its functions by name and wraps its handles in C++
// objects. Each engine call goes through ELIB, whose first use reaches Resolve, which opens the
// library if nothing has done so yet. A library or function that can't be found ends in Fail, so
// callers need no error path. g_library is set once and not closed here, which keeps the cached
// function pointers valid. In the other direction the engine calls the program through the handler
// slots, and the default slot 11 stores the window that LoadInMainFrame later uses.
void* g_library = nullptr;
EngineErrorReporter g_reporter = nullptr;

// Writes to stderr before it calls the reporter, so the message is out even if the reporter blocks
// on a message box or doesn't return. The flush is explicit because _Exit need not flush streams.
[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    if (g_reporter != nullptr) {
        g_reporter(message);
    }
    // No exit handlers: the engine may be half bound and the program's objects half made.
    std::_Exit(kEngineFailureStatus);
}

void* Resolve(const char* name) {
    // OpenInstaller either sets g_library or ends the process, so dlsym below has a handle to
    // search.
    if (g_library == nullptr) {
        OpenInstaller(RunDirectory(), "libtransfer.so");
    }
    dlerror();
    void* symbol = dlsym(g_library, name);
    if (symbol == nullptr) {
        Fail(std::string("The browser engine library has no function ") + name + ".");
    }
    return symbol;
}

// One cache per function: each is looked up on its first call and never again.
template <typename Fn>
Fn BindOnce(Fn& cache, const char* name) {
    if (cache == nullptr) {
        cache = reinterpret_cast<Fn>(Resolve(name));
    }
    return cache;
}

// Each use of the macro is a lambda of its own type, so its static cache belongs to that one place
// and function. decltype takes only the type from the declaration and does not evaluate the name,
// so the program needs no link-time reference to the library.
#define ELIB(fn)                                \
    ([]() {                                     \
        static decltype(&::fn) cache = nullptr; \
        return BindOnce(cache, #fn);            \
    }())

// The method tables the program registers per class; the engine hands them back in the wrappers it
// passes to the handler slots. They hold the wrapper operations in their slot order.
struct WrapperTable {
    int32_t classId;
};
// These live at namespace scope because the engine keeps their addresses after the wrapper that
// registered them is gone.
const WrapperTable kCommandLineTable{ELIB_CLASS_COMMAND_LINE};
const WrapperTable kBrowserTable{ELIB_CLASS_BROWSER};
const WrapperTable kFrameTable{ELIB_CLASS_FRAME};
const WrapperTable kClass4Table{ELIB_CLASS_4};
const WrapperTable kClass7Table{ELIB_CLASS_7};

// A class id with no table gives null, which the engine's RegisterClass ignores.
const void* TableFor(int32_t classId) {
    switch (classId) {
        case ELIB_CLASS_COMMAND_LINE:
            return &kCommandLineTable;
        case ELIB_CLASS_BROWSER:
            return &kBrowserTable;
        case ELIB_CLASS_FRAME:
            return &kFrameTable;
        case ELIB_CLASS_4:
            return &kClass4Table;
        case ELIB_CLASS_7:
            return &kClass7Table;
        default:
            return nullptr;
    }
}

}  // namespace

// Set this before the first engine call: a failure earlier than that is reported on stderr alone.
void SetEngineErrorReporter(EngineErrorReporter reporter) {
    g_reporter = reporter;
}

void OpenInstaller(const std::string& runDirectory, const std::string& libraryName) {
    // The first library opened stays: a later call returns here even if it names another
    // directory.
    if (g_library != nullptr) {
        return;
    }
    const std::string path = runDirectory + "/" + libraryName;
    // RTLD_NOW makes a library with unresolved functions fail here, not in the middle of a later
    // call. RTLD_LOCAL keeps its symbols out of the global scope, so lookups go through g_library.
    g_library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (g_library == nullptr) {
        // dlerror hands its text out once and may return null, so it is read once and checked
        // before it joins the message.
        const char* why = dlerror();
        Fail("The browser engine library " + path + " could not be loaded" +
             (why != nullptr ? std::string(": ") + why : std::string()) + ".");
    }
}

bool EngineBound() {
    return g_library != nullptr;
}

void RegisterEngineClasses(const std::string& runDirectory) {
    OpenInstaller(runDirectory, "libtransfer.so");
    for (int32_t classId : {ELIB_CLASS_COMMAND_LINE, ELIB_CLASS_BROWSER, ELIB_CLASS_FRAME,
                            ELIB_CLASS_4, ELIB_CLASS_7}) {
        // Constructing the wrapper is what registers the class. The object itself is dropped at
        // once, and with its handle at 0 it releases nothing.
        EngineWrapper registered(classId);
    }
}

std::string RunDirectory() {
    std::string path(4096, '\0');
    // readlink adds no terminating zero and returns the byte count, so the buffer is cut to that
    // length below. An error or an empty result falls back to the current directory.
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0) {
        return ".";
    }
    path.resize(static_cast<size_t>(length));
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    // "/opt/app/run" has its last slash at 8 and gives "/opt/app". For "/run" the slash is at 0,
    // where substr would give an empty string, so "/" is returned.
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

int32_t ElibApi::Version() {
    return ELIB(elibVersion)();
}

int32_t ElibApi::BasisInterface(int32_t version, const EngineSettings* settings,
                                ClientHandler* handler) {
    return ELIB(elibBasisInterface)(version, settings, handler, 0);
}

int32_t ElibApi::CreateBrowser(const std::string& url, void* parentWindow, int left, int top,
                               int width, int height) {
    return ELIB(elibCreateBrowser)(url.c_str(), parentWindow, 0, 0, left, top, width, height);
}

void ElibApi::NotifyMoveOrResizeStarted(int left, int top, int width, int height) {
    ELIB(elibNotifyMoveOrResizeStarted)(left, top, width, height);
}

void ElibApi::PostQuitMessage(int exitCode) {
    ELIB(elibPostQuitMessage)(exitCode);
}

void ElibApi::SetFullScreen(ElibHandle browser, bool on) {
    // The check for 0 sits here, so BrowserObject::SetFullScreen can pass its handle on without
    // one.
    if (browser != 0) {
        ELIB(elibSetFullScreen)(browser, on ? 1 : 0);
    }
}

ElibApi& Elib() {
    static ElibApi api;
    return api;
}

EngineWrapper::EngineWrapper(int32_t classId) : m_classId(classId) {
    // Lets a wrapper be made before RegisterEngineClasses has run.
    if (g_library == nullptr) {
        OpenInstaller(RunDirectory(), "libtransfer.so");
    }
    m_raw.table = TableFor(classId);
    ELIB(elibNewClass)(&m_raw, classId);
}

// Gives back one reference for a handle that isn't 0. A plain copy carries the same handle and
// releases it too, so one of the two needs AddReference, or Detach before it is destroyed. Command
// line handles are left out because the engine owns them.
EngineWrapper::~EngineWrapper() {
    if (m_raw.handle != 0 && m_classId != ELIB_CLASS_COMMAND_LINE) {
        ELIB(elibRelease)(m_raw.handle, m_classId);
    }
}

void EngineWrapper::AddReference(int /*ignored*/) {
    if (m_raw.handle != 0) {
        ELIB(elibAddRef)(m_raw.handle, m_classId);
    }
}

FrameObject::FrameObject() : EngineWrapper(ELIB_CLASS_FRAME) {}

void FrameObject::LoadURL(std::string_view address) {
    if (!IsEmpty()) {
        // A string_view need not end in a zero, so it is copied first; the temporary string lives
        // until the call has returned.
        ELIB(elibLoadURL)(m_raw.handle, std::string(address).c_str());
    }
}

void FrameObject::ExecuteJavaScript(std::string_view code) {
    if (!IsEmpty()) {
        ELIB(elibExecuteJavaScript)(m_raw.handle, std::string(code).c_str());
    }
}

BrowserObject::BrowserObject() : EngineWrapper(ELIB_CLASS_BROWSER) {}

BrowserObject BrowserObject::FromEngine(const ElibWrapper* engineWrapper) {
    BrowserObject browser;
    if (engineWrapper != nullptr) {
        browser.m_raw.handle = engineWrapper->handle;
        // The engine's wrapper keeps its own reference. This one balances the release in the
        // destructor of the returned object.
        browser.AddReference();
    }
    return browser;
}

void BrowserObject::GoBack() {
    if (!IsEmpty()) {
        ELIB(elibGoBack)(m_raw.handle);
    }
}

void BrowserObject::GoForward() {
    if (!IsEmpty()) {
        ELIB(elibGoForward)(m_raw.handle);
    }
}

void BrowserObject::Reload() {
    if (!IsEmpty()) {
        ELIB(elibReload)(m_raw.handle);
    }
}

FrameObject BrowserObject::GetMainFrame() {
    FrameObject frame;
    if (!IsEmpty()) {
        // The engine writes the frame's handle into the wrapper, which releases it when destroyed.
        // On an empty browser the frame stays empty and its operations are skipped.
        ELIB(elibGetMainFrame)(m_raw.handle, frame.Raw());
    }
    return frame;
}

void BrowserObject::CloseBrowser() {
    if (!IsEmpty()) {
        ELIB(elibCloseBrowser)(m_raw.handle);
    }
}

ElibWindow BrowserObject::GetWindowHandle() {
    return IsEmpty() ? 0 : ELIB(elibGetWindowHandle)(m_raw.handle);
}

void BrowserObject::SetFullScreen(bool on) {
    Elib().SetFullScreen(m_raw.handle, on);
}

// Uses the default base constructor, so no class is registered, and takes over the engine's table
// and handle as they are. A null wrapper leaves the object empty.
CommandLineObject::CommandLineObject(const ElibWrapper* engineWrapper) {
    m_classId = ELIB_CLASS_COMMAND_LINE;
    if (engineWrapper != nullptr) {
        m_raw = *engineWrapper;
    }
}

CommandLineObject::~CommandLineObject() {
    // Clears the handle before the base destructor runs, so nothing is released.
    Detach();
}

void CommandLineObject::AppendSwitchWithValue(std::string_view name, std::string_view value) {
    if (!IsEmpty()) {
        ELIB(elibAddCmdAppendSwitchWithValue)
        (m_raw.handle, std::string(name).c_str(), std::string(value).c_str());
    }
}

ElibWindow& BrowserWindowHandle() {
    static ElibWindow handle = 0;
    return handle;
}

BrowserObject GetBrowser(ElibWindow browserWindow) {
    BrowserObject browser;
    if (browserWindow != 0) {
        ELIB(elibGetBrowserObject)(browserWindow, browser.Raw());
    }
    return browser;
}

void LoadInMainFrame(std::string_view address) {
    if (BrowserWindowHandle() == 0) {
        return;
    }
    // Both wrappers are locals and are destroyed in reverse order, the frame before its browser.
    // If either comes back empty, LoadURL does nothing.
    BrowserObject browser = GetBrowser(BrowserWindowHandle());
    FrameObject frame = browser.GetMainFrame();
    frame.LoadURL(address);
}

namespace {

void SlotDestroy(ClientHandler*) {}
ClientHandler* SlotCopy(ClientHandler* self) {
    // Copies only the ClientHandler part: a program whose handler adds fields of its own needs its
    // own slot here to carry them over. The result is allocated with new.
    return new ClientHandler(*self);
}
void SlotCommandLine(ClientHandler*, ElibWrapper*) {}
void SlotContextInitialized(ClientHandler*) {}
// The defaults that return a result use a constant: 1 in SlotBeforePopup and
// SlotBeforeUnloadDialog, 0 in the others.
int32_t SlotBeforeBrowse(ClientHandler*, ElibWrapper*, ElibWrapper*, const char*, int32_t) {
    return 0;
}
void SlotLoadStart(ClientHandler*, ElibWrapper*, ElibWrapper*, int32_t) {}
void SlotAddressChange(ClientHandler*, ElibWrapper*, ElibWrapper*, const char*) {}
void SlotTitleChange(ClientHandler*, ElibWrapper*, const char*) {}
void SlotStatusMessage(ClientHandler*, ElibWrapper*, const char*) {}
void SlotLoadEnd(ClientHandler*, ElibWrapper*, ElibWrapper*, int32_t, int32_t) {}
int32_t SlotBeforePopup(ClientHandler*, ElibWrapper*, ElibWrapper*, const char*, const char*,
                        int32_t) {
    return 1;
}
void SlotAfterCreated(ClientHandler*, ElibWrapper* browser) {
    // The temporary object holds its reference until the end of this statement. Each later browser
    // overwrites the stored window, and a null wrapper sets it to 0.
    BrowserWindowHandle() = BrowserObject::FromEngine(browser).GetWindowHandle();
}
int32_t SlotDoClose(ClientHandler*, ElibWrapper*) {
    return 0;
}
void SlotBeforeClose(ClientHandler*, ElibWrapper*) {}
void SlotLoadingStateChange(ClientHandler*, ElibWrapper*, int32_t, int32_t, int32_t) {}
void SlotLoadProgress(ClientHandler*, ElibWrapper*, int32_t) {}
void SlotLoadError(ClientHandler*, ElibWrapper*, ElibWrapper*, int32_t, const char*) {}
void SlotConsoleMessage(ClientHandler*, ElibWrapper*, int32_t, const char*, int32_t) {}
int32_t SlotKeyEvent(ClientHandler*, ElibWrapper*, int32_t, int32_t) {
    return 0;
}
int32_t SlotBeforeUnloadDialog(ClientHandler*, ElibWrapper*, const char*) {
    return 1;
}
int32_t SlotJsDialog(ClientHandler*, ElibWrapper*, const char*, int32_t, const char*, const char*) {
    return 0;
}
void SlotBeforeDownload(ClientHandler*, ElibWrapper*, uint32_t, const char*, const char*,
                        const char*, int64_t) {}
void SlotFaviconUrlChange(ClientHandler*, ElibWrapper*, const char*) {}
int32_t SlotFileDialog(ClientHandler*, ElibWrapper*, int32_t, const char*, const char*, const char*,
                       int32_t, ElibWrapper*) {
    return 0;
}
void SlotRenderProcessTerminated(ClientHandler*, ElibWrapper*, int32_t, int32_t, const char*) {}
void SlotFullscreenModeChange(ClientHandler*, ElibWrapper*, int32_t) {}
void SlotMediaEnded(ClientHandler*, ElibWrapper*, ElibWrapper*, const char*) {}

}  // namespace

// The slots are filled by position, counted from 0 at SlotDestroy, so SlotCommandLine is 2 and
// SlotAfterCreated 11. Keep the order: SlotTitleChange, SlotStatusMessage and SlotFaviconUrlChange
// have the same signature, and the compiler would not notice if they were swapped.
HandlerTable DefaultHandlerTable() {
    return HandlerTable{26,
                        SlotDestroy,
                        SlotCopy,
                        SlotCommandLine,
                        SlotContextInitialized,
                        SlotBeforeBrowse,
                        SlotLoadStart,
                        SlotAddressChange,
                        SlotTitleChange,
                        SlotStatusMessage,
                        SlotLoadEnd,
                        SlotBeforePopup,
                        SlotAfterCreated,
                        SlotDoClose,
                        SlotBeforeClose,
                        SlotLoadingStateChange,
                        SlotLoadProgress,
                        SlotLoadError,
                        SlotConsoleMessage,
                        SlotKeyEvent,
                        SlotBeforeUnloadDialog,
                        SlotJsDialog,
                        SlotBeforeDownload,
                        SlotFaviconUrlChange,
                        SlotFileDialog,
                        SlotRenderProcessTerminated,
                        SlotFullscreenModeChange,
                        SlotMediaEnded};
}

}  // namespace velmora
