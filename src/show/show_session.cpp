// The show on screen: opening, replaying, picking, and following the main frame.
#include "show/show_session.h"

#include <utility>

#include "episodes/episodes.h"
#include "history/history_file.h"
#include "text/gbk_text.h"
#include "text/log.h"

namespace velmora {

ShowSession::ShowSession(ShowView& view, ShowSettings settings)
    : m_view(view), m_settings(std::move(settings)) {}

bool ShowSession::Open(const std::string& page) {
    // Any intercepted page, a show or not, takes the view from work still under way for another.
    Drop();
    std::string site = m_site;
    if (ClassifyVideoPage(page, m_settings.sites, site) != 1) {
        return false;
    }
    m_site = site;
    m_failed = FailedList{};
    const SiteHosts sites = m_settings.sites;
    const std::string resolver = m_settings.resolverPrefix + page;
    Start(WorkKind::ShowBuild, std::string(),
          [this, page, site, sites, resolver](Fetcher& network) -> std::function<void()> {
              const ShowDetails details = BuildShowDetails(site, page, sites, network);
              return [this, page, site, resolver, details] {
                  // The title is known before the page is asked for, so the page's arrival finds
                  // it.
                  SetTitle(details.title);
                  Remember(resolver, details.title);
                  SetCurrentPage(page);
                  m_view.LoadInMainFrame(resolver);
                  TakeList(details.episodeList, page, site, resolver);
              };
          });
    return true;
}

void ShowSession::Replay(const std::string& line) {
    const std::string page = TextRightOf(line, "----");
    const std::string title = TextLeftOf(line, "----");
    const std::string resolver = m_settings.resolverPrefix + page;
    // The replay is a page of its own: nothing still under way for the page left may land on it.
    Drop();
    m_failed = FailedList{};
    SetTitle(title);
    Remember(resolver, title);
    SetCurrentPage(page);
    std::string site = m_site;
    if (ClassifyVideoPage(page, m_settings.sites, site) != 1) {
        // No list to build: the playlist keeps the lines it has.
        m_view.LoadInMainFrame(resolver);
        return;
    }
    m_site = site;
    StartListBuild(page, site, resolver, true);
    m_view.LoadInMainFrame(resolver);
}

void ShowSession::Pick(int n) {
    if (n < 1 || n > static_cast<int>(m_lines.size())) {
        return;
    }
    const std::string& line = m_lines[static_cast<std::size_t>(n - 1)];
    const std::string label = TextLeftOf(line, "----");
    const std::string address = TextRightOf(line, label + "----");
    const std::string resolver = m_settings.resolverPrefix + address;
    const std::string site = m_site;
    Drop();
    m_failed = FailedList{};
    // The episode plays at once; until its own title is read the caption names no show, so
    // neither it nor the history can carry the previous episode's name.
    SetTitle(std::string());
    SetCurrentPage(address);
    Start(WorkKind::Title, resolver,
          [this, address, site, resolver](Fetcher& network) -> std::function<void()> {
              const std::string title = FetchShowTitle(address, site, network);
              return [this, title, resolver] {
                  SetTitle(title);
                  if (!title.empty()) {
                      Remember(resolver, title);
                      Record(title, resolver);
                  }
              };
          });
    m_view.LoadInMainFrame(resolver);
    m_view.CollapsePlaylist();
}

bool ShowSession::MainFrameAt(const std::string& address) {
    const bool awaited = m_pending.id != 0 && !m_pending.loadedAddress.empty() &&
                         SameAddress(address, m_pending.loadedAddress);
    if (m_pending.id != 0 && !awaited) {
        Drop();
    }
    if (!m_failed.resolver.empty() && !SameAddress(address, m_failed.resolver)) {
        m_failed = FailedList{};
    }
    if (SearchForward(address, m_settings.resolverPrefix) == -1) {
        // Home, another site: no episode of the show plays any more.
        SetCurrentPage(std::string());
        return false;
    }
    if (!SameAddress(address, m_settings.resolverPrefix + m_currentPage)) {
        // A page reached from inside the resolver page: an episode of the list when one plays
        // there.
        std::string page = TextRightOf(address, m_settings.resolverPrefix);
        for (const std::string& line : m_lines) {
            const std::string episode = EpisodePage(line);
            if (!episode.empty() && SameAddress(address, m_settings.resolverPrefix + episode)) {
                page = episode;
                break;
            }
        }
        SetCurrentPage(std::move(page));
    }
    const auto known = m_titles.find(m_view.AsReported(address));
    if (known != m_titles.end() && known->second != m_title) {
        SetTitle(known->second);
    }
    // A picked episode is recorded once its own title is there.
    if (awaited && m_pending.kind == WorkKind::Title) {
        return true;
    }
    Record(m_title, address);
    return true;
}

std::optional<std::size_t> ShowSession::NextEpisodePlace() const {
    return NextEpisode(m_lines, m_currentPage);
}

bool ShowSession::PlayNext() {
    const std::optional<std::size_t> next = NextEpisodePlace();
    if (!next) {
        return false;
    }
    Pick(static_cast<int>(*next) + 1);
    return true;
}

void ShowSession::Refresh() {
    Drop();
    if (m_failed.resolver.empty()) {
        return;
    }
    const FailedList failed = m_failed;
    StartListBuild(failed.page, failed.site, failed.resolver, false);
}

void ShowSession::Drop() {
    if (m_pending.id == 0) {
        return;
    }
    const std::uint64_t id = m_pending.id;
    m_pending = Pending{};
    m_view.EndWork(id);
}

bool ShowSession::Finish(std::uint64_t id, const std::function<void()>& step) {
    if (id == 0 || id != m_pending.id) {
        return false;  // dropped: the user has left the page it was for
    }
    m_pending = Pending{};
    m_view.EndWork(id);
    if (step) {
        step();
    }
    return true;
}

void ShowSession::SetTitle(const std::string& title) {
    m_title = title;
    m_view.ShowCaption(title);
}

void ShowSession::SetEpisodeLines(std::vector<std::string> lines) {
    m_lines = std::move(lines);
    m_view.ShowEpisodes(m_lines);
    ShowMarks();
    SetCurrentPage(m_currentPage);
}

void ShowSession::SetCurrentPage(std::string page) {
    m_currentPage = std::move(page);
    std::optional<std::size_t> place;
    // Its last place, where going on from it continues.
    for (std::size_t i = m_lines.size(); i > 0 && !m_currentPage.empty(); --i) {
        if (EpisodePage(m_lines[i - 1]) == m_currentPage) {
            place = i - 1;
            break;
        }
    }
    m_view.HighlightEpisode(place);
}

void ShowSession::ShowMarks() {
    // From the file, as every other reader of the history: an unreadable one marks nothing.
    m_view.MarkEpisodes(MarkWatchedInFile(m_settings.historyPath, m_lines));
}

void ShowSession::Start(WorkKind kind, const std::string& loadedAddress, ShowWork work) {
    Drop();
    const std::uint64_t id = ++m_lastId;
    m_pending = Pending{id, kind, loadedAddress};
    m_view.StartWork(id, kind, std::move(work));
}

void ShowSession::StartListBuild(const std::string& page, const std::string& site,
                                 const std::string& resolver, bool replay) {
    const SiteHosts sites = m_settings.sites;
    Start(WorkKind::Replay, resolver,
          [this, page, site, sites, resolver, replay](Fetcher& network) -> std::function<void()> {
              std::string list = BuildEpisodeList(site, page, sites, network);
              return [this, list = std::move(list), page, site, resolver, replay] {
                  TakeList(list, page, site, resolver);
                  if (replay) {
                      m_view.CloseHistory();
                  }
              };
          });
}

void ShowSession::TakeList(const std::string& list, const std::string& page,
                           const std::string& site, const std::string& resolver) {
    SetEpisodeLines(SplitLines(list));
    if (!list.empty()) {
        m_failed = FailedList{};
        return;
    }
    LogFailure(LogCategory::kEpisodes, "no episode list for " + page + " (site " + site + ")");
    // The page still plays; the user learns why the playlist stays empty, and a refresh tries
    // again.
    m_failed = FailedList{page, site, resolver};
    m_view.NoticeEmptyList();
}

void ShowSession::Remember(const std::string& resolver, const std::string& title) {
    m_titles[m_view.AsReported(resolver)] = title;
}

void ShowSession::Record(const std::string& title, const std::string& address) {
    const std::string history = m_view.HistoryText();
    const std::optional<std::string> written = RecordResolvedShow(
        m_settings.historyPath, history, m_settings.resolverPrefix, title, address);
    if (written && *written != history) {
        m_view.SetHistoryText(*written);
        ShowMarks();
    }
}

bool ShowSession::SameAddress(const std::string& a, const std::string& b) const {
    return m_view.AsReported(a) == m_view.AsReported(b);
}

}  // namespace velmora
