// The program's logging categories. All are off by default: the program is quiet unless
// QT_LOGGING_RULES switches a category on (for example "velmora.*=true").
#pragma once

#include <QLoggingCategory>

namespace velmora {

Q_DECLARE_LOGGING_CATEGORY(lcGate)
Q_DECLARE_LOGGING_CATEGORY(lcEpisodes)
Q_DECLARE_LOGGING_CATEGORY(lcHistory)
Q_DECLARE_LOGGING_CATEGORY(lcHttp)
Q_DECLARE_LOGGING_CATEGORY(lcEngine)

// Forwards the core's log seam to these categories (the engine library logs
// its own events under velmora.engine too).
void InstallCoreLogSink();
// History writes that fail say why, through velmora.history.
void InstallHistoryWriteLog();

}  // namespace velmora
