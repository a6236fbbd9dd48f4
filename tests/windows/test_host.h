// A ShellHost for the side-window tests: records what the windows ask of the program, serves
// pages from a table, keeps the history file in a temporary directory.
#pragma once

#include <QTemporaryDir>
#include <QWidget>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "episodes/fetcher.h"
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

class TestHost : public ShellHost {
public:
    ShellState state;
    SiteHosts sites;
    TableFetcher fetcher;
    std::string prefix = "http://resolver.test/?url=";
    std::vector<std::string> loaded;
    std::string title;
    std::string historyText;
    std::string tag = "1";
    PlaylistWindow* playlist = nullptr;
    QWidget mainWindow;
    QTemporaryDir dir;

    // When set, tasks wait in `pending` until RunPending(); otherwise they run at once.
    bool deferTasks = false;
    struct Task {
        TaskKind kind;
        std::function<std::string()> work;
        std::function<void(const std::string&)> done;
    };
    std::vector<Task> pending;
    std::vector<TaskKind> taskKinds;

    ShellState& State() override { return state; }
    std::string ResolverPrefix() const override { return prefix; }
    const SiteHosts& Sites() const override { return sites; }
    Fetcher& Network() override { return fetcher; }
    void LoadInMainFrame(const std::string& address) override { loaded.push_back(address); }
    std::string ShowTitle() const override { return title; }
    void SetShowTitle(const std::string& text) override { title = text; }
    std::string HistoryText() const override { return historyText; }
    void SetHistoryText(const std::string& text) override { historyText = text; }
    std::string HistoryFilePath() const override {
        return dir.path().toStdString() + "/cef_Anthology.pak";
    }
    std::string HistoryButtonTag() const override { return tag; }
    void SetHistoryButtonTag(const std::string& text) override { tag = text; }
    PlaylistWindow* Playlist() override { return playlist; }
    QWidget* MainWindow() override { return &mainWindow; }

    void RunTask(TaskKind kind, std::function<std::string()> work,
                 std::function<void(const std::string&)> done) override {
        taskKinds.push_back(kind);
        if (!deferTasks) {
            done(work());
            return;
        }
        // A newer task of a kind supersedes the older one.
        std::erase_if(pending, [kind](const Task& task) { return task.kind == kind; });
        pending.push_back({kind, std::move(work), std::move(done)});
    }

    void RunPending() {
        std::vector<Task> tasks;
        tasks.swap(pending);
        for (Task& task : tasks) {
            task.done(task.work());
        }
    }
};

}  // namespace velmora::testing
