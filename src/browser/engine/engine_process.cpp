// Process set-up of libtransfer.so.
#include "browser/engine/engine_process.h"

#include <QtWebEngineCore/qtwebenginecoreglobal.h>
#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "browser/engine/engine_state.h"

namespace QtWebEngineCore {
// Exported by Qt WebEngine Core (the sub-process entry of QtWebEngineProcess); not in its headers.
Q_DECL_IMPORT int processMain(int argc, const char** argv);
}  // namespace QtWebEngineCore

namespace velmora::engine {
namespace {

// Qt WebEngine needs shared GL contexts before the QApplication exists. A program that loads this
// library before making its application gets them here; one that loads it later (Velmora, so its
// first window shows sooner) must have set the attribute itself, and setting it again would
// only draw Qt's warning.
const bool g_sharedContexts = [] {
    if (QCoreApplication::instance() == nullptr) {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    }
    return true;
}();

// The arguments of this process as Chromium started it.
std::vector<std::string> OwnArguments() {
    std::vector<std::string> arguments;
    QFile file(QStringLiteral("/proc/self/cmdline"));
    if (!file.open(QIODevice::ReadOnly)) {
        return arguments;
    }
    const QByteArray all = file.readAll();
    for (const QByteArray& piece : all.split('\0')) {
        arguments.emplace_back(piece.constData(), static_cast<size_t>(piece.size()));
    }
    if (!arguments.empty() && arguments.back().empty()) {
        arguments.pop_back();
    }
    return arguments;
}

bool IsChromiumSubprocess(const std::vector<std::string>& arguments) {
    return std::any_of(arguments.begin(), arguments.end(),
                       [](const std::string& a) { return a.rfind("--type=", 0) == 0; });
}

[[noreturn]] void RunSubprocess(const std::vector<std::string>& arguments) {
    std::vector<const char*> argv;
    for (const std::string& a : arguments) {
        argv.push_back(a.c_str());
    }
    argv.push_back(nullptr);
    // Qt WebEngine asks the application object for the program's folder (its resources and
    // locales) as soon as the process starts: it must exist first, as in Qt's own helper
    // program. It keeps no pointer into the arguments beyond its life, which ends with exit.
    int argc = static_cast<int>(arguments.size());
    std::vector<std::string> copies = arguments;
    std::vector<char*> writable;
    for (std::string& a : copies) {
        writable.push_back(a.data());
    }
    writable.push_back(nullptr);
    int result = 0;
    {
        QCoreApplication application(argc, writable.data());
        result = QtWebEngineCore::processMain(static_cast<int>(arguments.size()), argv.data());
    }
    std::exit(result);
}

// A switch reaches Chromium through QTWEBENGINE_CHROMIUM_FLAGS, which is split at spaces: a name
// outside [A-Za-z0-9-_.] or a value with white space could smuggle in switches of its own. Every
// sub-process gets them on its command line, which a value of hundreds of KiB makes too long to
// start: a value is at most a path (PATH_MAX, 4096).
constexpr qsizetype kMaxSwitchValueLength = 4096;

}  // namespace

void RunIfChromiumSubprocess() {
    const std::vector<std::string> arguments = OwnArguments();
    if (IsChromiumSubprocess(arguments)) {
        RunSubprocess(arguments);
    }
}

QStringList ChromiumLoggingSwitches() {
    if (lcEngine().isWarningEnabled()) {
        return {};
    }
    return {QStringLiteral("--log-level=3")};  // LOG_FATAL
}

bool SafeSwitch(const QString& name, const QString& value) {
    if (name.isEmpty() || value.size() > kMaxSwitchValueLength) {
        return false;
    }
    for (QChar c : name) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-') &&
            c != QLatin1Char('_') && c != QLatin1Char('.')) {
            return false;
        }
    }
    return std::none_of(value.begin(), value.end(), [](QChar c) { return c.isSpace(); });
}

bool SafeLocale(const QString& locale) {
    return !locale.isEmpty() && std::all_of(locale.begin(), locale.end(), [](QChar c) {
        return (c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('-') ||
               c == QLatin1Char('_');
    });
}

}  // namespace velmora::engine
