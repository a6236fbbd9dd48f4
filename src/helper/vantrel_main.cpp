// Vantrel: the browser engine's sub-process executable; started by hand, a small window showing the
// engine's version page.
#include <unistd.h>
#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QResizeEvent>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "browser/display_gl.h"
#include "browser/engine_binding.h"
#include "browser/user_files.h"
#include "helper/vantrel_handler.h"
#include "qtext/gbk_qstring.h"
#include "velmora_version.h"

namespace {

using velmora::Elib;

ClientHandler* g_handler = nullptr;

// The margin the browser view leaves to the right and at the bottom of the window.
constexpr int kViewMargin = 18;

class HelloWindow : public QWidget {
public:
    HelloWindow() {
        setWindowTitle(QStringLiteral("Hello - About Version"));
        move(50, 50);
        resize(640, 480);
    }

protected:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::WindowActivate && !m_activated) {
            m_activated = true;
            Elib().CreateBrowser("chrome://version/", this, 0, 0, width() - kViewMargin,
                                 height() - kViewMargin);
        }
        return QWidget::event(e);
    }

    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        if (m_activated) {
            Elib().NotifyMoveOrResizeStarted(0, 0, width() - kViewMargin, height() - kViewMargin);
        }
    }

    void closeEvent(QCloseEvent* e) override {
        Elib().PostQuitMessage(0);
        QWidget::closeEvent(e);
    }

private:
    bool m_activated = false;
};

// Paths are handed to the engine as GBK texts; one GBK cannot hold goes as it is.
std::string PathToGbk(const std::string& utf8) {
    const QString path = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    const std::string gbk = velmora::ToGbk(path);
    return velmora::FromGbk(gbk) == path ? gbk : utf8;
}

std::string OwnFileName() {
    char path[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return "Vantrel";
    }
    return QFileInfo(QString::fromUtf8(path, length)).fileName().toStdString();
}

constexpr char kUsage[] =
    "usage: Vantrel [--help | --version]\n"
    "Vantrel: the browser engine's helper program. Velmora's engine starts it for its own\n"
    "processes; started alone it opens a test window with the engine's version page.\n"
    "  --help      print this help and exit\n"
    "  --version   print the version and exit\n"
    "exit status: 0 the window was closed, 3 the browser engine could not be loaded\n";

// Only as the one argument: the engine starts this program with switches of its own, which
// must reach Chromium untouched.
int AnswerOwnOption(int argc, char** argv) {
    if (argc != 2) {
        return -1;
    }
    if (std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::fputs("Vantrel " VELMORA_VERSION "\n", stdout);
        return 0;
    }
    return -1;
}

// Quiet unless logging rules are given, as Velmora is: the program's own rules rank below the
// user's, and the environment carries them to the engine's processes.
void QuietUnlessLoggingAsked() {
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
    if (!qEnvironmentVariableIsSet("QT_LOGGING_RULES") &&
        !qEnvironmentVariableIsSet("QT_LOGGING_CONF")) {
        qputenv("QT_LOGGING_RULES", "*=false");
    }
}

// Started by the engine for one of its processes: Chromium's switches name its kind.
bool IsChromiumSubprocess(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--type=", 7) == 0) {
            return true;
        }
    }
    return false;
}

QtMessageHandler g_qtMessages = nullptr;

// Qt's one notice that it cannot make the shared context this program left OpenGL out of.
void QuietGlLeftOut(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (!velmora::PlatformGl::IsLeftOutNotice(message.toStdString()) && g_qtMessages != nullptr) {
        g_qtMessages(type, context, message);
    }
}

void ShowError(const std::string& message) {
    if (QApplication::instance() != nullptr) {
        QMessageBox::critical(nullptr, QStringLiteral("Vantrel"), QString::fromStdString(message));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (const int status = AnswerOwnOption(argc, argv); status >= 0) {
        return status;
    }
    QuietUnlessLoggingAsked();
    static const HandlerTable table = velmora::VantrelHandlerTable();
    g_handler = new ClientHandler{&table, {0, 0, 0, 0}};
    velmora::BrowserWindowHandle() = 0;
    std::atexit([] {
        delete g_handler;
        g_handler = nullptr;
    });
    velmora::SetEngineErrorReporter(ShowError);

    const std::string runDirectory = velmora::RunDirectory();
    velmora::RegisterEngineClasses(runDirectory);

    // The same directories as Velmora's, so both hand the engine one storage; none when they
    // would be folders others can change, and the engine keeps its storage in memory. The
    // engine's own processes take theirs from the engine and never look for them (or make them).
    const bool subprocess = IsChromiumSubprocess(argc, argv);
    const velmora::UserFileDirectories files =
        subprocess ? velmora::UserFileDirectories{} : velmora::UserFileDirectoriesFor(runDirectory);
    const bool keepFiles = !subprocess && files.refused.empty();
    if (!subprocess && !keepFiles) {
        std::fprintf(stderr, "Vantrel: %s; the browser's data are not kept in this run\n",
                     files.refused.c_str());
    }
    const std::string cacheDirectory = keepFiles ? PathToGbk(files.data + "/userdata") : "";
    const std::string diskCache =
        files.perUser && keepFiles ? PathToGbk(files.cache + "/userdata/cache") : "";
    // A copy of this program under another name names itself as the sub-process.
    const std::string subprocessPath = PathToGbk(runDirectory + "/" + OwnFileName());
    EngineSettings settings{};
    settings.cacheDirectory = cacheDirectory.c_str();
    settings.diskCacheDirectory = diskCache.empty() ? nullptr : diskCache.c_str();
    settings.locale = "zh-CN";
    settings.acceptLanguages = "zh-CN,zh";
    settings.subprocessPath = subprocessPath.c_str();
    Elib().BasisInterface(Elib().Version(), &settings, g_handler);

    // As in Velmora: a display that renders OpenGL only in software gets none at all.
    velmora::PlatformGl platformGl = velmora::PlatformGl::Prepare(argc, argv);
    g_qtMessages = platformGl.LeftOut() ? qInstallMessageHandler(QuietGlLeftOut) : nullptr;
    QApplication app(argc, argv);
    if (platformGl.LeftOut()) {
        qInstallMessageHandler(g_qtMessages);
    }
    platformGl.Restore();
    HelloWindow window;
    window.show();
    // Without a window manager nothing activates a new window; ask for it.
    window.activateWindow();
    return app.exec();
}
