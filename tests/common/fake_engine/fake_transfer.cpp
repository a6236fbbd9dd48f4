// A stand-in for libtransfer.so with the same C interface: it records every call in a log the
// tests read, fills wrappers with handles derived from each other and calls back the handler
// table the way the real engine does (slot 2 inside elibBasisInterface, slot 11 when the test
// reports the browser). Built once per run directory; FAKE_WITHOUT_BASIS leaves
// elibBasisInterface out, for an engine the program cannot bind.
#include <mutex>
#include <string>

#include "browser/elib_abi.h"

namespace {

// The shell's browser, the one slot 11 reports, sits in window 77. Any other browser's handle is
// its window's + 100, and a main frame's its browser's + 100, so the tests can tell them apart.
constexpr ElibHandle kBrowserHandle = 100;
constexpr ElibHandle kHandleStep = 100;
constexpr ElibHandle kCommandLineHandle = 300;
constexpr ElibWindow kBrowserWindow = 77;

std::mutex g_mutex;
std::string g_log;
ClientHandler* g_handler = nullptr;
void* g_browserParent = nullptr;
std::string g_settings[4];
// One distinct table address per class, as the engine would register.
int g_tables[8];

const void* TableFor(int32_t classId) {
    return &g_tables[classId % 8];
}

void Log(const std::string& line) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_log += line;
    g_log += '\n';
}

std::string Str(const char* text) {
    return text != nullptr ? text : "(null)";
}
std::string Num(long long value) {
    return std::to_string(value);
}

}  // namespace

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

FAKE_EXPORT int32_t elibVersion(void) {
    Log("elibVersion");
    return 7;
}

#ifndef FAKE_WITHOUT_BASIS
FAKE_EXPORT int32_t elibBasisInterface(int32_t version, const EngineSettings* settings,
                                       ClientHandler* handler, intptr_t reserved) {
    g_handler = handler;
    g_settings[0] = Str(settings->cacheDirectory);
    g_settings[1] = Str(settings->locale);
    g_settings[2] = Str(settings->acceptLanguages);
    g_settings[3] = Str(settings->subprocessPath);
    Log("elibBasisInterface " + Num(version) + " " + Num(reserved));
    if (handler != nullptr && handler->table != nullptr && handler->table->slotCount > 2 &&
        handler->table->onBeforeCommandLine != nullptr) {
        ElibWrapper commandLine{TableFor(32001), kCommandLineHandle};
        handler->table->onBeforeCommandLine(handler, &commandLine);
    }
    return 1;
}
#endif

// The parent is noted only when there is one: whether the browser went into the shell's window.
FAKE_EXPORT int32_t elibCreateBrowser(const char* url, void* parentWindow, intptr_t, intptr_t,
                                      int32_t left, int32_t top, int32_t width, int32_t height) {
    g_browserParent = parentWindow;
    Log("elibCreateBrowser " + Str(url) + (parentWindow != nullptr ? " parent" : "") + " " +
        Num(left) + " " + Num(top) + " " + Num(width) + " " + Num(height));
    return 1;
}

FAKE_EXPORT void elibNotifyMoveOrResizeStarted(int32_t left, int32_t top, int32_t width,
                                               int32_t height) {
    Log("elibNotifyMoveOrResizeStarted " + Num(left) + " " + Num(top) + " " + Num(width) + " " +
        Num(height));
}

FAKE_EXPORT int32_t elibGetBrowserObject(ElibWindow browserWindow, ElibWrapper* browser) {
    Log("elibGetBrowserObject " + Num(browserWindow));
    if (browserWindow == 0) {
        return 0;
    }
    browser->handle =
        browserWindow == kBrowserWindow ? kBrowserHandle : browserWindow + kHandleStep;
    return 1;
}

FAKE_EXPORT void elibPostQuitMessage(int32_t exitCode) {
    Log("elibPostQuitMessage " + Num(exitCode));
}

// The binding gives the wrapper its class's table before the call; the log says whether it did.
FAKE_EXPORT int32_t elibNewClass(ElibWrapper* wrapper, int32_t classId) {
    Log("elibNewClass " + Num(classId) + (wrapper->table != nullptr ? " table" : " -"));
    wrapper->handle = 0;
    return 1;
}

FAKE_EXPORT void elibAddRef(ElibHandle handle, int32_t classId) {
    Log("elibAddRef " + Num(handle) + " " + Num(classId));
}

FAKE_EXPORT void elibRelease(ElibHandle handle, int32_t classId) {
    Log("elibRelease " + Num(handle) + " " + Num(classId));
}

FAKE_EXPORT void elibGoBack(ElibHandle browser) {
    Log("elibGoBack " + Num(browser));
}
FAKE_EXPORT void elibGoForward(ElibHandle browser) {
    Log("elibGoForward " + Num(browser));
}
FAKE_EXPORT void elibReload(ElibHandle browser) {
    Log("elibReload " + Num(browser));
}

FAKE_EXPORT int32_t elibGetMainFrame(ElibHandle browser, ElibWrapper* frame) {
    Log("elibGetMainFrame " + Num(browser));
    if (browser == 0) {
        return 0;
    }
    frame->handle = browser + kHandleStep;
    return 1;
}

FAKE_EXPORT void elibCloseBrowser(ElibHandle browser) {
    Log("elibCloseBrowser " + Num(browser));
}

FAKE_EXPORT ElibWindow elibGetWindowHandle(ElibHandle browser) {
    Log("elibGetWindowHandle " + Num(browser));
    if (browser == kBrowserHandle) {
        return kBrowserWindow;
    }
    return browser > kHandleStep ? static_cast<ElibWindow>(browser - kHandleStep) : 0;
}

FAKE_EXPORT void elibLoadURL(ElibHandle frame, const char* url) {
    Log("elibLoadURL " + Num(frame) + " " + Str(url));
}

FAKE_EXPORT void elibExecuteJavaScript(ElibHandle frame, const char* code) {
    Log("elibExecuteJavaScript " + Num(frame) + " " + Str(code));
}

FAKE_EXPORT void elibAddCmdAppendSwitchWithValue(ElibHandle commandLine, const char* name,
                                                 const char* value) {
    Log("elibAddCmdAppendSwitchWithValue " + Num(commandLine) + " " + Str(name) + "=" + Str(value));
}

FAKE_EXPORT void elibSetFullScreen(ElibHandle browser, int32_t on) {
    Log("elibSetFullScreen " + Num(browser) + " " + Num(on));
}

// What the tests use to look inside: the log, one call a line.
FAKE_EXPORT const char* fakeEngineLog(void) {
    static std::string copy;
    std::lock_guard<std::mutex> lock(g_mutex);
    copy = g_log;
    return copy.c_str();
}

FAKE_EXPORT void fakeEngineClearLog(void) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_log.clear();
}

FAKE_EXPORT ClientHandler* fakeEngineHandler(void) {
    return g_handler;
}

// The window the last browser was created in.
FAKE_EXPORT void* fakeEngineBrowserParent(void) {
    return g_browserParent;
}

// 0 cache directory, 1 locale, 2 accept-language list, 3 sub-process path (copied in the call).
FAKE_EXPORT const char* fakeEngineSetting(int index) {
    return index >= 0 && index < 4 ? g_settings[index].c_str() : "";
}

// The engine reports the new browser through slot 11, as after elibCreateBrowser.
FAKE_EXPORT void fakeEngineReportBrowser(void) {
    if (g_handler != nullptr && g_handler->table->onAfterCreated != nullptr) {
        ElibWrapper browser{TableFor(32002), kBrowserHandle};
        g_handler->table->onAfterCreated(g_handler, &browser);
    }
}
