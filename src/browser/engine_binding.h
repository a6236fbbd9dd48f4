// The programs' side of the engine: loading libtransfer.so, the wrapper objects and the handler
// table defaults shared by Velmora and Vantrel.
#pragma once

#include <string>
#include <string_view>

#include "browser/elib_abi.h"

namespace velmora {

// The exit status of a program that could not bind the engine.
inline constexpr int kEngineFailureStatus = 3;
// Called with the error report (already written to stderr) before the program ends because the
// engine could not be bound; a program with a QApplication shows it in a message box.
using EngineErrorReporter = void (*)(const std::string& message);
void SetEngineErrorReporter(EngineErrorReporter reporter);

// Loads runDirectory + "/" + libraryName once. Every function is bound by name at its first call;
// a missing library or function ends the program with an error report naming it.
void OpenInstaller(const std::string& runDirectory, const std::string& libraryName);
bool EngineBound();
// OpenInstaller(runDirectory, "libtransfer.so"), then the classes 32001, 32002, 32003, 32004 and
// 32007 registered in that order.
void RegisterEngineClasses(const std::string& runDirectory);
// The directory of the running executable, without a trailing "/".
std::string RunDirectory();

// The bound engine functions (each resolved on first use).
struct ElibApi {
    int32_t Version();
    int32_t BasisInterface(int32_t version, const EngineSettings* settings, ClientHandler* handler);
    int32_t CreateBrowser(const std::string& url, void* parentWindow, int left, int top, int width,
                          int height);
    void NotifyMoveOrResizeStarted(int left, int top, int width, int height);
    void PostQuitMessage(int exitCode);
    // Extension: enter (true) or leave full screen; the engine reports it through slot 25.
    void SetFullScreen(ElibHandle browser, bool on);
};
ElibApi& Elib();

// One engine handle; operations are skipped (results read 0) while it is 0. Destruction releases
// the handle; a copy duplicates it without taking a reference.
class EngineWrapper {
public:
    EngineWrapper() = default;
    explicit EngineWrapper(int32_t classId);  // registered with elibNewClass, handle 0
    EngineWrapper(const EngineWrapper& other) = default;
    EngineWrapper& operator=(const EngineWrapper& other) = default;
    ~EngineWrapper();

    bool IsEmpty() const { return m_raw.handle == 0; }
    void AddReference(int ignored = 0);
    ElibHandle Handle() const { return m_raw.handle; }
    ElibWrapper* Raw() { return &m_raw; }
    int32_t ClassId() const { return m_classId; }
    // Forget the handle without releasing it (the copy that stays keeps the reference).
    void Detach() { m_raw.handle = 0; }

protected:
    ElibWrapper m_raw{nullptr, 0};
    int32_t m_classId = 0;
};

class FrameObject : public EngineWrapper {
public:
    FrameObject();
    void LoadURL(std::string_view address);
    void ExecuteJavaScript(std::string_view code);
};

class BrowserObject : public EngineWrapper {
public:
    BrowserObject();
    // A wrapper over a handle the engine passed to a slot: takes its own reference.
    static BrowserObject FromEngine(const ElibWrapper* engineWrapper);
    void GoBack();
    void GoForward();
    void Reload();
    FrameObject GetMainFrame();
    void CloseBrowser();
    ElibWindow GetWindowHandle();
    // Extension (elibSetFullScreen): enter or leave full screen; slot 25 reports the change.
    void SetFullScreen(bool on);
};

class CommandLineObject : public EngineWrapper {
public:
    // Wraps the engine's command line for the length of a slot 2 call; releases nothing.
    explicit CommandLineObject(const ElibWrapper* engineWrapper);
    ~CommandLineObject();
    void AppendSwitchWithValue(std::string_view name, std::string_view value);
};

// The process-wide browser view handle; 0 until slot 11 has run.
ElibWindow& BrowserWindowHandle();
BrowserObject GetBrowser(ElibWindow browserWindow);
// Loads the address into the main frame; nothing while BrowserWindowHandle() is 0.
void LoadInMainFrame(std::string_view address);

// Every slot at its default (nothing, or the slot's constant result); slot 11 records
// BrowserWindowHandle(). Programs copy it and replace the slots they act on.
HandlerTable DefaultHandlerTable();

}  // namespace velmora
