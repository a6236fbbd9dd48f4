// The start-up gate against a configuration page served on 127.0.0.1.
#include <QCursor>
#include <QGuiApplication>
#include <QTest>
#include <QTimer>
#include <chrono>

#include "app/remote_config.h"
#include "app/settings.h"
#include "app_test_support.h"

namespace velmora::test {
namespace {

class GateTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        m_server.Http().Get("/web.html", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(m_mutex);
            res.set_content(m_page, "text/html");
        });
        m_server.Start();
    }

    void gate_data() {
        QTest::addColumn<QByteArray>("page");  // UTF-8, as the service writes it
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<bool>("runs");
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("message");

        const QString failed = QString::fromUtf8(kConnectionFailedMessage);
        QTest::newRow("runs with its home page")
            << QByteArray("主页地址[http://home.test/a]版本停止[2]") << true << true
            << QStringLiteral("http://home.test/a") << QString();
        QTest::newRow("markers inside HTML, any order")
            << QByteArray("<html><body><p>版本停止[2]</p>\r\n<div>主页地址[A]</div></body></html>")
            << true << true << QStringLiteral("A") << QString();
        QTest::newRow("first occurrence counts")
            << QByteArray("主页地址[A]版本停止[2]主页地址[B]版本停止[1]") << true << true
            << QStringLiteral("A") << QString();
        QTest::newRow("value cut at the first ]")
            << QByteArray("主页地址[http://a/b]c]版本停止[2]") << true << true
            << QStringLiteral("http://a/b") << QString();
        QTest::newRow("no home page marker still runs")
            << QByteArray("版本停止[2]") << true << true << QString() << QString();
        QTest::newRow("flag 1 stops with the page's message")
            << QByteArray("主页地址[A]版本停止[1]停止信息[本版本已停用]") << true << false
            << QStringLiteral("A") << QString::fromUtf8("本版本已停用");
        QTest::newRow("flag 02 stops")
            << QByteArray("主页地址[A]版本停止[02]停止信息[请升级]") << true << false
            << QStringLiteral("A") << QString::fromUtf8("请升级");
        QTest::newRow("flag with a trailing space stops")
            << QByteArray("主页地址[A]版本停止[2 ]停止信息[请升级]") << true << false
            << QStringLiteral("A") << QString::fromUtf8("请升级");
        QTest::newRow("no flag marker stops")
            << QByteArray("主页地址[A]停止信息[维护中]") << true << false << QStringLiteral("A")
            << QString::fromUtf8("维护中");
        QTest::newRow("flag stop without a message shows an empty box")
            << QByteArray("主页地址[A]版本停止[0]") << true << false << QStringLiteral("A")
            << QString();
        QTest::newRow("full-width bracket is not a marker")
            << QByteArray("主页地址[A]版本停止［2］停止信息[标记不符]") << true << false
            << QStringLiteral("A") << QString::fromUtf8("标记不符");
        QTest::newRow("empty page reads as a failed connection")
            << QByteArray() << true << false << QString() << failed;
        QTest::newRow("unreachable service")
            << QByteArray("主页地址[A]版本停止[2]") << false << false << QString() << failed;
        // A declared charset makes the request convert the page to GBK; the page is then decoded
        // from UTF-8 a second time and the markers are lost.
        QTest::newRow("page declaring utf-8 loses its markers")
            << QByteArray(
                   "<html><head><meta charset=\"utf-8\"></head>"
                   "主页地址[A]版本停止[2]停止信息[x]</html>")
            << true << false << QString() << QString();
    }

    void gate() {
        QFETCH(QByteArray, page);
        QFETCH(bool, reachable);
        QFETCH(bool, runs);
        QFETCH(QString, home);
        QFETCH(QString, message);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_page = page.toStdString();
        }
        // Port 1 on the loopback address refuses at once.
        const Settings settings =
            LoopbackTestSettings(reachable ? m_server.HostPort() : std::string("127.0.0.1:1"));
        RecordingDesktop desktop;
        std::string homePage = "stale";

        QCOMPARE(FetchRemoteConfiguration(settings, homePage, desktop), runs);
        QCOMPARE(QString::fromStdString(Utf8(homePage)), home);
        QVERIFY(desktop.endStatus.empty());
        if (runs) {
            QVERIFY(desktop.boxes.empty());
            QVERIFY(desktop.opened.empty());
            return;
        }
        QCOMPARE(desktop.boxes.size(), size_t(1));
        const RecordedBox& box = desktop.boxes.front();
        QCOMPARE(box.caption, QString::fromUtf8("信息："));
        QCOMPARE(box.text, message);
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(!box.hasOwner);
        // The official site opens only once the box has been closed.
        QCOMPARE(desktop.events, (std::vector<std::string>{"box", "open"}));
        QCOMPARE(desktop.opened.front(), settings.officialSite);
    }

    // The request runs beside the event loop: timers keep firing and the busy pointer shows.
    void eventsKeepRunningWhileFetching() {
        LocalServer slow;
        slow.Http().Get("/web.html", [](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            res.set_content("主页地址[A]版本停止[2]", "text/html");
        });
        slow.Start();
        int ticks = 0;
        bool busyShown = false;
        QTimer timer;
        timer.setInterval(20);
        connect(&timer, &QTimer::timeout, this, [&] {
            ++ticks;
            const QCursor* cursor = QGuiApplication::overrideCursor();
            busyShown = busyShown || (cursor != nullptr && cursor->shape() == Qt::BusyCursor);
        });
        timer.start();
        RecordingDesktop desktop;
        std::string homePage;
        QVERIFY(FetchRemoteConfiguration(LoopbackTestSettings(slow.HostPort()), homePage, desktop));
        timer.stop();
        QCOMPARE(homePage, std::string("A"));
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
        QVERIFY(busyShown);
        QVERIFY(QGuiApplication::overrideCursor() == nullptr);
    }

    void readsMarkersAsGbkBytes() {
        const ConfigPageValues values =
            ReadConfigPage(Gbk("x停止信息[稍后]y主页地址[http://h/?q=1]z版本停止[2]"));
        QCOMPARE(values.homePageAddress, std::string("http://h/?q=1"));
        QCOMPARE(values.stopFlag, std::string("2"));
        QCOMPARE(Utf8(values.stopMessage), std::string("稍后"));
        // The UTF-8 form of a marker is not the GBK form the page is read in.
        QCOMPARE(ReadConfigPage("主页地址[A]").homePageAddress, std::string());
    }

private:
    LocalServer m_server;
    std::mutex m_mutex;
    std::string m_page;
};

}  // namespace

int RunGateTests(int argc, char** argv) {
    GateTest test;
    return QTest::qExec(&test, argc, argv);
}

}  // namespace velmora::test

#include "gate_test.moc"
