// The watch-history file cef_Anthology.pak (GBK lines "title----page address" CR LF, newest
// first) and the rule that records a resolved show in it.
#pragma once

#include <cstddef>
#include <string>

namespace velmora {

class ShellHost;

// The file operations a history write makes, as one seam so a test can make any of them fail.
class HistoryFileOps {
public:
    virtual ~HistoryFileOps() = default;
    // Creates a new file that must not exist yet; a descriptor, or -1.
    virtual int CreateNew(const std::string& path);
    // Writes up to `size` bytes; the count written, or -1.
    virtual long Write(int fd, const char* data, std::size_t size);
    virtual bool Sync(int fd);
    virtual bool Close(int fd);
    virtual bool Rename(const std::string& from, const std::string& to);
    virtual bool Remove(const std::string& path);
};

// The operations history writes use now; the default goes straight to the system.
HistoryFileOps& CurrentHistoryFileOps();
// Replaces them (nullptr restores the default); returns the previous ones.
HistoryFileOps* SetHistoryFileOps(HistoryFileOps* ops);

// The file's bytes; a missing or unreadable file gives the empty text.
std::string ReadHistoryFile(const std::string& path);
// Writes `text` to a new file beside `path`, then renames it over `path`, so a failure at any
// point leaves the old file whole. False on failure.
bool WriteHistoryFile(const std::string& path, const std::string& text);
// False when the file existed and could not be removed.
bool DeleteHistoryFile(const std::string& path);

// For an address holding the resolver prefix: puts "title----page" at the head of the history
// text unless the title occurs anywhere in it, then writes the file. The history text changes
// only when the write succeeded.
void RecordResolverAddress(ShellHost& shell, const std::string& address);

}  // namespace velmora
