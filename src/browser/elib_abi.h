/* The plain C interface between the programs and the browser engine library libtransfer.so.
 * Texts cross it as zero-terminated GBK; addresses in their percent-encoded form, so no character
 * is lost on the way. Handles are engine-assigned, reference counted, 0 = none. Every call is made
 * on the UI thread; the engine calls the handler table on that thread too, one call at a time, from
 * the top of the event loop and never nested inside a Chromium callback. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ELIB_CLASS_COMMAND_LINE 32001
#define ELIB_CLASS_BROWSER 32002
#define ELIB_CLASS_FRAME 32003
#define ELIB_CLASS_4 32004
#define ELIB_CLASS_7 32007

typedef uint32_t ElibHandle; /* an engine object (browser, frame, command line), 0 = none */
typedef uint32_t ElibWindow; /* a browser view, 0 = none */

/* A wrapper: the method table registered for its class by elibNewClass, and one handle. */
typedef struct ElibWrapper {
    const void* table;
    ElibHandle handle;
} ElibWrapper;

/* Copied by elibBasisInterface during the call; the texts need not outlive it. */
typedef struct EngineSettings {
    const char* cacheDirectory;
    /* Extension: the disk cache's directory (0 = cacheDirectory/cache), so a cache can live apart
     * from the storage that must be kept. */
    const char* diskCacheDirectory;
    const char* reserved2;
    const char* locale;
    intptr_t reserved3;
    const char* acceptLanguages;
    const char* subprocessPath;
} EngineSettings;

typedef struct ClientHandler ClientHandler;

/* Which engine event calls which slot (libtransfer.so over Qt WebEngine):
 *   2 inside elibBasisInterface, before Chromium starts; switches appended to the command line
 *     object reach Chromium's command line
 *   3 once the first browser's profile exists     4 every navigation request (sub-frames: frame 0)
 *   5 load started      6 main-frame address changed (percent-encoded)      7 title changed
 *   8 link hovered ("" on leaving it)    9 load finished (status 200 for http(s), else 0; ok)
 *   10 a page asks for a new window (window.open, a target, middle click); none is ever opened
 *   11 the browser exists   12 the page called window.close() (the view stays)
 *   13 elibCloseBrowser, before the view goes   14 loading state with back/forward availability
 *   15 load progress (percent)   16 load failed (Chromium's error code)   17 console message
 *   20 alert (0), confirm (1), prompt (2) (the dialog is still shown)
 *   21 a download was requested (it is not accepted)   22 favicon address changed
 *   23 a file chooser opens (the dialog is still shown)   24 renderer process ended
 *   25 full screen entered (1) or left (0): a page's request (accepted) or elibSetFullScreen
 *   26 a media element of the page (any of its frames) played to its end; the frame's address
 *      (percent-encoded). Heard by a listener of the engine's own script world, which only
 *      listens: the page's playback and its own listeners are untouched.
 *   0, 1, 18 and 19 are not called. */

/* The callback table. Wrapper arguments are the engine's and stay valid for the call only; a slot
 * that keeps one must take its own reference. slotCount tells how many slots follow (27; 26 for a
 * table that ends after slot 25, 25 for one that ends after slot 24); the engine never calls a slot
 * beyond it or a null slot. */
typedef struct HandlerTable {
    uint32_t slotCount;
    /* 0 */ void (*destroy)(ClientHandler* self);
    /* 1 */ ClientHandler* (*copy)(ClientHandler* self);
    /* 2 */ void (*onBeforeCommandLine)(ClientHandler* self, ElibWrapper* commandLine);
    /* 3 */ void (*onContextInitialized)(ClientHandler* self);
    /* 4 */ int32_t (*onBeforeBrowse)(ClientHandler* self, ElibWrapper* browser, ElibWrapper* frame,
                                      const char* url, int32_t isRedirect); /* returns 0 */
    /* 5 */ void (*onLoadStart)(ClientHandler* self, ElibWrapper* browser, ElibWrapper* frame,
                                int32_t transitionType);
    /* 6 */ void (*onAddressChange)(ClientHandler* self, ElibWrapper* browser, ElibWrapper* frame,
                                    const char* url);
    /* 7 */ void (*onTitleChange)(ClientHandler* self, ElibWrapper* browser, const char* title);
    /* 8 */ void (*onStatusMessage)(ClientHandler* self, ElibWrapper* browser,
                                    const char* text); /* hovered link, "" on leaving it */
    /* 9 */ void (*onLoadEnd)(ClientHandler* self, ElibWrapper* browser, ElibWrapper* frame,
                              int32_t httpStatusCode, int32_t ok);
    /* 10 */ int32_t (*onBeforePopup)(ClientHandler* self, ElibWrapper* browser, ElibWrapper* frame,
                                      const char* targetUrl, const char* targetFrameName,
                                      int32_t disposition); /* returns 1: never opened */
    /* 11 */ void (*onAfterCreated)(ClientHandler* self, ElibWrapper* browser);
    /* 12 */ int32_t (*doClose)(ClientHandler* self, ElibWrapper* browser); /* returns 0 */
    /* 13 */ void (*onBeforeClose)(ClientHandler* self, ElibWrapper* browser);
    /* 14 */ void (*onLoadingStateChange)(ClientHandler* self, ElibWrapper* browser,
                                          int32_t isLoading, int32_t canGoBack,
                                          int32_t canGoForward);
    /* 15 */ void (*onLoadProgress)(ClientHandler* self, ElibWrapper* browser, int32_t percent);
    /* 16 */ void (*onLoadError)(ClientHandler* self, ElibWrapper* browser, ElibWrapper* frame,
                                 int32_t errorCode, const char* failedUrl);
    /* 17 */ void (*onConsoleMessage)(ClientHandler* self, ElibWrapper* browser, int32_t level,
                                      const char* message, int32_t line);
    /* 18 */ int32_t (*onKeyEvent)(ClientHandler* self, ElibWrapper* browser, int32_t type,
                                   int32_t key); /* returns 0 */
    /* 19 */ int32_t (*onBeforeUnloadDialog)(ClientHandler* self, ElibWrapper* browser,
                                             const char* message); /* returns 1 */
    /* 20 */ int32_t (*onJsDialog)(ClientHandler* self, ElibWrapper* browser, const char* origin,
                                   int32_t dialogType, const char* message,
                                   const char* defaultPrompt); /* returns 0 */
    /* 21 */ void (*onBeforeDownload)(ClientHandler* self, ElibWrapper* browser, uint32_t id,
                                      const char* url, const char* suggestedName,
                                      const char* mimeType, int64_t totalBytes);
    /* 22 */ void (*onFaviconUrlChange)(ClientHandler* self, ElibWrapper* browser,
                                        const char* iconUrl);
    /* 23 */ int32_t (*onFileDialog)(ClientHandler* self, ElibWrapper* browser, int32_t mode,
                                     const char* title, const char* defaultPath,
                                     const char* acceptFilters, int32_t selectedFilter,
                                     ElibWrapper* callback); /* returns 0 */
    /* 24 */ void (*onRenderProcessTerminated)(ClientHandler* self, ElibWrapper* browser,
                                               int32_t status, int32_t exitCode,
                                               const char* reason);
    /* 25 */ void (*onFullscreenModeChange)(ClientHandler* self, ElibWrapper* browser,
                                            int32_t fullscreen); /* 1 entering, 0 leaving */
    /* 26 */ void (*onMediaEnded)(ClientHandler* self, ElibWrapper* browser, ElibWrapper* frame,
                                  const char* frameUrl);
} HandlerTable;

/* The handler object: its table, then four integers (the main window's left, top, width and
 * height saved on entering full screen; 0 at start). */
struct ClientHandler {
    const HandlerTable* table;
    int32_t saved[4];
};

/* The exported functions. */
int32_t elibVersion(void);
int32_t elibBasisInterface(int32_t version, const EngineSettings* settings, ClientHandler* handler,
                           intptr_t reserved);
/* parentWindow is the host's QWidget*; the view is a child at (left, top) in its client area. */
int32_t elibCreateBrowser(const char* url, void* parentWindow, intptr_t reserved1,
                          intptr_t reserved2, int32_t left, int32_t top, int32_t width,
                          int32_t height);
void elibNotifyMoveOrResizeStarted(int32_t left, int32_t top, int32_t width, int32_t height);
int32_t elibGetBrowserObject(ElibWindow browserWindow, ElibWrapper* browser);
void elibPostQuitMessage(int32_t exitCode);
int32_t elibNewClass(ElibWrapper* wrapper, int32_t classId);
void elibAddRef(ElibHandle handle, int32_t classId);
void elibRelease(ElibHandle handle, int32_t classId);
void elibGoBack(ElibHandle browser);
void elibGoForward(ElibHandle browser);
void elibReload(ElibHandle browser);
int32_t elibGetMainFrame(ElibHandle browser, ElibWrapper* frame);
void elibCloseBrowser(ElibHandle browser);
ElibWindow elibGetWindowHandle(ElibHandle browser);
void elibLoadURL(ElibHandle frame, const char* url);
void elibExecuteJavaScript(ElibHandle frame, const char* code);
void elibAddCmdAppendSwitchWithValue(ElibHandle commandLine, const char* name, const char* value);

/* Extension: the program's own full-screen key (F11, Esc) enters (on = 1) or leaves (on = 0) full
 * screen through the engine; the engine answers with slot 25 just as for a page's request. */
void elibSetFullScreen(ElibHandle browser, int32_t on);

#ifdef __cplusplus
}
#endif
