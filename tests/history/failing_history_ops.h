// History file operations that fail one chosen step on demand, for the tests of the history file
// and of the windows that write it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

#include "history/history_file.h"

namespace velmora::testing {

// Fails one chosen step of a write; a failed write step writes part of its bytes first.
class FailingOps : public velmora::HistoryFileOps {
public:
    enum Step { FailNothing, FailCreate, FailWrite, FailSync, FailClose, FailRename, FailRemove };
    Step failAt = FailNothing;
    std::size_t bytesBeforeFailure = 0;
    std::size_t written = 0;

    int CreateNew(const std::string& path) override {
        return failAt == FailCreate ? -1 : HistoryFileOps::CreateNew(path);
    }
    long Write(int fd, const char* data, std::size_t size) override {
        if (failAt == FailWrite) {
            if (written >= bytesBeforeFailure) {
                return -1;
            }
            size = std::min(size, bytesBeforeFailure - written);
        }
        const long n = HistoryFileOps::Write(fd, data, size);
        written += n > 0 ? static_cast<std::size_t>(n) : 0;
        return n;
    }
    bool Sync(int fd) override { return failAt != FailSync && HistoryFileOps::Sync(fd); }
    bool Close(int fd) override {
        const bool closed = HistoryFileOps::Close(fd);
        return failAt != FailClose && closed;
    }
    bool Rename(const std::string& from, const std::string& to) override {
        return failAt != FailRename && HistoryFileOps::Rename(from, to);
    }
    bool Remove(const std::string& path) override {
        return failAt != FailRemove && HistoryFileOps::Remove(path);
    }
};

class ScopedOps {
public:
    explicit ScopedOps(velmora::HistoryFileOps* ops)
        : m_previous(velmora::SetHistoryFileOps(ops)) {}
    ~ScopedOps() { velmora::SetHistoryFileOps(m_previous); }
    ScopedOps(const ScopedOps&) = delete;
    ScopedOps& operator=(const ScopedOps&) = delete;

private:
    velmora::HistoryFileOps* m_previous;
};

}  // namespace velmora::testing
