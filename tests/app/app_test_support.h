// Shared pieces of the shell's tests: the stand-in engine's log, a local HTTP server, a desktop
// that records instead of acting, and a window set up the way the program sets it up.
#pragma once

#include <httplib.h>
#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/desktop.h"
#include "app/registry.h"
#include "app/shell_window.h"
#include "browser/elib_abi.h"

namespace velmora::test {

// The stand-in engine loaded by the program's binding (same library, looked up by path).
struct FakeEngine {
    static std::string Log();
    static void ClearLog();
    static ClientHandler* Handler();
    static std::string Setting(int index);
    static void ReportBrowser();
    // The parent window handed to the last elibCreateBrowser.
    static void* BrowserParent();
    // Log lines starting with `prefix` ("elibLoadURL", ...).
    static std::vector<std::string> Calls(const std::string& prefix);
};

// An HTTP server on 127.0.0.1 with a free port, running until destroyed.
class LocalServer {
public:
    LocalServer();
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    httplib::Server& Http() { return m_server; }
    // Call after registering the handlers.
    void Start();
    int Port() const { return m_port; }
    std::string HostPort() const { return "127.0.0.1:" + std::to_string(m_port); }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
};

// The remote configuration service on 127.0.0.1: /web.html answers the page set last, after
// `delay`, or, while stalled, not before it is released (at most a minute).
class ConfigService {
public:
    explicit ConfigService(std::string page = "主页地址[A]版本停止[2]",
                           std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    ~ConfigService();
    ConfigService(const ConfigService&) = delete;
    ConfigService& operator=(const ConfigService&) = delete;

    void SetPage(std::string page);
    void Stall();
    void Release();
    int Requests() const { return m_requests; }
    std::string HostPort() const { return m_server.HostPort(); }

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    std::string m_page;
    std::chrono::milliseconds m_delay;
    bool m_stalled = false;
    std::atomic<int> m_requests = 0;
    LocalServer m_server;  // last: stopped before the state its handler uses goes
};

struct RecordedBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    bool hasOwner;
};

class RecordingDesktop : public Desktop {
public:
    void RunMessageBox(QMessageBox& box) override;
    void OpenAddress(const std::string& address) override;
    void EndProgram(int status) override { endStatus.push_back(status); }

    std::vector<RecordedBox> boxes;
    std::vector<std::string> opened;
    std::vector<int> endStatus;
    // The order of boxes and openings: "box" and "open".
    std::vector<std::string> events;
};

// A started main window as the program has it after its start-up, with a configuration page
// served on 127.0.0.1 that lets it run with the home page kHomePage.
class StartedShell {
public:
    static constexpr const char* kHomePage = "http://home.test/";
    // `adjust` may change the options (sites, resolver, network) before the window is made.
    explicit StartedShell(const std::function<void(ShellOptions&)>& adjust = {});
    ~StartedShell();
    ShellWindow& Window() { return *m_window; }
    std::string RunDirectory() const { return m_run.path().toStdString(); }
    RecordingDesktop& Recorder() { return m_desktop; }
    MapRegistry& RegistryValues() { return m_registry; }
    QWidget* Control(const char* name) const;

private:
    ConfigService m_service;
    QTemporaryDir m_run;
    RecordingDesktop m_desktop;
    MapRegistry m_registry;
    std::unique_ptr<ShellWindow> m_window;
};

// Settings whose every host is one that goes nowhere but 127.0.0.1.
Settings LoopbackTestSettings(const std::string& configHost);

// Resets the process-wide state the engine and the handlers keep between tests.
void ResetProcessState();

// GBK from UTF-8 and back, for readable test texts.
std::string Gbk(const char* utf8);
std::string Utf8(const std::string& gbk);

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

// Binds the program's engine interface to the stand-in engine.
void BindFakeEngine();

// Each test class is a program of its own. As in the program, the engine is bound before the
// application object exists.
template <typename Test>
struct WithFakeEngine : Test {
    static void initMain() { BindFakeEngine(); }
};

}  // namespace velmora::test

// The test program's entry for one test class.
#define VELMORA_APP_TEST_MAIN(TestClass) QTEST_MAIN(velmora::test::WithFakeEngine<TestClass>)
