// The command line is read before Qt sees it, so --help answers without a display and a mistyped
// option is not silently taken for a window.
#include "app/command_line.h"

#include <array>
#include <cstdio>
#include <string_view>

#include "velmora_version.h"

namespace velmora {
namespace {

// Qt's own options (QGuiApplication, QApplication, X11), accepted with one dash or two.
constexpr std::array<std::string_view, 15> kQtOptionsWithValue = {
    "platform",      "platformpluginpath",
    "platformtheme", "plugin",
    "qmljsdebugger", "qwindowgeometry",
    "qwindowicon",   "qwindowtitle",
    "session",       "display",
    "geometry",      "style",
    "stylesheet",    "name",
    "title"};
// These take no value: ReadCommandLine refuses "-sync=1" as an unknown option.
constexpr std::array<std::string_view, 5> kQtFlags = {"reverse", "widgetcount", "nograb", "dograb",
                                                      "sync"};

template <size_t N>
bool Contains(const std::array<std::string_view, N>& names, std::string_view name) {
    // Only an exact match counts, so a shortened or differently cased option name is not found.
    for (std::string_view n : names) {
        if (n == name) {
            return true;
        }
    }
    return false;
}

std::string BaseName(const char* path) {
    // A null path, which AnswerCommandLine passes when argc is 0, falls back to a fixed name.
    // "/usr/bin/velmora" gives "velmora".
    const std::string_view text = path != nullptr ? path : "velmora";
    const size_t slash = text.rfind('/');
    return std::string(slash == std::string_view::npos ? text : text.substr(slash + 1));
}

}  // namespace

// Starts behind the program name and lets the first deciding argument win: "-sync --help" gives
// the help, "film --help" a usage error. An option's value is skipped unread, so "-title --help"
// runs the program with that title.
CommandLineChoice ReadCommandLine(const std::vector<std::string>& arguments) {
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        if (arg == "--help" || arg == "-h") {
            return {CommandLineAction::kHelp, {}};
        }
        if (arg == "--version") {
            return {CommandLineAction::kVersion, {}};
        }
        if (arg == "--webEngineArgs") {
            // Leads to the kRun result below, so a --help behind this switch is not answered here.
            break;  // the rest is Chromium's
        }
        // The size test comes first, so an empty argument never has its first character read. A
        // lone "-" is refused as well.
        if (arg.size() < 2 || arg[0] != '-') {
            return {CommandLineAction::kUsageError, "unexpected argument " + arg};
        }
        std::string_view name(arg);
        // "--" by itself leaves an empty name, which is in neither list and ends as an unknown
        // option.
        name.remove_prefix(name.starts_with("--") ? 2 : 1);
        const size_t equals = name.find('=');
        const bool inlineValue = equals != std::string_view::npos;
        // "-platform=xcb" becomes "platform"; without '=' the position is npos and the name stays
        // whole.
        name = name.substr(0, equals);
        if (Contains(kQtOptionsWithValue, name)) {
            // The index moves on only when the value is a separate argument. arg still names the
            // option then, as the message needs. An empty inline value, as in "-style=", is
            // accepted.
            if (!inlineValue && ++i >= arguments.size()) {
                return {CommandLineAction::kUsageError, arg + " needs a value"};
            }
        } else if (!Contains(kQtFlags, name) || inlineValue) {
            return {CommandLineAction::kUsageError, "unknown option " + arg};
        }
    }
    return {};
}

std::string UsageText(const std::string& programName) {
    return "usage: " + programName +
           " [--help | --version]\n"
           "Velmora: a desktop video-watching shell with an embedded browser, episode lists of\n"
           "the supported video sites and a watch history.\n"
           "  --help      print this help and exit\n"
           "  --version   print the version and exit\n"
           "Qt's standard options (-platform NAME, -display NAME, -style NAME, ...) go to Qt;\n"
           "switches after --webEngineArgs go to Chromium.\n"
           "Logging: off by default; QT_LOGGING_RULES=\"velmora.*=true\" switches on the\n"
           "categories velmora.gate, velmora.episodes, velmora.history, velmora.engine and\n"
           "velmora.http (written to stderr).\n"
           "exit status: 0 closed or stopped by the service, 3 the browser engine could not be\n"
           "loaded, 64 a usage error\n";
}

std::string VersionText() {
    return std::string("Velmora ") + VELMORA_VERSION + "\n";
}

// Parses first, then prints: help and version go to stdout, a usage error with its reason to
// stderr. A caller must go on only on -1, since 0 already means that the request was answered.
int AnswerCommandLine(int argc, char** argv) {
    const std::vector<std::string> arguments(argv, argv + argc);
    const CommandLineChoice choice = ReadCommandLine(arguments);
    const std::string program = BaseName(argc > 0 ? argv[0] : nullptr);
    switch (choice.action) {
        case CommandLineAction::kRun:
            return -1;
        case CommandLineAction::kHelp:
            std::fputs(UsageText(program).c_str(), stdout);
            return 0;
        case CommandLineAction::kVersion:
            std::fputs(VersionText().c_str(), stdout);
            return 0;
        case CommandLineAction::kUsageError:
            std::fprintf(stderr, "%s: %s\n%s", program.c_str(), choice.problem.c_str(),
                         UsageText(program).c_str());
            return kUsageErrorStatus;
    }
    // Each enumerator returns above; this covers only a value outside the enum.
    return -1;
}

}  // namespace velmora
