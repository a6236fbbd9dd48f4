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

// Every category off, Qt's own included, unless a rule of the user's (QT_LOGGING_RULES,
// QT_LOGGING_CONF) switches it on; without such rules the engine's processes, which inherit the
// environment, are quiet too. Call it first, before anything of Qt's.
void QuietUnlessLoggingAsked();

// Forwards the core's log seam to these categories (the engine library logs
// its own events under velmora.engine too).
void InstallCoreLogSink();
// History writes that fail say why, through velmora.history.
void InstallHistoryWriteLog();

}  // namespace velmora
