// The shared test pieces of the shell's test programs.
#include "app_test_support.h"

#include <dlfcn.h>
#include <chrono>
#include <fstream>
#include <sstream>

#include "app/handlers.h"
#include "browser/engine_binding.h"
#include "text/encoding.h"

namespace velmora::test {
namespace {

void* FakeSymbol(const char* name) {
    static void* library = [] {
        const std::string path = std::string(VELMORA_FAKE_ENGINE_DIR) + "/libtransfer.so";
        // RTLD_NOLOAD only returns a handle to a library already in the process, so the tests read
        // the same state the program's binding changes.
        return dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    }();
    return library != nullptr ? dlsym(library, name) : nullptr;
}

// Function must match the exported symbol's signature exactly, since the cast checks nothing.
template <typename Function>
Function Fake(const char* name) {
    return reinterpret_cast<Function>(FakeSymbol(name));
}

}  // namespace

std::string FakeEngine::Log() {
    return Fake<const char* (*)()>("fakeEngineLog")();
}
void FakeEngine::ClearLog() {
    Fake<void (*)()>("fakeEngineClearLog")();
}
ClientHandler* FakeEngine::Handler() {
    return Fake<ClientHandler* (*)()>("fakeEngineHandler")();
}
std::string FakeEngine::Setting(int index) {
    return Fake<const char* (*)(int)>("fakeEngineSetting")(index);
}
void FakeEngine::ReportBrowser() {
    Fake<void (*)()>("fakeEngineReportBrowser")();
}
void* FakeEngine::BrowserParent() {
    return Fake<void* (*)()>("fakeEngineBrowserParent")();
}

std::vector<std::string> FakeEngine::Calls(const std::string& prefix) {
    std::vector<std::string> calls;
    std::istringstream log(Log());
    std::string line;
    while (std::getline(log, line)) {
        // rfind with position 0 tests only the start of the line; an empty prefix matches every
        // line.
        if (line.rfind(prefix, 0) == 0) {
            calls.push_back(line);
        }
    }
    return calls;
}

LocalServer::LocalServer() = default;

void LocalServer::Start() {
    // The program keeps connections open between calls; a server that waited out its keep-alive
    // time on them would make every stop() take seconds.
    m_server.set_keep_alive_timeout(0);
    // Bound on the calling thread so the port is known when Start() returns; listen_after_bind()
    // blocks until stop() and needs its own thread.
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // stop() only reaches a server that is already running.
    while (!m_server.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

LocalServer::~LocalServer() {
    m_server.stop();
    // A server that was never started has no thread to join.
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

// Never shows the box, so a test does not block; the values are copied because the box belongs to
// the caller.
void RecordingDesktop::RunMessageBox(QMessageBox& box) {
    boxes.push_back({box.windowTitle(), box.text(), box.icon(), box.standardButtons(),
                     box.parentWidget() != nullptr});
    events.push_back("box");
}

void RecordingDesktop::OpenAddress(const std::string& address) {
    opened.push_back(address);
    events.push_back("open");
}

ConfigService::ConfigService(std::string page, std::chrono::milliseconds delay)
    : m_page(std::move(page)), m_delay(delay) {
    m_server.Http().Get("/web.html", [this](const httplib::Request&, httplib::Response& res) {
        // Counted before the wait, so a test can tell that a stalled request has arrived.
        ++m_requests;
        std::unique_lock<std::mutex> lock(m_mutex);
        m_released.wait_for(lock, std::chrono::seconds(60), [this] { return !m_stalled; });
        // Copied under the lock after the wait, so a page set during a stall is the one answered.
        const std::string page = m_page;
        // Released before the delay, so SetPage() and other requests are not held up by it.
        lock.unlock();
        std::this_thread::sleep_for(m_delay);
        res.set_content(page, "text/html");
    });
    m_server.Start();
}

ConfigService::~ConfigService() {
    // Must precede the server's destruction, which joins its thread and would otherwise wait for a
    // stalled handler to time out.
    Release();
}

void ConfigService::SetPage(std::string page) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_page = std::move(page);
}

void ConfigService::Stall() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stalled = true;
}

void ConfigService::Release() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stalled = false;
    }
    m_released.notify_all();
}

StartedShell::StartedShell(const std::function<void(ShellOptions&)>& adjust)
    : m_service(std::string("主页地址[") + kHomePage + "]版本停止[2]") {
    ResetProcessState();
    ShellOptions options;
    options.runDirectory = RunDirectory();
    options.settings = LoopbackTestSettings(m_service.HostPort());
    options.desktop = &m_desktop;
    options.registry = &m_registry;
    if (adjust) {
        // Runs after the defaults are filled in, so a test can override any of them.
        adjust(options);
    }
    m_window = std::make_unique<ShellWindow>(std::move(options));
    if (!m_window->RunStartup()) {
        qFatal("the test shell did not start");
    }
}

StartedShell::~StartedShell() {
    // Destroyed by hand so the process-wide state is reset only after the window is gone, and
    // while the desktop and registry it was given still exist.
    m_window.reset();
    ResetProcessState();
}

// Finds a descendant by its UTF-8 object name; null when there is none.
QWidget* StartedShell::Control(const char* name) const {
    return m_window->findChild<QWidget*>(QString::fromUtf8(name));
}

Settings LoopbackTestSettings(const std::string& configHost) {
    Settings settings;
    settings.configHost = configHost;
    settings.officialSite = "http://127.0.0.1:9/official";
    settings.resolverHost = "127.0.0.1:9";
    return settings;
}

void ResetProcessState() {
    BrowserWindowHandle() = 0;
    SetHandlerTarget(nullptr);
    ReleaseClientHandler();
    // Last, so entries logged by the steps above do not reach the next test.
    FakeEngine::ClearLog();
}

std::string Gbk(const char* utf8) {
    return Utf8TextToAnsi(utf8);
}
std::string Utf8(const std::string& gbk) {
    return AnsiToUtf8(gbk);
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// Replaces existing content; binary mode keeps the bytes as given.
void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
}

void BindFakeEngine() {
    RegisterEngineClasses(VELMORA_FAKE_ENGINE_DIR);
}

}  // namespace velmora::test
