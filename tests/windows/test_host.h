// The side windows' surroundings for their tests: a ShellHost that keeps the history file in a
// temporary directory, and the show owner wired to the windows as the main window wires it, with
// a view that records what the owner asks of the screen. Pages come from a table.
#pragma once

#include <QListWidget>
#include <QTemporaryDir>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "episodes/fetcher.h"
#include "show/show_session.h"
#include "windows/history_window.h"
#include "windows/playlist_window.h"
#include "windows/shell_host.h"

namespace velmora::testing {

// Answers GetBytes from a table of pages; every other request and unknown address is empty.
class TableFetcher : public Fetcher {
public:
    std::map<std::string, std::string> pages;
    std::vector<std::string> requested;

    std::string GetBytes(const std::string& url) override {
        requested.push_back(url);
        auto it = pages.find(url);
        return it == pages.end() ? std::string() : it->second;
    }
    std::string WebGet(const std::string& url) override { return GetBytes(url); }
    std::string InetGet(const std::string& url, int) override { return GetBytes(url); }
};

class TestHost : public ShellHost, public ShowView {
public:
    SiteHosts sites;
    TableFetcher fetcher;
    std::string prefix = "http://resolver.test/?url=";
    std::vector<std::string> loaded;
    std::vector<std::string> titlesAtLoad;  // the caption as each address was loaded
    std::string title;                      // the caption
    std::string historyText;
    std::string tag = "1";
    PlaylistWindow* playlist = nullptr;
    HistoryWindow* history = nullptr;
    QTemporaryDir dir;

    // When set, work waits in `pending` until RunPending(); otherwise it runs at once.
    bool deferTasks = false;
    struct Task {
        std::uint64_t id;
        ShowWork work;
    };
    std::vector<Task> pending;
    std::vector<WorkKind> taskKinds;
    int notices = 0;  // NoticeEmptyList calls

    // The show owner, made on first use with the prefix and sites as they are then.
    ShowSession& Session() {
        if (!m_session) {
            m_session = std::make_unique<ShowSession>(
                *this, ShowSettings{prefix, sites, HistoryFilePath()});
        }
        return *m_session;
    }
    // As the main window does: a pick or a replay goes to the show owner, a clear-all empties
    // the playlist's list.
    void Attach(PlaylistWindow& window) {
        playlist = &window;
        QObject::connect(&window, &PlaylistWindow::EpisodePicked,
                         [this](int n) { Session().Pick(n); });
        QObject::connect(&window, &PlaylistWindow::NextRequested, [this] { Session().PlayNext(); });
    }
    void Attach(HistoryWindow& window) {
        history = &window;
        QObject::connect(&window, &HistoryWindow::ReplayRequested,
                         [this](const QByteArray& line) { Session().Replay(line.toStdString()); });
        QObject::connect(&window, &HistoryWindow::Cleared, [this] {
            if (playlist != nullptr) {
                playlist->SetEpisodeLines({});
            }
        });
    }

    // ShellHost
    std::string HistoryText() const override { return historyText; }
    void SetHistoryText(const std::string& text) override { historyText = text; }
    std::string HistoryFilePath() const override {
        return dir.path().toStdString() + "/cef_Anthology.pak";
    }
    std::string HistoryButtonTag() const override { return tag; }
    void SetHistoryButtonTag(const std::string& text) override { tag = text; }

    // ShowView
    void LoadInMainFrame(const std::string& address) override {
        loaded.push_back(address);
        titlesAtLoad.push_back(title);
    }
    void ShowCaption(const std::string& text) override { title = text; }
    void ShowEpisodes(const std::vector<std::string>& lines) override {
        if (playlist != nullptr) {
            playlist->SetEpisodeLines(lines);
        }
    }
    void CollapsePlaylist() override {
        if (playlist != nullptr) {
            playlist->Collapse();
        }
    }
    void CloseHistory() override {
        if (history != nullptr) {
            history->hide();
        }
    }
    void NoticeEmptyList() override { ++notices; }
    void MarkEpisodes(const WatchedEpisodes& marks) override {
        if (playlist != nullptr) {
            playlist->SetWatched(marks.watched, marks.lastWatched);
        }
    }
    void HighlightEpisode(std::optional<std::size_t> place) override {
        if (playlist != nullptr) {
            playlist->SetCurrentEpisode(place);
        }
    }
    std::string AsReported(const std::string& address) const override { return address; }
    void StartWork(std::uint64_t id, WorkKind kind, ShowWork work) override {
        taskKinds.push_back(kind);
        if (!deferTasks) {
            const std::function<void()> step = work(fetcher);
            Session().Finish(id, step);
            return;
        }
        pending.push_back({id, std::move(work)});
    }
    void EndWork(std::uint64_t) override {}

    // Runs the waiting work in the order it was started; work dropped meanwhile lands nowhere.
    void RunPending() {
        std::vector<Task> tasks;
        tasks.swap(pending);
        for (Task& task : tasks) {
            const std::function<void()> step = task.work(fetcher);
            Session().Finish(task.id, step);
        }
    }

private:
    std::unique_ptr<ShowSession> m_session;
};

}  // namespace velmora::testing
