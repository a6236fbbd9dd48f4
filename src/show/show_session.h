// The show on screen and what the user does with it: a page opened from a site, an entry of the
// history replayed, an episode picked in the playlist, and where the browser's main frame is.
// Free of widgets: the windows draw what it says (ShowView) and report what the user did.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "episodes/fetcher.h"
#include "episodes/site_hosts.h"
#include "history/watched_episodes.h"

namespace velmora {

// What a piece of work shows while it is pending.
enum class WorkKind {
    ShowBuild,  // a click on a show: busy caption in the title label and the window title
    Replay,     // an episode list for a page already playing: busy window title
    Title,      // an episode's title after a pick: busy caption, the episode already playing
};

// Runs off the UI thread with a fetcher that goes quiet once the work is dropped; the step it
// returns runs on the UI thread.
using ShowWork = std::function<std::function<void()>(Fetcher&)>;

// What the session asks of the windows. Every call comes on the UI thread. Texts are GBK.
class ShowView {
public:
    virtual ~ShowView() = default;

    virtual void LoadInMainFrame(const std::string& address) = 0;
    // The caption names this show (empty: no name).
    virtual void ShowCaption(const std::string& title) = 0;
    // The playlist is handed the lines of the show's episode list.
    virtual void ShowEpisodes(const std::vector<std::string>& lines) = 0;
    virtual void CollapsePlaylist() = 0;
    // A replay of a recognised page has its list under way: the history panel gives the page room.
    virtual void CloseHistory() = 0;
    // The short notice that the episode list could not be loaded.
    virtual void NoticeEmptyList() = 0;
    // Which of the playlist's episodes the history holds (none marked when it cannot be read).
    virtual void MarkEpisodes(const WatchedEpisodes& marks) = 0;
    // The episode playing (from 0); none when the page on screen is none of the list's.
    virtual void HighlightEpisode(std::optional<std::size_t> place) = 0;
    // The working copy of the history.
    virtual std::string HistoryText() const = 0;
    virtual void SetHistoryText(const std::string& text) = 0;
    // An address in the form the browser reports it (it hands back the encoded form).
    virtual std::string AsReported(const std::string& address) const = 0;
    // Runs `work` off the UI thread, showing `kind`'s busy state, then hands the step it returns
    // to ShowSession::Finish(id, step) on the UI thread.
    virtual void StartWork(std::uint64_t id, WorkKind kind, ShowWork work) = 0;
    // Work `id` is over (done or dropped): its busy state ends and its fetcher stops asking.
    virtual void EndWork(std::uint64_t id) = 0;
};

struct ShowSettings {
    std::string resolverPrefix;  // "http://" + resolver host + "/?url="
    SiteHosts sites;
    std::string historyPath;
};

class ShowSession {
public:
    ShowSession(ShowView& view, ShowSettings settings);

    // A page intercepted on its way to a new window. False when it is no show of a known site
    // (the caller opens it as it is); any work under way for the page on screen is dropped either
    // way. A show's list and title come from one fetch of its page; the resolver page is loaded
    // when they are there.
    bool Open(const std::string& page);
    // An entry of the history ("title----page"): plays at once under its stored title; a
    // recognised page gets its episode list rebuilt.
    void Replay(const std::string& line);
    // Episode n (1-based) of the list: plays at once; its own title follows when its page has
    // been read, and the history records it under that title. Out of range: nothing.
    void Pick(int n);
    // The main frame reports `address`. Anything but the address pending work loaded itself means
    // the user has gone elsewhere. True for a resolver address, which names its own show again
    // and is recorded in the history.
    bool MainFrameAt(const std::string& address);
    // The user refreshes the page: work under way is dropped, and a show whose list could not be
    // built gets another build.
    void Refresh();
    // The user goes elsewhere (back, home): work under way is dropped.
    void Drop();
    // Work `id` is done: its step runs unless the work was dropped meanwhile. False when dropped.
    bool Finish(std::uint64_t id, const std::function<void()>& step);

    // The episode after the one playing, in list order: none after the last one, and none when
    // the page on screen is none of the list's.
    std::optional<std::size_t> NextEpisodePlace() const;
    // Plays that episode as a pick of it; false when there is none.
    bool PlayNext();
    // The show's page playing now (empty: none), as its episode line or the history names it.
    const std::string& CurrentPage() const { return m_currentPage; }

    // The caption's title, as set from outside (a test, a start-up text).
    void SetTitle(const std::string& title);
    const std::string& Title() const { return m_title; }
    const std::vector<std::string>& EpisodeLines() const { return m_lines; }
    void SetEpisodeLines(std::vector<std::string> lines);
    const std::string& CurrentSite() const { return m_site; }
    bool WorkPending() const { return m_pending.id != 0; }
    const std::string& ResolverPrefix() const { return m_settings.resolverPrefix; }
    const SiteHosts& Sites() const { return m_settings.sites; }
    const std::string& HistoryPath() const { return m_settings.historyPath; }

private:
    struct Pending {
        std::uint64_t id = 0;  // 0: none
        WorkKind kind = WorkKind::Replay;
        std::string loadedAddress;  // its arrival in the main frame does not drop the work
    };
    // A show on screen whose list could not be built, for a refresh to build again.
    struct FailedList {
        std::string page;
        std::string site;
        std::string resolver;
    };

    void Start(WorkKind kind, const std::string& loadedAddress, ShowWork work);
    // `replay`: the history panel closes when the list is there.
    void StartListBuild(const std::string& page, const std::string& site,
                        const std::string& resolver, bool replay);
    void TakeList(const std::string& list, const std::string& page, const std::string& site,
                  const std::string& resolver);
    void Remember(const std::string& resolver, const std::string& title);
    void Record(const std::string& title, const std::string& address);
    bool SameAddress(const std::string& a, const std::string& b) const;
    void SetCurrentPage(std::string page);
    void ShowMarks();

    ShowView& m_view;
    ShowSettings m_settings;
    std::string m_title;
    std::string m_site;
    std::vector<std::string> m_lines;
    std::string m_currentPage;
    // Resolver addresses (as reported) loaded for a show, with that show's title.
    std::map<std::string, std::string> m_titles;
    Pending m_pending;
    std::uint64_t m_lastId = 0;
    FailedList m_failed;
};

}  // namespace velmora
