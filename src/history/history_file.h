// The watch-history file cef_Anthology.pak (GBK lines "title----page address" CR LF, newest
// first) and the rule that records a resolved show in it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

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

enum class HistoryReadStatus {
    Read,        // the text is the file's bytes
    Missing,     // no file (or no directory) there: the empty history
    Unreadable,  // something is there that could not be read whole: never to be written over
};

struct HistoryFileText {
    HistoryReadStatus status = HistoryReadStatus::Missing;
    std::string text;
};

// Reads the file whole. Anything but a regular file (a FIFO, a device, a directory) is left
// unread and reported Unreadable; the read never waits on a writer.
HistoryFileText ReadHistory(const std::string& path);
// The file's bytes; a missing or unreadable file gives the empty text.
std::string ReadHistoryFile(const std::string& path);
// What stands at `path` without reading it: Read when it is a regular file that opens for
// reading, Missing, or Unreadable.
HistoryReadStatus ProbeHistoryFile(const std::string& path);

// The file a write of `path` replaces: `path` itself, or where its chain of symbolic links ends
// (which may not exist yet). Empty when the chain loops or runs too long.
std::string HistoryWriteTarget(const std::string& path);
// Writes `text` to a new file beside the file `path` names (following symbolic links, which stay),
// then renames it over that file, so a failure at any point leaves the old file whole. Refuses
// to replace anything but a regular file. False on failure.
bool WriteHistoryFile(const std::string& path, const std::string& text);
// False when the file existed and could not be removed.
bool DeleteHistoryFile(const std::string& path);

// The recording rule on a history text: "title----page" CR LF put at its head unless `title`
// occurs anywhere in it. The title goes in as one line (OneLineTitle); a title that is empty
// then, or a page holding a line break, adds nothing.
std::string WithHistoryEntry(const std::string& history, const std::string& title,
                             const std::string& page);
// Adds an entry to the file as it is now, under a lock shared by every running copy: the file is
// read again and the entry merged into what it holds, so an entry another copy wrote meanwhile
// stays. `workingCopy` stands in for a file that is missing. The file is written even when the
// entry adds nothing. Returns the text written; false when the file could not be read (it is then
// left as it is), the lock could not be had, or the write failed.
bool RecordInHistoryFile(const std::string& path, const std::string& workingCopy,
                         const std::string& title, const std::string& page, std::string& written);

// The page a resolver address plays: the text after the last occurrence of `resolverPrefix`.
// Nothing when the address does not hold the prefix, or the prefix is empty.
std::optional<std::string> ResolverPage(std::string_view address, std::string_view resolverPrefix);
// For an address holding the resolver prefix: records `title` and the page in the file (see
// RecordInHistoryFile). What the file holds then, which becomes the history text; nothing for
// any other address or when the record failed, and the history text then stays as it is.
std::optional<std::string> RecordResolvedShow(const std::string& path,
                                              const std::string& workingCopy,
                                              std::string_view resolverPrefix,
                                              const std::string& title, const std::string& address);

}  // namespace velmora
