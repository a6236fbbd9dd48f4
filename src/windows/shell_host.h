// What the history panel needs from the main window: the working copy of the history it keeps in
// its hidden field, where the history file is, and the state of the button that shows the panel.
// The show itself is the show owner's (show/show_session.h); the side windows only report what
// the user did with it.
#pragma once

#include <string>

namespace velmora {

class ShellHost {
public:
    virtual ~ShellHost() = default;

    // The text of the hidden history field 编辑框2 (GBK), the working copy of the history.
    virtual std::string HistoryText() const = 0;
    virtual void SetHistoryText(const std::string& text) = 0;
    // data directory + "/cef_Anthology.pak"
    virtual std::string HistoryFilePath() const = 0;
    // The tag of 图形按钮_追剧 ("1" = history window hidden).
    virtual std::string HistoryButtonTag() const = 0;
    virtual void SetHistoryButtonTag(const std::string& tag) = 0;
};

}  // namespace velmora
