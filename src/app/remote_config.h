// The start-up gate: the service's configuration page says whether this copy may run and which
// page is its home page.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace velmora {

class ConnectingWindow;
class Desktop;
struct Settings;

// What the page says. Values are the text between the first opening marker and the next "]".
struct ConfigPageValues {
    std::string homePageAddress;  // 主页地址[...]
    std::string stopFlag;         // 版本停止[...]; only "2" lets the program run
    std::string stopMessage;      // 停止信息[...]
};
ConfigPageValues ReadConfigPage(std::string_view pageText);

// The texts the user sees (UTF-8).
inline constexpr const char* kGateCaption = "信息：";
inline constexpr const char* kConnectionFailedMessage = "服务器连接失败，请稍后重试或官方反馈";

// Bounds on the configuration page's request, beyond the request routine's 30 s per stage. The
// page is a few markers in a little HTML; a service that needs more than a minute to deliver it,
// or sends more than a megabyte, is as good as unreachable, and the user is told so rather than
// kept waiting on a start that never comes.
struct ConfigPageLimits {
    int deadlineMs = 60000;
    std::size_t maxBodyBytes = std::size_t{1} << 20;
};

// The configuration page's request, running on a thread of its own from construction on, so the
// program can start it first and let it run while the rest of the program starts. An unfinished
// request may be left behind: its thread holds only state shared with this object.
class ConfigPageRequest {
public:
    explicit ConfigPageRequest(std::string address, ConfigPageLimits limits = {});
    ConfigPageRequest(const ConfigPageRequest&) = delete;
    ConfigPageRequest& operator=(const ConfigPageRequest&) = delete;
    ~ConfigPageRequest();

    bool Finished() const;
    // The page text (GBK); empty while unfinished and when the request failed.
    std::string PageText() const;
    // `done` runs on the request's thread once it finishes (at once when it has); it must only
    // post work. Cleared by SetOnFinished({}) before whatever it refers to goes away.
    void SetOnFinished(std::function<void()> done);

    // Shows the connecting window now, painted, if the page has not arrived yet, so the user sees
    // it while the program goes on starting; the gate keeps it until the page arrives. UI thread.
    void ShowConnectingWindow();
    // The window ShowConnectingWindow showed, or null.
    ConnectingWindow* Window() const { return m_window.get(); }
    // Destroys that window (the gate does once it is done with it, while the application lives).
    void DropWindow();

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<ConnectingWindow> m_window;
};

enum class GateOutcome {
    Runs,          // the page lets this copy run; the home page is set
    Stopped,       // the user has been told why (the box, then the official site)
    ClosedByUser,  // the user closed the connecting window before the page arrived
};

// The gate over a request already under way. While the page has not arrived, the event loop keeps
// running, the busy pointer shows and so does the connecting window; closing that window ends
// the wait at once (the request is left behind). Writes `homePageAddress` before any check. When
// the program may not run it shows the error box, opens the official site once the box is closed
// and returns Stopped; the caller then ends the program with status 0.
GateOutcome PassGate(ConfigPageRequest& request, const Settings& settings,
                     std::string& homePageAddress, Desktop& desktop);

// PassGate over a fresh request for the settings' page; true when the program may run.
bool FetchRemoteConfiguration(const Settings& settings, std::string& homePageAddress,
                              Desktop& desktop);

}  // namespace velmora
