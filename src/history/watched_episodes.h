// Which episodes of a show the watch history holds, and the episode after one: read from the
// history as it is, so nothing new is ever stored for them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/history_lines.h"

namespace velmora {

// The page an episode line plays, as a pick of it reads it: the text after its label and "----".
// Empty for a line without "----".
std::string EpisodePage(std::string_view episodeLine);

struct WatchedEpisodes {
    // One a line of the episode list, in list order: true when the line's page is the page of a
    // history line (the text after that line's last "----", byte for byte).
    std::vector<bool> watched;
    // The place (from 0) of the episode to bring into view: the one the newest history line
    // names, at its last place when the list holds it twice. None when nothing is watched.
    std::optional<std::size_t> lastWatched;
};

// An episode without a page is never watched.
WatchedEpisodes MarkWatched(const HistoryLines& history,
                            const std::vector<std::string>& episodeLines);
// The history file read whole; a missing or unreadable one marks nothing.
WatchedEpisodes MarkWatchedInFile(const std::string& historyPath,
                                  const std::vector<std::string>& episodeLines);

// The place (from 0) of the episode after `page` in list order. It follows the page's last place,
// so going on from episode to episode always moves down the list and ends, even when a page is
// listed twice. None after the last episode, and none for an empty page or one not listed.
std::optional<std::size_t> NextEpisode(const std::vector<std::string>& episodeLines,
                                       std::string_view page);

}  // namespace velmora
