// The history file's read, atomic write and delete, and the recording rule.
#include "windows/history_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "text/gbk_text.h"
#include "windows/shell_host.h"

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

std::string ReadHistoryFile(const std::string& path) {
    // Plain descriptors: a stream reading a directory or a failing disk throws instead of
    // reporting, and an unreadable file must only give the empty history.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    std::string bytes;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                bytes.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0) {
                break;
            } else if (errno != EINTR) {
                bytes.clear();
                break;
            }
        }
    }
    ::close(fd);
    return bytes;
}

bool WriteHistoryFile(const std::string& path, const std::string& text) {
    HistoryFileOps& ops = CurrentHistoryFileOps();
    // Writing in place would truncate the old history first, so a crash or a full disk midway
    // would lose it; a sibling file renamed over it replaces it in one step or not at all.
    static std::atomic<unsigned> counter{0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
        fd = ops.CreateNew(temp);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        return false;
    }
    // The replacement keeps the permissions the user gave the old file.
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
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
    ok = ok && ops.Rename(temp, path);
    if (!ok) {
        ops.Remove(temp);
    }
    return ok;
}

bool DeleteHistoryFile(const std::string& path) {
    return CurrentHistoryFileOps().Remove(path);
}

void RecordResolverAddress(ShellHost& shell, const std::string& address) {
    const std::string prefix = shell.ResolverPrefix();
    if (prefix.empty() || SearchForward(address, prefix) == -1) {
        return;
    }
    const std::string history = shell.HistoryText();
    const std::string title = shell.ShowTitle();
    std::string updated = history;
    // Any occurrence counts, also inside a longer title or an address; an empty title is found
    // in every non-empty history.
    if (SearchForward(history, title) == -1) {
        updated = title + "----" + TextRightOf(address, prefix) + "\r\n" + history;
    }
    if (WriteHistoryFile(shell.HistoryFilePath(), updated) && updated != history) {
        shell.SetHistoryText(updated);
    }
}

}  // namespace velmora
