// A stand-in libtransfer.so that records every call, so the binding's calls can be read back.
// Built twice: complete, and without elibBasisInterface (FAKE_WITHOUT_BASIS).
#include <string>
#include <vector>

#pragma GCC visibility push(default)
#include "browser/elib_abi.h"

extern "C" {
// Declared inside the visibility push so the symbol stays exported even in a build that hides
// symbols by default; the definition further down inherits that. The vector itself crosses the
// library boundary, so the reader must be built against the same C++ standard library.
std::vector<std::string>* fakeLog();
}
#pragma GCC visibility pop

namespace {

// Appends one line per call, in call order. There is no lock, so calls must not overlap across
// threads.
void Log(std::string line) {
    fakeLog()->push_back(std::move(line));
}

// Building a std::string from a null pointer is undefined, so null becomes visible text, and a
// null argument stays distinct from an empty one in the log.
std::string Text(const char* text) {
    return text == nullptr ? "(null)" : text;
}

}  // namespace

extern "C" {

std::vector<std::string>* fakeLog() {
    // Constructed on first use and then shared by every entry point. Lines pile up until the
    // reader clears them through the returned pointer.
    static std::vector<std::string> log;
    return &log;
}

int32_t elibVersion(void) {
    Log("elibVersion");
    return 7;
}

#ifndef FAKE_WITHOUT_BASIS
int32_t elibBasisInterface(int32_t version, const EngineSettings* settings, ClientHandler*,
                           intptr_t reserved) {
    // Reads settings without a null check, so the caller must pass a real struct. The client
    // handler is not logged.
    Log("elibBasisInterface " + std::to_string(version) + " " + Text(settings->cacheDirectory) +
        " " + std::to_string(reserved));
    return 1;
}
#endif

int32_t elibCreateBrowser(const char* url, void*, intptr_t, intptr_t, int32_t left, int32_t top,
                          int32_t width, int32_t height) {
    // The unnamed arguments leave no trace here; only the URL and the rectangle can be checked
    // from the log.
    Log("elibCreateBrowser " + Text(url) + " " + std::to_string(left) + " " + std::to_string(top) +
        " " + std::to_string(width) + " " + std::to_string(height));
    return 1;
}

void elibNotifyMoveOrResizeStarted(int32_t left, int32_t top, int32_t width, int32_t height) {
    Log("elibNotifyMoveOrResizeStarted " + std::to_string(left) + " " + std::to_string(top) + " " +
        std::to_string(width) + " " + std::to_string(height));
}

// Browser handles are the window id + 100, frame handles the browser handle + 100.
int32_t elibGetBrowserObject(ElibWindow browserWindow, ElibWrapper* browser) {
    Log("elibGetBrowserObject " + std::to_string(browserWindow));
    // Window 5 gives browser 105, whose main frame is then 205, so a handle in the log shows which
    // object a call was aimed at.
    browser->handle = browserWindow + 100;
    return 1;
}

void elibPostQuitMessage(int32_t exitCode) {
    Log("elibPostQuitMessage " + std::to_string(exitCode));
}

int32_t elibNewClass(ElibWrapper* wrapper, int32_t classId) {
    // Ends in "table" or "-", which tells whether the caller had filled in the wrapper's table
    // before this call.
    Log("elibNewClass " + std::to_string(classId) + (wrapper->table != nullptr ? " table" : " -"));
    wrapper->handle = 0;
    return 1;
}

void elibAddRef(ElibHandle handle, int32_t classId) {
    // No count is kept; whether references balance can only be seen by pairing these lines with
    // the elibRelease ones.
    Log("elibAddRef " + std::to_string(handle) + " " + std::to_string(classId));
}

void elibRelease(ElibHandle handle, int32_t classId) {
    Log("elibRelease " + std::to_string(handle) + " " + std::to_string(classId));
}

void elibGoBack(ElibHandle browser) {
    Log("elibGoBack " + std::to_string(browser));
}
void elibGoForward(ElibHandle browser) {
    Log("elibGoForward " + std::to_string(browser));
}
void elibReload(ElibHandle browser) {
    Log("elibReload " + std::to_string(browser));
}

int32_t elibGetMainFrame(ElibHandle browser, ElibWrapper* frame) {
    Log("elibGetMainFrame " + std::to_string(browser));
    frame->handle = browser + 100;
    return 1;
}

void elibCloseBrowser(ElibHandle browser) {
    Log("elibCloseBrowser " + std::to_string(browser));
}

ElibWindow elibGetWindowHandle(ElibHandle browser) {
    Log("elibGetWindowHandle " + std::to_string(browser));
    // Undoes the offset from elibGetBrowserObject: browser 105 gives back window 5.
    return browser - 100;
}

void elibLoadURL(ElibHandle frame, const char* url) {
    Log("elibLoadURL " + std::to_string(frame) + " " + Text(url));
}

void elibExecuteJavaScript(ElibHandle frame, const char* code) {
    Log("elibExecuteJavaScript " + std::to_string(frame) + " " + Text(code));
}

void elibAddCmdAppendSwitchWithValue(ElibHandle commandLine, const char* name, const char* value) {
    Log("elibAddCmdAppendSwitchWithValue " + std::to_string(commandLine) + " " + Text(name) + "=" +
        Text(value));
}

void elibSetFullScreen(ElibHandle browser, int32_t on) {
    Log("elibSetFullScreen " + std::to_string(browser) + " " + std::to_string(on));
}

}  // extern "C"
