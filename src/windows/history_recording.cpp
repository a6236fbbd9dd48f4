// The shell's side of the recording rule.
#include "windows/history_recording.h"

#include <optional>

#include "history/history_file.h"
#include "windows/shell_host.h"

namespace velmora {

// Reads the history text once, so the text RecordResolvedShow returns is compared with the one it
// was given; no result or an equal one leaves the shell untouched.
void RecordResolverAddress(ShellHost& shell, const std::string& address) {
    const std::string history = shell.HistoryText();
    const std::optional<std::string> written = RecordResolvedShow(
        shell.HistoryFilePath(), history, shell.ResolverPrefix(), shell.ShowTitle(), address);
    if (written && *written != history) {
        shell.SetHistoryText(*written);
    }
}

}  // namespace velmora
