// The program's logging: the core's messages reach the velmora.* categories, which stay silent
// until a logging rule switches them on.
#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QString>
#include <cerrno>
#include <string>
#include <vector>

#include "app/logging.h"
#include "history/history_file.h"
#include "text/log.h"

namespace velmora {
namespace {

// Puts a handler in place of Qt's own that stores messages instead of printing them, so that type,
// category and text can be compared. A core message starts in LogFailure or LogInfo, goes through
// the sink set by InstallCoreLogSink, has to pass the filter rules of its Qt category and ends in
// g_captured. Handler, rules and sink belong to the whole process, so the fixture sets them before
// a test and resets them after it.
struct Captured {
    QtMsgType type;
    std::string category;
    std::string text;
};
// Global because a Qt message handler is a plain function pointer and cannot carry the fixture
// along.
std::vector<Captured> g_captured;

void Capture(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    // The context may hold a null category, and a std::string must not be built from a null
    // pointer.
    g_captured.push_back(
        {type, context.category != nullptr ? context.category : "", text.toStdString()});
}

class LoggingTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_captured.clear();
        m_previous = qInstallMessageHandler(Capture);
        QLoggingCategory::setFilterRules(QString());
        InstallCoreLogSink();
    }
    void TearDown() override {
        SetLogSink(nullptr);
        SetHistoryFileOps(nullptr);
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(m_previous);
    }

private:
    QtMessageHandler m_previous = nullptr;
};

TEST_F(LoggingTest, NothingIsWrittenUnlessARuleSwitchesACategoryOn) {
    LogFailure(LogCategory::kHttp, "GET http://a/ failed");
    LogInfo(LogCategory::kEpisodes, "trace");
    // Logged straight to the Qt category, past the core's sink, so the silence is checked on both
    // ways in.
    qCWarning(lcGate, "gate");
    EXPECT_TRUE(g_captured.empty());
}

TEST_F(LoggingTest, EachCoreCategoryReachesItsNamedCategory) {
    QLoggingCategory::setFilterRules(QStringLiteral("velmora.*=true"));
    const struct {
        LogCategory category;
        const char* name;
    } cases[] = {{LogCategory::kGate, "velmora.gate"},
                 {LogCategory::kEpisodes, "velmora.episodes"},
                 {LogCategory::kHistory, "velmora.history"},
                 {LogCategory::kEngine, "velmora.engine"},
                 {LogCategory::kHttp, "velmora.http"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The count and the indexes below are per category, so the messages of the previous row
        // have to go.
        g_captured.clear();
        // GBK from the core arrives as the text it stands for.
        LogFailure(c.category, "\xb2\xe2\xca\xd4 failed");
        LogInfo(c.category, "done");
        // Must stop the test on a wrong count, since the lines below index both elements.
        ASSERT_EQ(g_captured.size(), 2u);
        EXPECT_EQ(g_captured[0].type, QtWarningMsg);
        EXPECT_EQ(g_captured[0].category, c.name);
        EXPECT_EQ(g_captured[0].text, "测试 failed");
        EXPECT_EQ(g_captured[1].type, QtInfoMsg);
        EXPECT_EQ(LogCategoryName(c.category), std::string(c.name));
    }
}

TEST_F(LoggingTest, OneRuleSwitchesOnOneCategoryOnly) {
    // The rule names a category and a level. Of the three messages the http info fails on its
    // level and the gate warning on its category, which leaves one.
    QLoggingCategory::setFilterRules(QStringLiteral("velmora.http.warning=true"));
    LogFailure(LogCategory::kHttp, "failed");
    LogInfo(LogCategory::kHttp, "trace");
    LogFailure(LogCategory::kGate, "gate");
    ASSERT_EQ(g_captured.size(), 1u);
    EXPECT_EQ(g_captured[0].text, "failed");
}

TEST_F(LoggingTest, AHistoryWriteThatFailsSaysWhy) {
    QLoggingCategory::setFilterRules(QStringLiteral("velmora.history=true"));
    InstallHistoryWriteLog();
    EXPECT_FALSE(WriteHistoryFile("/nonexistent-velmora-dir/cef_Anthology.pak", "a----b\r\n"));
    ASSERT_EQ(g_captured.size(), 1u);
    EXPECT_EQ(g_captured[0].category, "velmora.history");
    // The expected text stops after ".tmp." because the rest of the temporary name is not fixed
    // here.
    EXPECT_NE(g_captured[0].text.find("history not saved: cannot create "
                                      "/nonexistent-velmora-dir/cef_Anthology.pak.tmp."),
              std::string::npos)
        << g_captured[0].text;
    EXPECT_NE(g_captured[0].text.find("No such file or directory"), std::string::npos);
}

}  // namespace
}  // namespace velmora
