// The program entry: the configuration page's request first, then the application object and the
// connecting window, then the engine.
#include "app/program.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/command_line.h"
#include "app/handlers.h"
#include "app/logging.h"
#include "app/pictures.h"
#include "app/remote_config.h"
#include "app/settings.h"
#include "app/shell_window.h"
#include "browser/display_gl.h"
#include "browser/engine_binding.h"
#include "browser/user_files.h"
#include "chrome/hover.h"
#include "chrome/shadow.h"
#include "http/transport.h"
#include "text/pending_messages.h"

namespace velmora {
namespace {

// Runs however main is left: the handler object, the shadow images and the hover registrations
// are released, and the pending-messages hook goes with the application.
struct ExitRoutine {
    ExitRoutine() = default;
    ExitRoutine(const ExitRoutine&) = delete;
    ExitRoutine& operator=(const ExitRoutine&) = delete;
    ~ExitRoutine() {
        SetPendingMessagesHook({});
        SetHandlerTarget(nullptr);
        ReleaseClientHandler();
        ReleaseShadowImages();
        ReleaseHoverRegistrations();
    }
};

QtMessageHandler g_qtMessages = nullptr;

// Qt's one notice that it cannot make the shared context the program left OpenGL out of.
void QuietGlLeftOut(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (!PlatformGl::IsLeftOutNotice(message.toStdString()) && g_qtMessages != nullptr) {
        g_qtMessages(type, context, message);
    }
}

}  // namespace

int RunVelmora(int& argc, char** argv) {
    if (const int status = AnswerCommandLine(argc, argv); status >= 0) {
        return status;
    }
    QuietUnlessLoggingAsked();
    InstallCoreLogSink();
    InstallHistoryWriteLog();
    const std::string runDirectory = RunDirectory();
    const Settings& settings = BuiltInSettings();
    ExitRoutine exitRoutine;
    if (!settings.caFile.empty()) {
        SetExtraCaFile(runDirectory + "/" + settings.caFile);
    }
    // First of all, so the round trip to the service overlaps loading the engine's libraries and
    // building the window; the gate in RunStartup then waits only for what is left of it.
    auto configRequest = std::make_shared<ConfigPageRequest>(settings.ConfigPageAddress());

    // The application comes before the engine's libraries (about a third of a second to load),
    // so a stalled service's connecting window is on screen within a second of the start. The
    // engine needs shared GL contexts set before the application exists; a display that renders
    // OpenGL only in software gets none at all.
    PlatformGl platformGl = PlatformGl::Prepare(argc, argv);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    g_qtMessages = platformGl.LeftOut() ? qInstallMessageHandler(QuietGlLeftOut) : nullptr;
    QApplication application(argc, argv);
    if (platformGl.LeftOut()) {
        qInstallMessageHandler(g_qtMessages);
    }
    platformGl.Restore();
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setWindowIcon(ProgramIcon());
    // Lets the desktop match the windows to the installed entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.velmora.Velmora"));
    configRequest->ShowConnectingWindow();
    RegisterEngineClasses(runDirectory);
    SetPendingMessagesHook([] { QCoreApplication::processEvents(); });

    ShellOptions options;
    options.runDirectory = runDirectory;
    const UserFileDirectories files = UserFileDirectoriesFor(runDirectory);
    options.dataDirectory = files.data;
    if (files.perUser) {
        options.cacheDirectory = files.cache;
    }
    if (!files.refused.empty()) {
        // Said whatever the logging rules: the user's history is at stake, not a trace.
        std::fprintf(stderr,
                     "velmora: %s; the watch history and the browser's data are not kept in this "
                     "run\n",
                     files.refused.c_str());
        options.keepFiles = false;
    }
    options.settings = settings;
    options.configRequest = configRequest;
    ShellWindow window(std::move(options));
    if (!window.RunStartup()) {
        if (!configRequest->Finished()) {
            // The user closed the connecting window while the service stalls: the request's
            // thread could hold an orderly exit up to its time-out.
            std::fflush(nullptr);
            std::_Exit(0);
        }
        return 0;  // the service stopped this copy; the user has been told
    }
    window.show();
    window.activateWindow();
    const int status = QApplication::exec();
    if (window.PendingTasks() > 0) {
        // A site that does not answer would hold the closed program up to its request time-outs,
        // one after another. The history is written on the UI thread as it changes, so the fetches
        // still under way can be left behind: end the process now, as the close button promises.
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}

}  // namespace velmora
