// Process set-up: Chromium's sub-processes run the program's own executable, and what the program
// hands on ends up on Chromium's command line.
#pragma once

#include <QString>
#include <QStringList>

namespace velmora::engine {

// Runs Chromium's sub-process and ends this process when Chromium started it as one (a "--type="
// argument); returns otherwise.
void RunIfChromiumSubprocess();

// Chromium writes its log lines straight to stderr, in this process and in its own: they follow
// the velmora.engine category, so with that off (the default) only a fatal error is written.
QStringList ChromiumLoggingSwitches();

// Whether a switch the program appends, or the locale it asks for, may go on Chromium's command
// line.
bool SafeSwitch(const QString& name, const QString& value);
bool SafeLocale(const QString& locale);

}  // namespace velmora::engine
