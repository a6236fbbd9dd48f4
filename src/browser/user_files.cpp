// The choice between the run directory and the user's XDG directories.
#include "browser/user_files.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace velmora {
namespace {

std::string Base(const char* xdg, const std::string& home, const char* fallback) {
    if (xdg != nullptr && xdg[0] == '/') {
        return xdg;
    }
    return home + fallback;
}

// The home the password database gives, or the empty text.
std::string PasswordHome() {
    if (const passwd* entry = getpwuid(geteuid());
        entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/') {
        return entry->pw_dir;
    }
    return {};
}

std::string HomeDirectory(const char* home) {
    if (home != nullptr && home[0] == '/') {
        return home;
    }
    // No usable $HOME (a service manager's environment): the password database has it.
    if (std::string entry = PasswordHome(); !entry.empty()) {
        return entry;
    }
    return kFallbackHome;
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
        return {runDirectory, runDirectory, false, {}};
    }
    const std::string homeDirectory = HomeDirectory(home);
    return {Base(xdgDataHome, homeDirectory, "/.local/share") + "/Velmora",
            Base(xdgCacheHome, homeDirectory, "/.cache") + "/Velmora",
            true,
            {}};
}

std::string PrivateFolderProblem(const std::string& base, const std::string& path) {
    if (path.size() <= base.size() || path.compare(0, base.size(), base) != 0 ||
        path[base.size()] != '/') {
        return path + " is not below " + base;
    }
    for (std::size_t slash = path.find('/', base.size() + 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        // Made here, it is ours; made by someone else meanwhile, the check below finds out.
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return part + " cannot be made: " + std::strerror(errno);
        }
        struct stat info {};
        if (lstat(part.c_str(), &info) != 0) {
            return part + " cannot be read: " + std::strerror(errno);
        }
        if (!S_ISDIR(info.st_mode)) {
            return part + " is not a folder";
        }
        if (info.st_uid != geteuid()) {
            return part + " belongs to another user (uid " + std::to_string(info.st_uid) + ")";
        }
        if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
            return part + " can be written by other users (mode " + mode + ")";
        }
        if (slash == std::string::npos) {
            return {};
        }
    }
}

UserFileDirectories UserFileDirectoriesFor(const std::string& runDirectory) {
    const std::string marker = runDirectory + "/" + kInstalledMarker;
    // An installed copy run by root could write its own folder; it still keeps per-user files.
    const bool portable =
        access(runDirectory.c_str(), W_OK) == 0 && access(marker.c_str(), F_OK) != 0;
    const char* xdgData = std::getenv("XDG_DATA_HOME");
    const char* xdgCache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    UserFileDirectories chosen =
        ChooseUserFileDirectories(runDirectory, portable, xdgData, xdgCache, home);
    if (!chosen.perUser) {
        return chosen;
    }
    const bool fallbackHome = !(home != nullptr && home[0] == '/') && PasswordHome().empty();
    if (!fallbackHome) {
        MakeDirectories(chosen.data);
        MakeDirectories(chosen.cache);
        return chosen;
    }
    // In /tmp another user may have made the folders first, to read the history or to put
    // pages and scripts into the browser's storage.
    const std::pair<const std::string*, const char*> folders[] = {{&chosen.data, xdgData},
                                                                  {&chosen.cache, xdgCache}};
    std::string problem;
    for (const auto& [path, xdg] : folders) {
        if (problem.empty() && !(xdg != nullptr && xdg[0] == '/')) {
            problem = PrivateFolderProblem(kFallbackHome, *path);
        }
    }
    if (!problem.empty()) {
        return {{}, {}, true, problem};
    }
    // A folder named by an XDG variable is the user's own choice, made as elsewhere.
    MakeDirectories(chosen.data);
    MakeDirectories(chosen.cache);
    return chosen;
}

}  // namespace velmora
