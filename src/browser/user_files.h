// Where the programs keep the files they write: the history, the engine's storage and its cache.
// Velmora and Vantrel both ask here, so they always hand the engine the same directories.
#pragma once

#include <string>

namespace velmora {

struct UserFileDirectories {
    // The history file and the engine's storage ("userdata").
    std::string data;
    // The engine's disk cache ("userdata/cache" below it).
    std::string cache;
    // True when they are the user's XDG directories rather than the run directory.
    bool perUser = false;
    // Why nothing is kept this time, when the folders would have been ones others can change (see
    // UserFileDirectoriesFor); `data` and `cache` are then empty. Empty otherwise.
    std::string refused;
};

// The marker file an installed copy carries in its run directory.
inline constexpr char kInstalledMarker[] = "installed";

// A run directory that can be written and carries no install marker keeps everything beside the
// executable, as a portable copy always has (files written by earlier copies still read there).
// Otherwise: $XDG_DATA_HOME/Velmora (else ~/.local/share/Velmora) and $XDG_CACHE_HOME/Velmora
// (else ~/.cache/Velmora). Relative XDG values are ignored, as the base directory rules say.
// `xdgDataHome`, `xdgCacheHome` and `home` are the environment's values (null when unset).
UserFileDirectories ChooseUserFileDirectories(const std::string& runDirectory, bool useRunDirectory,
                                              const char* xdgDataHome, const char* xdgCacheHome,
                                              const char* home);

// The same with this process's environment and the run directory as it is on disk; the chosen
// per-user directories are created (mode 0700) when missing. With neither $HOME nor an entry in
// the password database the home is /tmp, where anyone may have made the folders beforehand: there
// every folder below /tmp must be a directory of this user's that no one else can write, or
// nothing is kept (`refused` says why).
UserFileDirectories UserFileDirectoriesFor(const std::string& runDirectory);

// The fallback home when neither $HOME nor the password database gives one.
inline constexpr char kFallbackHome[] = "/tmp";

// Makes the folders of `path` below `base` that are missing (mode 0700) and checks every one of
// them: a directory, not a link, owned by this process's user and writable by no one else. The
// empty text when all are; otherwise what is wrong, naming the folder.
std::string PrivateFolderProblem(const std::string& base, const std::string& path);

}  // namespace velmora
