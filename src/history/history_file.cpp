// The history file's read, atomic write and delete, and the recording rule.
#include "history/history_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "text/gbk_text.h"

namespace velmora {

int HistoryFileOps::CreateNew(const std::string& path) {
    // O_EXCL: never write through a file or link someone else put at the temporary name.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

long HistoryFileOps::Write(int fd, const char* data, std::size_t size) {
    ssize_t written;
    do {
        written = ::write(fd, data, size);
    } while (written < 0 && errno == EINTR);
    return static_cast<long>(written);
}

bool HistoryFileOps::Sync(int fd) {
    return ::fsync(fd) == 0;
}

bool HistoryFileOps::Close(int fd) {
    return ::close(fd) == 0;
}

bool HistoryFileOps::Rename(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool HistoryFileOps::Remove(const std::string& path) {
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

namespace {

HistoryFileOps& DefaultOps() {
    static HistoryFileOps ops;
    return ops;
}

std::atomic<HistoryFileOps*> g_ops{nullptr};

}  // namespace

HistoryFileOps& CurrentHistoryFileOps() {
    HistoryFileOps* ops = g_ops.load();
    return ops ? *ops : DefaultOps();
}

HistoryFileOps* SetHistoryFileOps(HistoryFileOps* ops) {
    return g_ops.exchange(ops);
}

namespace {

bool IsMissing(int error) {
    return error == ENOENT || error == ENOTDIR;
}

// How long a write waits for another running copy to finish its own: that copy holds the lock
// for one read and one write of the file.
constexpr int kLockAttempts = 200;
constexpr useconds_t kLockPause = 10000;

// Serialises the read-merge-write of every running copy. The lock is on the directory that holds
// the file: the file itself is replaced by each write, so a lock on it would be on an old copy,
// and a lock file of its own would leave one more file beside the history.
class HistoryLock {
public:
    explicit HistoryLock(const std::string& target) {
        const std::size_t slash = target.rfind('/');
        const std::string dir =
            slash == std::string::npos ? std::string(".") : target.substr(0, slash + 1);
        m_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_fd < 0) {
            return;  // the write that follows fails on its own
        }
        for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) {
                return;  // a file system without locks: go on as a single copy would
            }
            ::usleep(kLockPause);
        }
        m_contended = true;
    }
    ~HistoryLock() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    HistoryLock(const HistoryLock&) = delete;
    HistoryLock& operator=(const HistoryLock&) = delete;

    // Another copy held the lock all the time it was waited for.
    bool Contended() const { return m_contended; }

private:
    int m_fd = -1;
    bool m_contended = false;
};

}  // namespace

HistoryFileText ReadHistory(const std::string& path) {
    HistoryFileText result;
    // Looked at before it is opened: opening a FIFO would wait for a writer, and opening a device
    // may do something of its own.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        result.status =
            IsMissing(errno) ? HistoryReadStatus::Missing : HistoryReadStatus::Unreadable;
        return result;
    }
    result.status = HistoryReadStatus::Unreadable;
    if (!S_ISREG(info.st_mode)) {
        return result;
    }
    // Plain descriptors: a stream reading a failing disk throws instead of reporting. O_NONBLOCK
    // in case something else has been put there since.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        result.status =
            IsMissing(errno) ? HistoryReadStatus::Missing : HistoryReadStatus::Unreadable;
        return result;
    }
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return result;
    }
    // One buffer of the file's size, read into directly: a large history is held once while read.
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    bool failed = false;
    for (;;) {
        ssize_t n;
        if (done < bytes.size()) {
            n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            }
        } else {
            // The file may have grown since it was measured.
            char more[65536];
            n = ::read(fd, more, sizeof more);
            if (n > 0) {
                bytes.append(more, static_cast<std::size_t>(n));
                done = bytes.size();
            }
        }
        if (n == 0) {
            break;
        }
        if (n < 0 && errno != EINTR) {
            failed = true;
            break;
        }
    }
    ::close(fd);
    if (failed) {
        return result;
    }
    bytes.resize(done);
    result.status = HistoryReadStatus::Read;
    result.text = std::move(bytes);
    return result;
}

std::string ReadHistoryFile(const std::string& path) {
    HistoryFileText read = ReadHistory(path);
    return read.status == HistoryReadStatus::Read ? std::move(read.text) : std::string();
}

HistoryReadStatus ProbeHistoryFile(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return IsMissing(errno) ? HistoryReadStatus::Missing : HistoryReadStatus::Unreadable;
    }
    if (!S_ISREG(info.st_mode)) {
        return HistoryReadStatus::Unreadable;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return IsMissing(errno) ? HistoryReadStatus::Missing : HistoryReadStatus::Unreadable;
    }
    ::close(fd);
    return HistoryReadStatus::Read;
}

std::string HistoryWriteTarget(const std::string& path) {
    // As many links as the system itself follows.
    constexpr int kMaxLinks = 40;
    std::string current = path;
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return current;
        }
        char buffer[4096];
        const ssize_t n = ::readlink(current.c_str(), buffer, sizeof buffer);
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) {
            return {};
        }
        std::string target(buffer, static_cast<std::size_t>(n));
        const std::size_t slash = current.rfind('/');
        if (target.front() != '/' && slash != std::string::npos) {
            target = current.substr(0, slash + 1) + target;
        }
        current = std::move(target);
    }
    return {};
}

bool WriteHistoryFile(const std::string& path, const std::string& text) {
    HistoryFileOps& ops = CurrentHistoryFileOps();
    // A link to the history stays a link: its target is what gets replaced.
    const std::string target = HistoryWriteTarget(path);
    if (target.empty()) {
        return false;
    }
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        return false;  // a directory, FIFO or device in its place is not ours to replace
    }
    // Writing in place would truncate the old history first, so a crash or a full disk midway
    // would lose it; a sibling file renamed over it replaces it in one step or not at all.
    static std::atomic<unsigned> counter{0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = target + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
        fd = ops.CreateNew(temp);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        return false;
    }
    // The replacement keeps the permissions the user gave the old file.
    if (exists) {
        ::fchmod(fd, old.st_mode & 07777);
    }
    bool ok = true;
    std::size_t done = 0;
    while (ok && done < text.size()) {
        long n = ops.Write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            ok = false;
        } else {
            done += static_cast<std::size_t>(n);
        }
    }
    ok = ok && ops.Sync(fd);
    ok = ops.Close(fd) && ok;
    ok = ok && ops.Rename(temp, target);
    if (!ok) {
        ops.Remove(temp);
    }
    return ok;
}

bool DeleteHistoryFile(const std::string& path) {
    // Through a link, as a write goes: the link stays and the next write makes its target again.
    const std::string target = HistoryWriteTarget(path);
    if (target.empty()) {
        return CurrentHistoryFileOps().Remove(path);
    }
    HistoryLock lock(target);
    return !lock.Contended() && CurrentHistoryFileOps().Remove(target);
}

std::string WithHistoryEntry(const std::string& history, const std::string& rawTitle,
                             const std::string& page) {
    // An entry is one line: a line break in the title would add lines of its own, pointing
    // anywhere. A show without a title is not recorded; its row would say nothing, and the
    // empty text, found in every history, must not decide what later shows may be recorded.
    const std::string title = OneLineTitle(rawTitle);
    if (title.empty() || page.find_first_of("\r\n") != std::string::npos) {
        return history;
    }
    // Any occurrence counts, also inside a longer title or an address.
    if (SearchForward(history, title) != -1) {
        return history;
    }
    std::string updated;
    updated.reserve(title.size() + 4 + page.size() + 2 + history.size());
    updated.append(title).append("----").append(page).append("\r\n").append(history);
    return updated;
}

bool RecordInHistoryFile(const std::string& path, const std::string& workingCopy,
                         const std::string& title, const std::string& page, std::string& written) {
    const std::string target = HistoryWriteTarget(path);
    if (target.empty()) {
        return false;
    }
    HistoryLock lock(target);
    if (lock.Contended()) {
        return false;
    }
    // What the file holds now, which another running copy may have added to since start-up.
    HistoryFileText current = ReadHistory(path);
    if (current.status == HistoryReadStatus::Unreadable) {
        return false;  // a history that cannot be read is never written over
    }
    std::string updated = WithHistoryEntry(
        current.status == HistoryReadStatus::Read ? current.text : workingCopy, title, page);
    current.text = std::string();
    if (!WriteHistoryFile(path, updated)) {
        return false;
    }
    written = std::move(updated);
    return true;
}

std::optional<std::string> ResolverPage(std::string_view address, std::string_view resolverPrefix) {
    if (resolverPrefix.empty() || SearchForward(address, resolverPrefix) == -1) {
        return std::nullopt;
    }
    return TextRightOf(address, resolverPrefix);
}

std::optional<std::string> RecordResolvedShow(const std::string& path,
                                              const std::string& workingCopy,
                                              std::string_view resolverPrefix,
                                              const std::string& title,
                                              const std::string& address) {
    const std::optional<std::string> page = ResolverPage(address, resolverPrefix);
    if (!page) {
        return std::nullopt;
    }
    std::string written;
    if (!RecordInHistoryFile(path, workingCopy, title, *page, written)) {
        return std::nullopt;
    }
    return written;
}

}  // namespace velmora
