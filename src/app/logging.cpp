// The categories, the forwarder from the core's seam, and the history writes' failure log.
#include "app/logging.h"

#include <QString>
#include <cerrno>
#include <cstring>
#include <string>

#include "history/history_file.h"
#include "qtext/gbk_qstring.h"
#include "text/log.h"

namespace velmora {

// Critical as the least level enabled by default: the info and warning messages below stay silent
// until a rule enables them.
Q_LOGGING_CATEGORY(lcGate, LogCategoryName(LogCategory::kGate), QtCriticalMsg)
Q_LOGGING_CATEGORY(lcEpisodes, LogCategoryName(LogCategory::kEpisodes), QtCriticalMsg)
Q_LOGGING_CATEGORY(lcHistory, LogCategoryName(LogCategory::kHistory), QtCriticalMsg)
Q_LOGGING_CATEGORY(lcHttp, LogCategoryName(LogCategory::kHttp), QtCriticalMsg)
Q_LOGGING_CATEGORY(lcEngine, LogCategoryName(LogCategory::kEngine), QtCriticalMsg)

namespace {

const QLoggingCategory& CategoryOf(LogCategory category) {
    switch (category) {
        case LogCategory::kGate:
            return lcGate();
        case LogCategory::kEpisodes:
            return lcEpisodes();
        case LogCategory::kHistory:
            return lcHistory();
        case LogCategory::kEngine:
            return lcEngine();
        case LogCategory::kHttp:
            break;
    }
    return lcHttp();
}

void ForwardToCategory(LogCategory category, LogLevel level, std::string_view message) {
    const QLoggingCategory& target = CategoryOf(category);
    const QString text = FromGbk(message);
    if (level == LogLevel::kInfo) {
        qCInfo(target).noquote() << text;
    } else {
        qCWarning(target).noquote() << text;
    }
}

// The default operations with each failure reported once, with the system's reason.
class LoggedHistoryFileOps final : public HistoryFileOps {
public:
    int CreateNew(const std::string& path) override {
        const int fd = HistoryFileOps::CreateNew(path);
        if (fd < 0 && errno != EEXIST) {
            Report("cannot create", path);
        }
        return fd;
    }
    long Write(int fd, const char* data, std::size_t size) override {
        const long n = HistoryFileOps::Write(fd, data, size);
        if (n <= 0) {
            Report("cannot write", "the new history file");
        }
        return n;
    }
    bool Sync(int fd) override { return Check(HistoryFileOps::Sync(fd), "cannot sync", "it"); }
    bool Rename(const std::string& from, const std::string& to) override {
        return Check(HistoryFileOps::Rename(from, to), "cannot rename the new file to", to);
    }

private:
    static bool Check(bool ok, const char* what, const std::string& path) {
        if (!ok) {
            Report(what, path);
        }
        return ok;
    }
    static void Report(const char* what, const std::string& path) {
        qCWarning(lcHistory, "history not saved: %s %s: %s", what, path.c_str(),
                  std::strerror(errno));
    }
};

}  // namespace

void QuietUnlessLoggingAsked() {
    // The program's own rules rank below a QT_LOGGING_CONF file and QT_LOGGING_RULES: what a
    // user's rule switches on is on, Qt's own categories included, and nothing else.
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
    if (!qEnvironmentVariableIsSet("QT_LOGGING_RULES") &&
        !qEnvironmentVariableIsSet("QT_LOGGING_CONF")) {
        // The engine's processes run no code of the program before Qt's: the environment they
        // inherit is what keeps them quiet.
        qputenv("QT_LOGGING_RULES", "*=false");
    }
}

void InstallCoreLogSink() {
    SetLogSink(&ForwardToCategory);
}

void InstallHistoryWriteLog() {
    static LoggedHistoryFileOps ops;
    SetHistoryFileOps(&ops);
}

}  // namespace velmora
