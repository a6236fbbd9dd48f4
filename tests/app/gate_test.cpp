// The start-up gate against a configuration page served on 127.0.0.1.
#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>

#include "app/connecting_window.h"
#include "app/remote_config.h"
#include "app/settings.h"
#include "app_test_support.h"
#include "http/raw_server.h"

namespace velmora::test {
namespace {

// A configuration service that accepts the connection, reads the request and never answers until
// the test lets it go.
class StalledService : public ConfigService {
public:
    StalledService() { Stall(); }
};

// Watches the connecting window: when it first showed (ms after Start) and what it looked like.
class ConnectingWatch : public QObject {
public:
    ConnectingWatch() {
        qApp->installEventFilter(this);
        m_clock.start();
    }
    ~ConnectingWatch() override { qApp->removeEventFilter(this); }

    qint64 shownAfterMs = -1;
    QString title;
    QString text;
    bool hasCloseButton = false;
    bool frameless = false;

    static QWidget* Find() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QString::fromUtf8("连接窗口") && widget->isVisible()) {
                return widget;
            }
        }
        return nullptr;
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Show && shownAfterMs < 0 &&
            object->objectName() == QString::fromUtf8("连接窗口")) {
            auto* window = static_cast<QWidget*>(object);
            shownAfterMs = m_clock.elapsed();
            title = window->windowTitle();
            for (QLabel* label : window->findChildren<QLabel*>()) {
                text += label->text();
            }
            hasCloseButton =
                window->findChild<QAbstractButton*>(QString::fromUtf8("图形按钮_关闭")) != nullptr;
            frameless = window->windowFlags().testFlag(Qt::FramelessWindowHint);
        }
        return false;
    }

private:
    QElapsedTimer m_clock;
};

// Records whether the connecting window was still on screen when the gate's box came.
class BoxAfterWindowDesktop : public RecordingDesktop {
public:
    void RunMessageBox(QMessageBox& box) override {
        connectingVisibleAtBox = ConnectingWatch::Find() != nullptr;
        RecordingDesktop::RunMessageBox(box);
    }
    bool connectingVisibleAtBox = true;
};

class GateTest : public QObject {
    Q_OBJECT

private Q_SLOTS:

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
        m_service.SetPage(page.toStdString());
        // Port 1 on the loopback address refuses at once.
        const Settings settings =
            LoopbackTestSettings(reachable ? m_service.HostPort() : std::string("127.0.0.1:1"));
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
        ConfigService slow("主页地址[A]版本停止[2]", std::chrono::milliseconds(600));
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

    // A service that never answers: the connecting window within a second, then at the request's
    // time-out the failure box, once the window has gone.
    void silentServiceShowsConnectingThenFails() {
        StalledService service;
        BoxAfterWindowDesktop desktop;
        const Settings settings = LoopbackTestSettings(service.HostPort());
        ConnectingWatch watch;
        std::string homePage = "stale";
        QElapsedTimer clock;
        clock.start();

        ConfigPageRequest request(settings.ConfigPageAddress());
        QCOMPARE(PassGate(request, settings, homePage, desktop), GateOutcome::Stopped);

        QVERIFY2(watch.shownAfterMs >= 0 && watch.shownAfterMs < 1000,
                 qPrintable(QString::number(watch.shownAfterMs)));
        QCOMPARE(watch.title, QString::fromUtf8("Velmora 正在连接"));
        QCOMPARE(watch.text.contains(QString::fromUtf8("正在连接服务…")), true);
        QVERIFY(watch.hasCloseButton);
        QVERIFY(watch.frameless);
        // The request gives up after its 30 s without an answer, not before.
        QVERIFY2(clock.elapsed() >= 29000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!desktop.connectingVisibleAtBox);
        QCOMPARE(desktop.boxes.size(), size_t(1));
        QCOMPARE(desktop.boxes.front().text, QString::fromUtf8(kConnectionFailedMessage));
        QCOMPARE(desktop.events, (std::vector<std::string>{"box", "open"}));
        QCOMPARE(homePage, std::string());
        QVERIFY(ConnectingWatch::Find() == nullptr);
        QVERIFY(QGuiApplication::overrideCursor() == nullptr);
    }

    void hostileServiceEndsInTheFailureBox_data() {
        QTest::addColumn<QByteArray>("head");  // up to the end of the header block
        QTest::addColumn<int>("trickleMs");    // then one byte this often, or 0
        QTest::addColumn<bool>("endless");     // then bytes without end
        QTest::addColumn<bool>("close");       // then the end of the connection
        // Each page begins with markers that would let the program run, were it taken whole.
        const QByteArray markers("主页地址[A]版本停止[2]");
        const QByteArray length = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + markers;
        QTest::newRow("trickling body") << length << 100 << false << false;
        QTest::newRow("body cut short") << length << 0 << false << true;
        QTest::newRow("endless body")
            << QByteArray("HTTP/1.0 200 OK\r\n\r\n" + markers) << 0 << true << false;
        QTest::newRow("chunk cut off")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
                          QByteArray::number(markers.size() + 10, 16) + "\r\n" + markers)
            << 0 << false << true;
    }

    // Whatever the service does, the gate ends within the request's deadline with the
    // connection-failure box, and part of a page never lets the program run.
    void hostileServiceEndsInTheFailureBox() {
        QFETCH(QByteArray, head);
        QFETCH(int, trickleMs);
        QFETCH(bool, endless);
        QFETCH(bool, close);
        velmora::testing::RawServer service([&](const velmora::testing::RawRequest&) {
            velmora::testing::RawReply reply;
            reply.bytes = head.toStdString();
            reply.trickle = std::chrono::milliseconds(trickleMs);
            reply.endless = endless;
            reply.close = close;
            return reply;
        });
        const Settings settings =
            LoopbackTestSettings("127.0.0.1:" + std::to_string(service.Port()));
        RecordingDesktop desktop;
        std::string homePage = "stale";
        ConfigPageLimits limits;
        limits.deadlineMs = 1500;
        QElapsedTimer clock;
        clock.start();

        ConfigPageRequest request(settings.ConfigPageAddress(), limits);
        QCOMPARE(PassGate(request, settings, homePage, desktop), GateOutcome::Stopped);

        QVERIFY2(clock.elapsed() < 1500 + 500, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(desktop.boxes.size(), size_t(1));
        QCOMPARE(desktop.boxes.front().text, QString::fromUtf8(kConnectionFailedMessage));
        QCOMPARE(homePage, std::string());
    }

    void closingTheConnectingWindowEndsTheWait_data() {
        QTest::addColumn<bool>("byButton");
        QTest::newRow("its close button") << true;
        QTest::newRow("the window manager") << false;
    }

    // Closing the window while the service stalls ends the gate at once, with nothing shown or
    // opened; the request is left behind.
    void closingTheConnectingWindowEndsTheWait() {
        QFETCH(bool, byButton);
        StalledService service;
        RecordingDesktop desktop;
        const Settings settings = LoopbackTestSettings(service.HostPort());
        std::string homePage = "stale";
        bool closed = false;
        QTimer closer;
        closer.setInterval(50);
        connect(&closer, &QTimer::timeout, this, [&] {
            QWidget* window = ConnectingWatch::Find();
            if (window == nullptr || closed || service.Requests() == 0) {
                return;
            }
            closed = true;
            if (byButton) {
                QTest::mouseClick(
                    window->findChild<QAbstractButton*>(QString::fromUtf8("图形按钮_关闭")),
                    Qt::LeftButton);
            } else {
                // What a window manager's close does: a close event on the window.
                window->close();
            }
        });
        closer.start();
        QElapsedTimer clock;
        clock.start();

        ConfigPageRequest request(settings.ConfigPageAddress());
        const GateOutcome outcome = PassGate(request, settings, homePage, desktop);
        closer.stop();

        QCOMPARE(outcome, GateOutcome::ClosedByUser);
        QVERIFY(closed);
        QVERIFY(!request.Finished());
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(desktop.boxes.empty());
        QVERIFY(desktop.opened.empty());
        QCOMPARE(homePage, std::string("stale"));
        QVERIFY(ConnectingWatch::Find() == nullptr);
        QVERIFY(QGuiApplication::overrideCursor() == nullptr);
    }

    // The program shows the window right after making its application, before the gate runs.
    void connectingWindowShownWhileTheProgramStarts() {
        StalledService service;
        const Settings settings = LoopbackTestSettings(service.HostPort());
        ConfigPageRequest request(settings.ConfigPageAddress());
        request.ShowConnectingWindow();
        // On screen and painted when the call returns, before any event loop runs.
        QVERIFY(ConnectingWatch::Find() != nullptr);
        QVERIFY(request.Window() != nullptr && request.Window()->Painted());

        // Closed while the program was still busy starting: the gate does not wait.
        request.Window()->close();
        RecordingDesktop desktop;
        std::string homePage = "stale";
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(PassGate(request, settings, homePage, desktop), GateOutcome::ClosedByUser);
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(ConnectingWatch::Find() == nullptr);
        QVERIFY(desktop.boxes.empty());
    }

    void earlyConnectingWindowGoesWhenThePageArrives() {
        ConfigService slow("主页地址[A]版本停止[2]", std::chrono::milliseconds(400));
        const Settings settings = LoopbackTestSettings(slow.HostPort());
        ConfigPageRequest request(settings.ConfigPageAddress());
        request.ShowConnectingWindow();
        QVERIFY(ConnectingWatch::Find() != nullptr);
        RecordingDesktop desktop;
        std::string homePage;
        QCOMPARE(PassGate(request, settings, homePage, desktop), GateOutcome::Runs);
        QCOMPARE(homePage, std::string("A"));
        QVERIFY(ConnectingWatch::Find() == nullptr);
        QVERIFY(request.Window() == nullptr);
    }

    // A page that has arrived before the gate looks at it shows no connecting window at all.
    void answeredRequestShowsNoConnectingWindow() {
        m_service.SetPage("主页地址[http://home.test/]版本停止[2]");
        const Settings settings = LoopbackTestSettings(m_service.HostPort());
        ConfigPageRequest request(settings.ConfigPageAddress());
        QTRY_VERIFY_WITH_TIMEOUT(request.Finished(), 10000);
        ConnectingWatch watch;
        RecordingDesktop desktop;
        std::string homePage;
        QCOMPARE(PassGate(request, settings, homePage, desktop), GateOutcome::Runs);
        QCOMPARE(homePage, std::string("http://home.test/"));
        QCOMPARE(watch.shownAfterMs, qint64(-1));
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
    ConfigService m_service;
};

}  // namespace
}  // namespace velmora::test

VELMORA_APP_TEST_MAIN(velmora::test::GateTest)

#include "gate_test.moc"
