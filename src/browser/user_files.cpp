// The choice between the run directory and the user's XDG directories.
#include "browser/user_files.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace velmora {
namespace {

std::string Base(const char* xdg, const std::string& home, const char* fallback) {
    if (xdg != nullptr && xdg[0] == '/') {
        return xdg;
    }
    return home + fallback;
}

std::string HomeDirectory(const char* home) {
    if (home != nullptr && home[0] == '/') {
        return home;
    }
    // No usable $HOME (a service manager's environment): the password database has it.
    if (const passwd* entry = getpwuid(geteuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return "/tmp";
}

void MakeDirectories(const std::string& path) {
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return;
        }
        if (slash == std::string::npos) {
            return;
        }
    }
}

}  // namespace

UserFileDirectories ChooseUserFileDirectories(const std::string& runDirectory, bool useRunDirectory,
                                              const char* xdgDataHome, const char* xdgCacheHome,
                                              const char* home) {
    if (useRunDirectory) {
        return {runDirectory, runDirectory, false};
    }
    const std::string homeDirectory = HomeDirectory(home);
    return {Base(xdgDataHome, homeDirectory, "/.local/share") + "/Velmora",
            Base(xdgCacheHome, homeDirectory, "/.cache") + "/Velmora", true};
}

UserFileDirectories UserFileDirectoriesFor(const std::string& runDirectory) {
    const std::string marker = runDirectory + "/" + kInstalledMarker;
    // An installed copy run by root could write its own folder; it still keeps per-user files.
    const bool portable =
        access(runDirectory.c_str(), W_OK) == 0 && access(marker.c_str(), F_OK) != 0;
    UserFileDirectories chosen =
        ChooseUserFileDirectories(runDirectory, portable, std::getenv("XDG_DATA_HOME"),
                                  std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"));
    if (chosen.perUser) {
        MakeDirectories(chosen.data);
        MakeDirectories(chosen.cache);
    }
    return chosen;
}

}  // namespace velmora
