// The history file reader and the recording rule on arbitrary file contents: the bytes written
// come back whole, the window's lines split like every other line list, and recording a title
// adds exactly the one line the rule asks for (the title as one line, never an empty one), or
// nothing.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "history/history_file.h"
#include "history/history_lines.h"
#include "text/gbk_text.h"

namespace {

std::string g_dir;

void RemoveDir() {
    ::unlink((g_dir + "/cef_Anthology.pak").c_str());
    ::rmdir(g_dir.c_str());
}

// One private directory per process, made on first use and removed at exit.
const std::string& HistoryPath() {
    static const std::string path = [] {
        char dir[] = "/tmp/fuzz_history.XXXXXX";
        if (::mkdtemp(dir) == nullptr) {
            std::abort();
        }
        g_dir = dir;
        std::atexit(RemoveDir);
        return g_dir + "/cef_Anthology.pak";
    }();
    return path;
}

void Check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmora;
    const std::string text(reinterpret_cast<const char*>(data), size);

    const HistoryLines lines(text);
    const std::vector<std::string> expected = SplitLines(text);
    Check(lines.size() == expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        Check(lines[i] == expected[i]);
        // What the window shows of a line.
        TextLeftOf(lines[i], "----");
        TextRightOf(lines[i], "----");
    }

    const std::string& path = HistoryPath();
    Check(WriteHistoryFile(path, text));
    const HistoryFileText read = ReadHistory(path);
    Check(read.status == HistoryReadStatus::Read);
    Check(read.text == text);

    // A title taken from the text itself (found in it) and one made up (found only by chance).
    const std::string inside = expected.empty() ? std::string() : TextLeftOf(expected[0], "----");
    for (const std::string& title : {inside, std::string("\xd0\xc2\xbe\xe7 new")}) {
        const std::string before = ReadHistoryFile(path);
        std::string written;
        Check(RecordInHistoryFile(path, std::string(), title, "http://p.test/", written));
        // The title goes in as one line; without one there is no entry.
        const std::string line = OneLineTitle(title);
        const bool adds = !line.empty() && SearchForward(before, line) == -1;
        Check(written == (adds ? line + "----http://p.test/\r\n" + before : before));
        Check(ReadHistoryFile(path) == written);
    }
    return 0;
}
