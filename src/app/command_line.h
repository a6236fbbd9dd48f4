// Velmora's command line: --help and --version of its own, Qt's standard options for Qt, and
// Chromium switches after --webEngineArgs; anything else is a usage error.
#pragma once

#include <string>
#include <vector>

namespace velmora {

enum class CommandLineAction { kRun, kHelp, kVersion, kUsageError };

struct CommandLineChoice {
    CommandLineAction action = CommandLineAction::kRun;
    std::string problem;  // for kUsageError: what was wrong
};

inline constexpr int kUsageErrorStatus = 64;

CommandLineChoice ReadCommandLine(const std::vector<std::string>& arguments);
// The usage text (ends in a newline), naming the program as `programName`.
std::string UsageText(const std::string& programName);
// "Velmora <version>\n"
std::string VersionText();

// Answers --help, --version and a usage error on stdout or stderr; the exit status to end with,
// or -1 when the program is to run.
int AnswerCommandLine(int argc, char** argv);

}  // namespace velmora
