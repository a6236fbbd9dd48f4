// The start-up gate: the service's configuration page says whether this copy may run and which
// page is its home page.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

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

// The configuration page's text (GBK), fetched off the UI thread while the UI keeps running and
// the busy pointer shows; the empty text when the request fails.
std::string FetchConfigPageText(const std::string& address);

// Fetches and reads the page; writes `homePageAddress` before any check. When the program may
// not run it shows the error box, opens the official site once the box is closed and returns
// false; the caller then ends the program with status 0 and runs no further start-up step.
bool FetchRemoteConfiguration(const Settings& settings, std::string& homePageAddress,
                              Desktop& desktop);

}  // namespace velmora
