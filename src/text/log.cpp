// The log seam: one atomic sink pointer, so worker threads may log while the program sets it.
#include "text/log.h"

#include <atomic>

namespace velmora {
namespace {

std::atomic<LogSink> g_sink{nullptr};

void Emit(LogCategory category, LogLevel level, std::string_view message) {
    // The pointer is loaded once into a local, so a sink removed by another thread between the
    // test and the call cannot lead to a call through null. The old sink may therefore still
    // receive a message just after SetLogSink has replaced it.
    if (LogSink sink = g_sink.load(std::memory_order_acquire)) {
        sink(category, level, message);
    }
}

}  // namespace

LogSink SetLogSink(LogSink sink) {
    return g_sink.exchange(sink, std::memory_order_acq_rel);
}

// The answer is a snapshot; Emit loads the pointer again, so a sink removed in between only means
// the message is dropped.
bool LogEnabled() {
    return g_sink.load(std::memory_order_acquire) != nullptr;
}

void LogFailure(LogCategory category, std::string_view message) {
    Emit(category, LogLevel::kWarning, message);
}

void LogInfo(LogCategory category, std::string_view message) {
    Emit(category, LogLevel::kInfo, message);
}

const char* LogCategoryName(LogCategory category) {
    switch (category) {
        case LogCategory::kGate:
            return "velmora.gate";
        case LogCategory::kEpisodes:
            return "velmora.episodes";
        case LogCategory::kHistory:
            return "velmora.history";
        case LogCategory::kEngine:
            return "velmora.engine";
        case LogCategory::kHttp:
            return "velmora.http";
    }
    return "velmora";
}

}  // namespace velmora
