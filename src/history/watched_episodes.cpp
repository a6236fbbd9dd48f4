/*
 * Matches a show's episode lines against the watch history by page text alone. MarkWatchedInFile
 * loads the history and hands it to MarkWatched, which indexes the episode pages and then scans
 * the history from its newest line. EpisodePage supplies the page for both marking and
 * NextEpisode, so the two agree on what an episode's page is.
 */
#include "history/watched_episodes.h"

#include <unordered_map>

#include "history/history_file.h"
#include "text/gbk_text.h"

namespace velmora {

std::string EpisodePage(std::string_view episodeLine) {
    return TextRightOf(episodeLine, TextLeftOf(episodeLine, "----") + "----");
}

WatchedEpisodes MarkWatched(const HistoryLines& history,
                            const std::vector<std::string>& episodeLines) {
    WatchedEpisodes marks;
    marks.watched.assign(episodeLines.size(), false);
    // Each page with its places in the list, so the history, which may be long, is read once.
    std::vector<std::string> pages;
    pages.reserve(episodeLines.size());
    for (const std::string& line : episodeLines) {
        pages.push_back(EpisodePage(line));
    }
    // The keys are views into the strings of `pages`, so that vector must stay unchanged while
    // this map is in use.
    std::unordered_map<std::string_view, std::vector<std::size_t>> places;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (!pages[i].empty()) {
            places[pages[i]].push_back(i);
        }
    }
    // Counts distinct pages, not lines: pages a, b, a give 2, and the scan stops once both are
    // found.
    std::size_t unseen = places.size();
    for (std::size_t n = 0; n < history.size() && unseen > 0; ++n) {
        const auto found = places.find(TextRightOf(history[n], "----"));
        // Duplicates are marked together, so the first place speaks for all; skipping repeats
        // keeps `unseen` from dropping twice for one page.
        if (found == places.end() || marks.watched[found->second.front()]) {
            continue;
        }
        for (const std::size_t place : found->second) {
            marks.watched[place] = true;
        }
        if (!marks.lastWatched) {
            marks.lastWatched = found->second.back();
        }
        --unseen;
    }
    return marks;
}

WatchedEpisodes MarkWatchedInFile(const std::string& historyPath,
                                  const std::vector<std::string>& episodeLines) {
    return MarkWatched(HistoryLines(ReadHistoryFile(historyPath)), episodeLines);
}

std::optional<std::size_t> NextEpisode(const std::vector<std::string>& episodeLines,
                                       std::string_view page) {
    if (page.empty()) {
        return std::nullopt;
    }
    for (std::size_t i = episodeLines.size(); i > 0; --i) {
        if (EpisodePage(episodeLines[i - 1]) == page) {
            // `i` is one past the match, hence already the next place: of 3 lines, a match at
            // place 1 returns 2, one at place 2 nothing.
            return i < episodeLines.size() ? std::optional<std::size_t>(i) : std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace velmora
