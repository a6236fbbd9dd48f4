// What the side windows need from the program's shell (the main window and the process-wide
// state). The shell implements it; the side windows and the handlers go through it only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "episodes/fetcher.h"
#include "episodes/site_hosts.h"
#include "history/history_lines.h"

class QWidget;

namespace velmora {

class PlaylistWindow;

// The process-wide state of a running program (texts are GBK).
struct ShellState {
    std::string homePageAddress;
    std::string pendingAddress;
    std::string currentSite;
    std::vector<std::string> episodeLines;
    int fullScreenState = 0;
    HistoryLines historyLines;
};

class ShellHost {
public:
    virtual ~ShellHost() = default;

    virtual ShellState& State() = 0;
    // "http://" + resolver host + "/?url="
    virtual std::string ResolverPrefix() const = 0;
    virtual const SiteHosts& Sites() const = 0;
    virtual Fetcher& Network() = 0;

    // The browser's main frame; nothing happens until the engine has reported the browser.
    virtual void LoadInMainFrame(const std::string& address) = 0;
    // The caption of the main window's title label 标签_影视名称 (GBK).
    virtual std::string ShowTitle() const = 0;
    virtual void SetShowTitle(const std::string& title) = 0;
    // The text of the hidden history field 编辑框2 (GBK), the working copy of the history.
    virtual std::string HistoryText() const = 0;
    virtual void SetHistoryText(const std::string& text) = 0;
    // run directory + "/cef_Anthology.pak"
    virtual std::string HistoryFilePath() const = 0;
    // The tag of 图形按钮_追剧 ("1" = history window hidden).
    virtual std::string HistoryButtonTag() const = 0;
    virtual void SetHistoryButtonTag(const std::string& tag) = 0;

    virtual PlaylistWindow* Playlist() = 0;
    virtual QWidget* MainWindow() = 0;

    // Runs `work` off the UI thread while the windows keep painting and answering, with the busy
    // pointer shown; `done` then runs on the UI thread with the result. The work belongs to the
    // page the main frame shows now: a newer task, or the main frame going anywhere else, drops it
    // (its `done` never runs and its fetcher stops asking the network). An episode list also says
    // so in the window title and, when it comes back empty, in a short notice. `loadedAddress` is
    // the resolver address the caller has just loaded for this work, whose arrival does not count
    // as going elsewhere; empty when the work loads nothing before it is done.
    enum class TaskKind { EpisodeList, ShowTitle };
    virtual void RunTask(TaskKind kind, const std::string& loadedAddress,
                         std::function<std::string(Fetcher&)> work,
                         std::function<void(const std::string&)> done) = 0;
    // The main frame leaves the page any pending work was for: that work is dropped.
    virtual void DropPendingWork() = 0;
    // A resolver address about to be loaded for a show of that title: when the browser comes back
    // to that address (back, forward), the caption names that show again.
    virtual void RememberTitle(const std::string& resolverAddress, const std::string& title) = 0;
    // The short notice that a show's episode list could not be loaded.
    virtual void NoticeEmptyList() = 0;
};

}  // namespace velmora
