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
    std::vector<std::string> titlesAtLoad;  // the caption as each address was loaded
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
        std::function<std::string(Fetcher&)> work;
        std::function<void(const std::string&)> done;
    };
    std::vector<Task> pending;
    std::vector<TaskKind> taskKinds;
    std::vector<std::string> taskAddresses;  // each task's loadedAddress
    int drops = 0;                           // DropPendingWork calls
    int notices = 0;                         // NoticeEmptyList calls
    std::map<std::string, std::string> rememberedTitles;

    ShellState& State() override { return state; }
    std::string ResolverPrefix() const override { return prefix; }
    const SiteHosts& Sites() const override { return sites; }
    Fetcher& Network() override { return fetcher; }
    void LoadInMainFrame(const std::string& address) override {
        loaded.push_back(address);
        titlesAtLoad.push_back(title);
    }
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

    // As the program does it: one piece of work at a time, a newer one drops the older.
    void RunTask(TaskKind kind, const std::string& loadedAddress,
                 std::function<std::string(Fetcher&)> work,
                 std::function<void(const std::string&)> done) override {
        taskKinds.push_back(kind);
        taskAddresses.push_back(loadedAddress);
        pending.clear();
        if (!deferTasks) {
            done(work(fetcher));
            return;
        }
        pending.push_back({kind, std::move(work), std::move(done)});
    }
    void DropPendingWork() override {
        ++drops;
        pending.clear();
    }
    void RememberTitle(const std::string& address, const std::string& text) override {
        rememberedTitles[address] = text;
    }
    void NoticeEmptyList() override { ++notices; }

    void RunPending() {
        std::vector<Task> tasks;
        tasks.swap(pending);
        for (Task& task : tasks) {
            task.done(task.work(fetcher));
        }
    }
};

}  // namespace velmora::testing
