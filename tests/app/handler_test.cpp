// The acting slots of the handler table, called the way the engine calls them, against episode
// pages served on 127.0.0.1.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QTest>
#include <chrono>

#include "app/handlers.h"
#include "app/shell_window.h"
#include "app_test_support.h"
#include "browser/engine_binding.h"
#include "windows/playlist_window.h"

namespace velmora::test {
namespace {

constexpr const char* kResolverPrefix = "http://127.0.0.1:9/?url=";

// A 1905-style video page listing `episodes` episodes under `host`.
std::string EpisodePage(const std::string& host, const std::string& title, int episodes) {
    std::string page = "<html><head><title>" + title + "</title></head><body>";
    page += "<p class=\"dramaSeries\">";
    for (int i = 1; i <= episodes; ++i) {
        page += "<li\"><a href=\"//" + host + "/play/ep" + std::to_string(i) + ".shtml\"><span>" +
                std::to_string(i) + "</span></a></li>\n";
    }
    page += "</p><div class=\"adCons\"></div></body></html>";
    return page;
}

ClientHandler* Handler() {
    return FakeEngine::Handler();
}

int32_t NewWindow(const std::string& target) {
    ElibWrapper browser{nullptr, 100};
    ElibWrapper frame{nullptr, 200};
    return Handler()->table->onBeforePopup(Handler(), &browser, &frame, target.c_str(), "", 3);
}

void StatusMessage(const std::string& text) {
    ElibWrapper browser{nullptr, 100};
    Handler()->table->onStatusMessage(Handler(), &browser, text.c_str());
}

void AddressChange(const std::string& address) {
    ElibWrapper browser{nullptr, 100};
    ElibWrapper frame{nullptr, 200};
    Handler()->table->onAddressChange(Handler(), &browser, &frame, address.c_str());
}

std::vector<std::string> LoadedAddresses() {
    std::vector<std::string> addresses;
    for (const std::string& line : FakeEngine::Calls("elibLoadURL 200 ")) {
        addresses.push_back(line.substr(std::string("elibLoadURL 200 ").size()));
    }
    return addresses;
}

QStringList Items(ShellWindow& window) {
    QStringList items;
    QListWidget* list = window.Playlist()->List();
    for (int i = 0; i < list->count(); ++i) {
        items << list->item(i)->text();
    }
    return items;
}

class HandlerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        const std::string host = m_sites.HostPort();
        auto serve = [this](const char* path, std::string page, int delayMs = 0) {
            m_sites.Http().Get(
                path, [page, delayMs](const httplib::Request&, httplib::Response& res) {
                    if (delayMs > 0) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
                    }
                    res.set_content(page, "text/html; charset=utf-8");
                });
        };
        m_sites.Start();
        const std::string h = m_sites.HostPort();
        serve("/play/show1.shtml", EpisodePage(h, "第一部_电影网", 2));
        serve("/play/show2.shtml", EpisodePage(h, "第二部", 3));
        serve("/play/slow.shtml", EpisodePage(h, "慢剧", 4), 800);
        serve("/play/none.shtml", "<html><head><title>空剧</title></head><body></body></html>");
        serve("/news/1.html", "<html><head><title>新闻</title></head></html>");
    }

    void newWindowRequest_data() {
        QTest::addColumn<QString>("pending");  // slot 8's last text
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("loaded");  // what the one view loads
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("pendingAfter");

        const QString show1 = Url("/play/show1.shtml");
        const QString show2 = Url("/play/show2.shtml");
        const QString news = Url("/news/1.html");
        const QString none = Url("/play/none.shtml");
        const QString prefix = QString::fromLatin1(kResolverPrefix);
        const QStringList two = {QString::fromUtf8("第1集"), QString::fromUtf8("第2集")};
        const QStringList three = {QString::fromUtf8("第1集"), QString::fromUtf8("第2集"),
                                   QString::fromUtf8("第3集")};

        QTest::newRow("ordinary page opens in the one view")
            << QString() << news << news << QString() << QStringList() << news;
        QTest::newRow("video page plays through the resolver")
            << QString() << show1 << prefix + show1 << QString::fromUtf8("第一部_电影网") << two
            << show1;
        QTest::newRow("last hovered video page wins over the target")
            << show2 << news << prefix + show2 << QString::fromUtf8("第二部") << three << show2;
        QTest::newRow("hovered ordinary page makes a video target ordinary")
            << news << show1 << show1 << QString() << QStringList() << news;
        QTest::newRow("empty list still plays and sets the title")
            << QString() << none << prefix + none << QString::fromUtf8("空剧") << QStringList()
            << none;
    }

    void newWindowRequest() {
        QFETCH(QString, pending);
        QFETCH(QString, target);
        QFETCH(QString, loaded);
        QFETCH(QString, title);
        QFETCH(QStringList, items);
        QFETCH(QString, pendingAfter);
        StartedShell started(Adjust());
        ShellWindow& window = started.Window();
        FakeEngine::ReportBrowser();
        if (!pending.isEmpty()) {
            StatusMessage(pending.toStdString());
        }
        FakeEngine::ClearLog();

        QCOMPARE(NewWindow(target.toStdString()), 1);
        QCOMPARE(window.State().pendingAddress, pendingAfter.toStdString());
        QTRY_COMPARE(window.PendingTasks(), 0);

        QCOMPARE(LoadedAddresses(), (std::vector<std::string>{loaded.toStdString()}));
        // Nothing but a navigation of the one view: no browser is ever created here.
        QVERIFY(FakeEngine::Calls("elibCreateBrowser").empty());
        QCOMPARE(QString::fromStdString(Utf8(window.ShowTitle())), title);
        QCOMPARE(window.TitleLabel()->text(), title);
        QCOMPARE(Items(window), items);
        QCOMPARE(window.State().episodeLines.size(), size_t(items.size()));
        for (size_t i = 0; i < window.State().episodeLines.size(); ++i) {
            // Item k stands for line k: the label, "----" and the episode page.
            // The 1905 builder writes its episode links as https.
            QCOMPARE(QString::fromStdString(Utf8(window.State().episodeLines[i])),
                     items[int(i)] + QStringLiteral("----https://") +
                         QString::fromStdString(m_sites.HostPort()) + QStringLiteral("/play/ep") +
                         QString::number(i + 1) + QStringLiteral(".shtml"));
        }
        // The playlist is not shown here; the address change does that.
        QVERIFY(window.Playlist()->isHidden());
    }

    void windowKeepsAnsweringWhileAListIsBuilt() {
        StartedShell started(Adjust());
        ShellWindow& window = started.Window();
        FakeEngine::ReportBrowser();
        const auto begin = std::chrono::steady_clock::now();
        QCOMPARE(NewWindow(Url("/play/slow.shtml").toStdString()), 1);
        // The slot returns at once; the busy pointer shows until the work is done.
        QVERIFY(std::chrono::steady_clock::now() - begin < std::chrono::milliseconds(500));
        QVERIFY(QGuiApplication::overrideCursor() != nullptr);
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
        QVERIFY(LoadedAddresses().empty());
        QTRY_COMPARE(window.PendingTasks(), 0);
        QVERIFY(QGuiApplication::overrideCursor() == nullptr);
        QCOMPARE(Items(window).size(), 4);
    }

    void supersededBuildIsDropped_data() {
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("loaded");
        QTest::addColumn<int>("items");
        QTest::newRow("newer video page")
            << Url("/play/show1.shtml")
            << QString::fromLatin1(kResolverPrefix) + Url("/play/show1.shtml") << 2;
        QTest::newRow("newer ordinary page") << Url("/news/1.html") << Url("/news/1.html") << 0;
    }

    void supersededBuildIsDropped() {
        QFETCH(QString, next);
        QFETCH(QString, loaded);
        QFETCH(int, items);
        StartedShell started(Adjust());
        ShellWindow& window = started.Window();
        FakeEngine::ReportBrowser();
        FakeEngine::ClearLog();

        NewWindow(Url("/play/slow.shtml").toStdString());
        // The user hovers and opens another link while the slow list is still being built.
        StatusMessage(next.toStdString());
        NewWindow(next.toStdString());
        QTRY_COMPARE(window.PendingTasks(), 0);
        // Let any late result arrive, then check it changed nothing.
        QTest::qWait(100);

        QCOMPARE(LoadedAddresses(), (std::vector<std::string>{loaded.toStdString()}));
        QCOMPARE(Items(window).size(), items);
        QCOMPARE(window.State().episodeLines.size(), size_t(items));
        QVERIFY(Utf8(window.ShowTitle()) != "慢剧");
    }

    void statusMessageSetsThePendingAddress() {
        StartedShell started(Adjust());
        StatusMessage("http://hover.test/a");
        QCOMPARE(started.Window().State().pendingAddress, std::string("http://hover.test/a"));
        StatusMessage("");
        QCOMPARE(started.Window().State().pendingAddress, std::string());
    }

    void addressChangeRecordsHistory() {
        StartedShell started(Adjust());
        ShellWindow& window = started.Window();
        const std::string file = window.HistoryFilePath();
        const std::string prefix = kResolverPrefix;
        const std::string a = Gbk("甲剧----http://a.test/1\r\n");
        const std::string b = Gbk("乙剧----http://b.test/2\r\n");

        window.SetShowTitle(Gbk("甲剧"));
        AddressChange(prefix + "http://a.test/1");
        QCOMPARE(window.HistoryText(), a);
        QCOMPARE(ReadFileBytes(file), a);

        window.SetShowTitle(Gbk("乙剧"));
        AddressChange(prefix + "http://b.test/2");
        QCOMPARE(window.HistoryText(), b + a);
        QCOMPARE(ReadFileBytes(file), b + a);

        // A title already recorded adds nothing, yet the file is written again.
        QVERIFY(QFile::remove(QString::fromStdString(file)));
        window.SetShowTitle(Gbk("甲剧"));
        AddressChange(prefix + "http://a.test/other");
        QCOMPARE(window.HistoryText(), b + a);
        QCOMPARE(ReadFileBytes(file), b + a);

        // A title inside a longer recorded title adds nothing either.
        window.SetShowTitle(Gbk("甲"));
        AddressChange(prefix + "http://a.test/3");
        QCOMPARE(window.HistoryText(), b + a);
    }

    void addressChangeWithEmptyTitle_data() {
        QTest::addColumn<QByteArray>("history");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("empty history gets a line")
            << QByteArray() << QByteArray("----http://p.test/\r\n");
        // An empty needle is found in any non-empty text.
        QTest::newRow("non-empty history stays")
            << QByteArray("t----http://x/\r\n") << QByteArray("t----http://x/\r\n");
    }

    void addressChangeWithEmptyTitle() {
        QFETCH(QByteArray, history);
        QFETCH(QByteArray, after);
        StartedShell started(Adjust());
        ShellWindow& window = started.Window();
        window.SetHistoryText(history.toStdString());
        window.SetShowTitle("");
        AddressChange(std::string(kResolverPrefix) + "http://p.test/");
        QCOMPARE(window.HistoryText(), after.toStdString());
        QCOMPARE(ReadFileBytes(window.HistoryFilePath()), after.toStdString());
    }

    void addressChangeShowsOrHides_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("shown");
        QTest::newRow("resolver address")
            << QString::fromLatin1(kResolverPrefix) + QStringLiteral("http://v/") << true;
        QTest::newRow("prefix inside the address")
            << QStringLiteral("http://other/?next=") + QString::fromLatin1(kResolverPrefix) << true;
        QTest::newRow("ordinary address") << QStringLiteral("http://home.test/") << false;
        QTest::newRow("prefix with other case")
            << QStringLiteral("HTTP://127.0.0.1:9/?url=http://v/") << false;
    }

    void addressChangeShowsOrHides() {
        QFETCH(QString, address);
        QFETCH(bool, shown);
        StartedShell started(Adjust());
        ShellWindow& window = started.Window();
        window.SetShowTitle(Gbk("某剧"));
        window.TitleLabel()->setVisible(!shown);
        window.Playlist()->setVisible(!shown);

        AddressChange(address.toStdString());

        QCOMPARE(!window.TitleLabel()->isHidden(), shown);
        QCOMPARE(!window.Playlist()->isHidden(), shown);
        // Only a resolver address touches the history and its file.
        QCOMPARE(QFile::exists(QString::fromStdString(window.HistoryFilePath())), shown);
        QCOMPARE(window.HistoryText().empty(), !shown);
    }

    void flashSwitches_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("switches");
        QTest::newRow("no version")
            << QString() << QStringLiteral("/opt/flash.so") << QStringList();
        QTest::newRow("version without path")
            << QStringLiteral("32.0.0.465") << QString()
            << QStringList{QStringLiteral("ppapi-flash-version=32.0.0.465"),
                           QStringLiteral("ppapi-flash-path=")};
        QTest::newRow("version and path")
            << QStringLiteral("32.0.0.465") << QStringLiteral("/opt/flash.so")
            << QStringList{QStringLiteral("ppapi-flash-version=32.0.0.465"),
                           QStringLiteral("ppapi-flash-path=/opt/flash.so")};
    }

    void flashSwitches() {
        QFETCH(QString, version);
        QFETCH(QString, path);
        QFETCH(QStringList, switches);
        StartedShell started(Adjust());
        if (!version.isEmpty()) {
            started.RegistryValues().Set(kFlashRegistryKey, "Version", version.toStdString());
        }
        if (!path.isEmpty()) {
            started.RegistryValues().Set(kFlashRegistryKey, "PlayerPath", path.toStdString());
        }
        FakeEngine::ClearLog();
        ElibWrapper commandLine{nullptr, 300};
        Handler()->table->onBeforeCommandLine(Handler(), &commandLine);

        QStringList appended;
        for (const std::string& line : FakeEngine::Calls("elibAddCmdAppendSwitchWithValue 300 ")) {
            appended << QString::fromStdString(
                line.substr(std::string("elibAddCmdAppendSwitchWithValue 300 ").size()));
        }
        QCOMPARE(appended, switches);
    }

    void copyKeepsTheSavedRectangle() {
        StartedShell started(Adjust());
        ClientHandler* handler = Handler();
        handler->saved[0] = 1;
        handler->saved[1] = 2;
        handler->saved[2] = 3;
        handler->saved[3] = 4;
        ClientHandler* copy = handler->table->copy(handler);
        QVERIFY(copy != handler);
        QCOMPARE(copy->table, handler->table);
        QCOMPARE(std::vector<int32_t>(copy->saved, copy->saved + 4),
                 (std::vector<int32_t>{1, 2, 3, 4}));
        handler->table->destroy(copy);
        // The process-wide object itself is never destroyed by the slot.
        handler->table->destroy(handler);
        QCOMPARE(handler->saved[2], 3);
    }

private:
    QString Url(const std::string& path) const {
        return QString::fromStdString("http://" + m_sites.HostPort() + path);
    }

    std::function<void(ShellOptions&)> Adjust() {
        return [this](ShellOptions& options) {
            options.settings.sites.m1905Domain = m_sites.HostPort();
            options.settings.sites.m1905Vip = m_sites.HostPort();
        };
    }

    LocalServer m_sites;
};

}  // namespace

int RunHandlerTests(int argc, char** argv) {
    HandlerTest test;
    return QTest::qExec(&test, argc, argv);
}

}  // namespace velmora::test

#include "handler_test.moc"
