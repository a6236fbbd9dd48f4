// The core's one logging seam: failures and request traces go to a sink the program installs
// (the Qt program forwards them to its logging categories); with no sink nothing is written.
#pragma once

#include <string_view>

namespace velmora {

enum class LogCategory { kGate, kEpisodes, kHistory, kEngine, kHttp };
enum class LogLevel { kInfo, kWarning };

// Messages are texts of the program (GBK). The sink may be called from any thread.
using LogSink = void (*)(LogCategory category, LogLevel level, std::string_view message);

// nullptr removes the sink; returns the previous one.
LogSink SetLogSink(LogSink sink);
// Whether a sink is installed, so callers can skip building a message nobody reads.
bool LogEnabled();
// A failure, with its cause, once where it happens.
void LogFailure(LogCategory category, std::string_view message);
// A trace of normal work (each HTTP exchange).
void LogInfo(LogCategory category, std::string_view message);
// The category's name as the logging rules know it ("velmora.http"): the one list of the names,
// which the Qt sides' categories take theirs from.
const char* LogCategoryName(LogCategory category);

}  // namespace velmora
