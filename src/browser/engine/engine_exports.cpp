// libtransfer.so's exported C interface.
// The exported functions keep default visibility; everything else in the library is hidden.
#pragma GCC visibility push(default)
#include "browser/elib_abi.h"
#pragma GCC visibility pop

#include <QUrl>
#include <QWebEngineView>
#include <QWidget>
#include <algorithm>

#include "browser/engine/engine_page.h"
#include "browser/engine/engine_process.h"
#include "browser/engine/engine_state.h"
#include "qtext/gbk_qstring.h"

namespace {

constexpr int32_t kEngineVersion = 0x010000;  // 1.0.0

}  // namespace

using velmora::FromGbk;
using velmora::engine::BrowserHost;
using velmora::engine::Engine;
using velmora::engine::HandleEntry;

extern "C" {

int32_t elibVersion(void) {
    return kEngineVersion;
}

// Only the first call counts: Basis then stores the handler and settings and returns 1, while a
// later call returns 0 and changes neither. It has to precede elibCreateBrowser, because the
// switches it collects are read when the first profile starts Chromium.
int32_t elibBasisInterface(int32_t /*version*/, const EngineSettings* settings,
                           ClientHandler* handler, intptr_t /*reserved*/) {
    return Engine::Get().Basis(settings, handler);
}

// The result is the number of the view, not a handle; elibGetBrowserObject turns it into one. It
// is 0 when no application object exists yet. Slots 3 and 11 are only queued here, so the program
// has the number before they run.
int32_t elibCreateBrowser(const char* url, void* parentWindow, intptr_t /*reserved1*/,
                          intptr_t /*reserved2*/, int32_t left, int32_t top, int32_t width,
                          int32_t height) {
    return static_cast<int32_t>(Engine::Get().CreateBrowser(
        FromGbk(url), static_cast<QWidget*>(parentWindow), left, top, width, height));
}

// Takes no browser argument: it moves the current one, which is the latest created or, once that
// is closed, the last of those left. The view can be null because destroying the parent window
// destroys it too. A width of -5 becomes 0.
void elibNotifyMoveOrResizeStarted(int32_t left, int32_t top, int32_t width, int32_t height) {
    BrowserHost* host = Engine::Get().Current();
    if (host != nullptr && host->view != nullptr) {
        host->view->setGeometry(left, top, std::max(0, width), std::max(0, height));
    }
}

// On success the caller owns one reference and must give it back with elibRelease. An unknown
// window zeroes the handle, so an old value in the wrapper is not taken for a result.
int32_t elibGetBrowserObject(ElibWindow browserWindow, ElibWrapper* browser) {
    if (browser == nullptr) {
        return 0;
    }
    BrowserHost* host = Engine::Get().HostOfWindow(browserWindow);
    if (host == nullptr) {
        browser->handle = 0;
        return 0;
    }
    browser->handle = host->browserHandle;
    Engine::Get().AddRef(host->browserHandle);
    return 1;
}

// Without an open dialog the engine shuts down before this returns, discarding queued
// notifications. With one, shutdown waits for aboutToQuit, since the dialog's page must outlive
// the callback below it on the stack.
void elibPostQuitMessage(int32_t exitCode) {
    Engine::Get().Quit(exitCode);
}

// The handle is overwritten without being released, so a wrapper that still holds a reference must
// release it first.
int32_t elibNewClass(ElibWrapper* wrapper, int32_t classId) {
    if (wrapper == nullptr) {
        return 0;
    }
    Engine::Get().RegisterClass(classId, wrapper->table);
    wrapper->handle = 0;
    return 1;
}

void elibAddRef(ElibHandle handle, int32_t /*classId*/) {
    Engine::Get().AddRef(handle);
}

void elibRelease(ElibHandle handle, int32_t /*classId*/) {
    Engine::Get().Release(handle);
}

void elibGoBack(ElibHandle browser) {
    // The page is tested apart from the host: when the parent window is destroyed, the page is
    // cleared but host and handles remain.
    if (BrowserHost* host = Engine::Get().HostOf(browser); host != nullptr && host->page) {
        host->page->triggerAction(QWebEnginePage::Back);
    }
}

void elibGoForward(ElibHandle browser) {
    if (BrowserHost* host = Engine::Get().HostOf(browser); host != nullptr && host->page) {
        host->page->triggerAction(QWebEnginePage::Forward);
    }
}

void elibReload(ElibHandle browser) {
    if (BrowserHost* host = Engine::Get().HostOf(browser); host != nullptr && host->page) {
        host->page->triggerAction(QWebEnginePage::Reload);
    }
}

int32_t elibGetMainFrame(ElibHandle browser, ElibWrapper* frame) {
    if (frame == nullptr) {
        return 0;
    }
    HandleEntry* entry = Engine::Get().Find(browser);
    BrowserHost* host = Engine::Get().HostOf(browser);
    // HostOf answers for frame handles as well, so the kind check is what turns a frame away here.
    if (entry == nullptr || entry->kind != HandleEntry::Kind::Browser || host == nullptr) {
        frame->handle = 0;
        return 0;
    }
    frame->handle = host->frameHandle;
    Engine::Get().AddRef(host->frameHandle);
    return 1;
}

void elibCloseBrowser(ElibHandle browser) {
    HandleEntry* entry = Engine::Get().Find(browser);
    BrowserHost* host = Engine::Get().HostOf(browser);
    // A second close does nothing, as the first one cleared the entry's host. The view goes during
    // the call; slot 13 follows from the queue.
    if (entry != nullptr && entry->kind == HandleEntry::Kind::Browser && host != nullptr) {
        Engine::Get().CloseBrowser(host);
    }
}

ElibWindow elibGetWindowHandle(ElibHandle browser) {
    BrowserHost* host = Engine::Get().HostOf(browser);
    return host == nullptr ? 0 : host->window;
}

void elibLoadURL(ElibHandle frame, const char* url) {
    BrowserHost* host = Engine::Get().HostOf(frame);
    if (host == nullptr || host->page == nullptr || url == nullptr) {
        return;
    }
    host->page->LoadAddress(QUrl(FromGbk(url), QUrl::TolerantMode));
}

void elibExecuteJavaScript(ElibHandle frame, const char* code) {
    BrowserHost* host = Engine::Get().HostOf(frame);
    if (host == nullptr || host->page == nullptr || code == nullptr) {
        return;
    }
    // Runs asynchronously in the main frame, and the script's result is dropped.
    host->page->runJavaScript(FromGbk(code));
}

// Usable only during slot 2, because the entry points at a list local to Basis. Name "lang" with
// value "fr" appends "--lang=fr".
void elibAddCmdAppendSwitchWithValue(ElibHandle commandLine, const char* name, const char* value) {
    HandleEntry* entry = Engine::Get().Find(commandLine);
    if (entry == nullptr || entry->kind != HandleEntry::Kind::CommandLine ||
        entry->switches == nullptr || name == nullptr) {
        return;
    }
    const QString switchName = FromGbk(name);
    const QString switchValue = FromGbk(value);
    // Basis joins the switches with spaces into one environment variable, so each pair is checked
    // first; a refused one is dropped silently.
    if (!velmora::engine::SafeSwitch(switchName, switchValue)) {
        return;
    }
    *entry->switches << QStringLiteral("--") + switchName + QLatin1Char('=') + switchValue;
}

// Asking for the state already in force brings no slot 25. Leaving a page's own full screen goes
// through the page, which then reports it.
void elibSetFullScreen(ElibHandle browser, int32_t on) {
    if (BrowserHost* host = Engine::Get().HostOf(browser)) {
        Engine::Get().SetFullScreen(host, on != 0);
    }
}

}  // extern "C"
