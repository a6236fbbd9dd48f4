// The acting slots of the handler table, called the way the engine calls them, against episode
// pages served on 127.0.0.1.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include "app/desktop.h"
#include "app/handlers.h"
#include "app/notice_overlay.h"
#include "app/play_on_notice.h"
#include "app/shell_window.h"
#include "app_test_support.h"
#include "browser/engine_binding.h"
#include "episodes/fetcher.h"
#include "windows/history_window.h"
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

// The real network, except that requests whose address holds a held text wait until the test
// releases that text: answers then arrive in the order the test chooses.
class GateFetcher final : public Fetcher {
public:
    ~GateFetcher() override { ReleaseAll(); }

    void Hold(const std::string& part) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held.push_back(part);
    }
    void Release(const std::string& part) {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::erase(m_held, part);
        m_changed.notify_all();
    }
    void ReleaseAll() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held.clear();
        m_changed.notify_all();
    }
    // Requests for addresses holding `part` fail (the empty answer) until allowed again.
    void Refuse(const std::string& part) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_refused.push_back(part);
    }
    void Allow(const std::string& part) {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::erase(m_refused, part);
    }
    std::string GetBytes(const std::string& url) override {
        return Wait(url) ? NetworkFetcher().GetBytes(url) : std::string();
    }
    std::string WebGet(const std::string& url) override {
        return Wait(url) ? NetworkFetcher().WebGet(url) : std::string();
    }
    std::string InetGet(const std::string& url, int method) override {
        return Wait(url) ? NetworkFetcher().InetGet(url, method) : std::string();
    }

private:
    // False when the request is refused.
    bool Wait(const std::string& url) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] {
            for (const std::string& part : m_held) {
                if (url.find(part) != std::string::npos) {
                    return false;
                }
            }
            return true;
        });
        for (const std::string& part : m_refused) {
            if (url.find(part) != std::string::npos) {
                return false;
            }
        }
        return true;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_held;
    std::vector<std::string> m_refused;
};

// A 127.0.0.1 port on which nothing listens.
int ClosedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

ClientHandler* Handler() {
    return FakeEngine::Handler();
}

// Notices, from a thread of its own, anything opening a FIFO for reading: a writer end then opens
// without waiting. It closes that end at once, so the reader sees the end of the data instead of
// waiting for ever, and the test can fail instead of hanging.
class FifoWatch {
public:
    explicit FifoWatch(std::string path) : m_path(std::move(path)) {
        m_thread = std::thread([this] {
            while (!m_stop.load()) {
                const int fd = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    m_opened.store(true);
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    ~FifoWatch() {
        m_stop.store(true);
        m_thread.join();
    }
    bool Opened() const { return m_opened.load(); }

private:
    std::string m_path;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_opened{false};
    std::thread m_thread;
};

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

void MediaEnded(const std::string& frameAddress) {
    ElibWrapper browser{nullptr, 100};
    ElibWrapper frame{nullptr, 200};
    Handler()->table->onMediaEnded(Handler(), &browser, &frame, frameAddress.c_str());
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
                path, [this, path, page, delayMs](const httplib::Request&, httplib::Response& res) {
                    {
                        std::lock_guard<std::mutex> lock(m_servedMutex);
                        ++m_served[path];
                    }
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
        serve("/ep/1.html", "<html><head><title>第一集标题</title></head></html>");
        serve("/ep/2.html", "<html><head><title>第二集标题</title></head></html>");
        m_deadPort = ClosedPort();

        // A title that, taken as rich text, makes the label read a FIFO (which blocks).
        QVERIFY(m_fifoDir.isValid());
        m_fifo = m_fifoDir.path().toStdString() + "/fifo";
        QCOMPARE(::mkfifo(m_fifo.c_str(), 0600), 0);
        m_hostileTitle = "<img src=\"" + m_fifo + "\"><b>x</b>";
        serve("/play/hostile.shtml", EpisodePage(h, m_hostileTitle, 2));
    }

    // A caption from outside, a page's title or a stored one, shows as the characters it has.
    void titleFromOutsideIsPlainText_data() {
        QTest::addColumn<QString>("way");
        QTest::newRow("the show page's title") << QStringLiteral("fetched");
        QTest::newRow("a replayed history entry") << QStringLiteral("replayed");
    }

    void titleFromOutsideIsPlainText() {
        QFETCH(QString, way);
        StartedShell started(Adjust());
        ShellWindow& window = started.Window();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        FakeEngine::ReportBrowser();
        FifoWatch watch(m_fifo);
        if (way == QStringLiteral("fetched")) {
            QCOMPARE(NewWindow(Url("/play/hostile.shtml").toStdString()), 1);
        } else {
            const std::string line =
                m_hostileTitle + "----" + Url("/play/hostile.shtml").toStdString() + "\r\n";
            WriteFileBytes(window.HistoryFilePath(), line);
            window.SetHistoryText(line);
            window.History()->FillHistoryList();
            window.History()->ReplayItem(1);
        }
        QTRY_COMPARE(window.PendingTasks(), 0);
        QLabel* label = window.TitleLabel();
        label->show();
        // Laying out and painting are where rich text would fetch its images.
        label->adjustSize();
        label->grab();
        QCoreApplication::processEvents();
        QCOMPARE(label->text(), QString::fromStdString(m_hostileTitle));
        QVERIFY2(!watch.Opened(), "the label opened the file a title names");
        QCOMPARE(label->textFormat(), Qt::PlainText);
    }

    // A history far longer than the hidden field holds: the field gets the same characters it
    // would from the whole text, and the working copy keeps every byte.
    void longHistoryFillsTheFieldAsTheWholeWould() {
        StartedShell started(Adjust());
        ShellWindow& window = started.Window();
        auto* field = window.findChild<QLineEdit*>(QString::fromUtf8("编辑框2"));
        QVERIFY(field != nullptr);
        for (const char* line : {"剧a----http://x/\r\n", "剧----http://x/\r\n"}) {
            std::string history;
            while (history.size() < 4 * static_cast<std::size_t>(field->maxLength())) {
                history += Gbk(line);
            }
            window.SetHistoryText(history);
            QCOMPARE(window.HistoryText(), history);
            const QString whole = QString::fromStdString(Utf8(history));
            QCOMPARE(field->text(), whole.left(field->maxLength()));
        }
    }

    // The service's message to the user goes through the real desktop's message box.
    void messageBoxTextIsPlainText() {
        FifoWatch watch(m_fifo);
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Velmora"),
                        QString::fromStdString(m_hostileTitle), QMessageBox::Ok, nullptr);
        Qt::TextFormat shownAs = Qt::AutoText;
        QTimer::singleShot(0, &box, [&box, &shownAs] {
            shownAs = box.textFormat();
            box.grab();
            box.done(0);
        });
        SystemDesktop().RunMessageBox(box);
        QVERIFY2(!watch.Opened(), "the message box opened the file its text names");
        QCOMPARE(shownAs, Qt::PlainText);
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
        QCOMPARE(window.Session().EpisodeLines().size(), size_t(items.size()));
        for (size_t i = 0; i < window.Session().EpisodeLines().size(); ++i) {
            // Item k stands for line k: the label, "----" and the episode page.
            // The 1905 builder writes its episode links as https.
            QCOMPARE(QString::fromStdString(Utf8(window.Session().EpisodeLines()[i])),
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
        QCOMPARE(window.Session().EpisodeLines().size(), size_t(items));
        QVERIFY(Utf8(window.ShowTitle()) != "慢剧");
    }

    // The busy state while a show's list is fetched, and what a failed build tells the user.
    void showClickFeedback_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("notice");
        QTest::newRow("list built")
            << QStringLiteral("/play/show1.shtml") << QString::fromUtf8("第一部_电影网") << false;
        QTest::newRow("empty list")
            << QStringLiteral("/play/none.shtml") << QString::fromUtf8("空剧") << true;
        QTest::newRow("site down") << QStringLiteral("dead") << QString() << true;
    }

    void showClickFeedback() {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QFETCH(bool, notice);
        GateFetcher gate;
        StartedShell started(Adjust(&gate));
        const auto release = qScopeGuard([&] { gate.ReleaseAll(); });
        ShellWindow& window = started.Window();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        FakeEngine::ReportBrowser();
        FakeEngine::ClearLog();
        const std::string page = path == QStringLiteral("dead")
                                     ? DeadUrl("/play/gone.shtml")
                                     : Url(path.toStdString()).toStdString();
        gate.Hold(page);

        NewWindow(page);
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
        QVERIFY(!window.TitleLabel()->isHidden());
        QCOMPARE(window.TitleLabel()->text(), QString::fromUtf8("正在获取剧集列表…"));
        QCOMPARE(window.windowTitle(), QString::fromUtf8("正在获取剧集列表… - Velmora"));
        // The busy caption is not the show's title: nothing could record it.
        QVERIFY(window.ShowTitle().empty());

        gate.Release(page);
        QTRY_VERIFY(!window.WorkPending());
        QVERIFY(QGuiApplication::overrideCursor() == nullptr);
        QCOMPARE(window.windowTitle(), QStringLiteral("Velmora"));
        QCOMPARE(window.TitleLabel()->text(), title);
        // The page plays whatever became of the list.
        QCOMPARE(LoadedAddresses(), (std::vector<std::string>{kResolverPrefix + page}));
        QCOMPARE(window.Notice() != nullptr && window.Notice()->isVisible(), notice);
        if (notice) {
            QWidget* shown = window.findChild<QWidget*>(QString::fromUtf8("提示"));
            QCOMPARE(shown, static_cast<QWidget*>(window.Notice()));
            // Inside the main window, placed by the program on every desktop, over the page.
            QVERIFY(!shown->isWindow());
            QCOMPARE(shown->parentWidget(), window.Surface());
            QVERIFY(shown->testAttribute(Qt::WA_TransparentForMouseEvents));
            QCOMPARE(shown->findChild<QLabel*>()->text(),
                     QString::fromUtf8("未能获取剧集列表，刷新可重试"));
            // Near the bottom centre of the main window, then gone by itself.
            const QRect main = window.Surface()->rect();
            QVERIFY(qAbs(shown->geometry().center().x() - main.center().x()) <= 1);
            QVERIFY(shown->geometry().bottom() <= main.bottom());
            QVERIFY(shown->geometry().top() > main.center().y());
            QTRY_VERIFY_WITH_TIMEOUT(!shown->isVisible(), 8000);
        }
    }

    // A show whose list could not be built gets it on a refresh, by the button or F5; the
    // reload's own arrival does not drop the build. Where the list is there, a refresh builds
    // nothing.
    void refreshRebuildsAFailedList_data() {
        QTest::addColumn<QString>("move");
        QTest::newRow("refresh button") << QStringLiteral("refresh");
        QTest::newRow("F5") << QStringLiteral("F5");
    }

    void refreshRebuildsAFailedList() {
        QFETCH(QString, move);
        GateFetcher gate;
        StartedShell started(Adjust(&gate));
        const auto release = qScopeGuard([&] { gate.ReleaseAll(); });
        ShellWindow& window = started.Window();
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        FakeEngine::ReportBrowser();
        const std::string show1 = Url("/play/show1.shtml").toStdString();
        const auto refresh = [&] {
            if (move == QStringLiteral("F5")) {
                QTest::keyClick(&window, Qt::Key_F5);
            } else {
                QTest::mouseClick(started.Control("图形按钮_刷新"), Qt::LeftButton);
            }
        };
        gate.Refuse("/play/show1.shtml");
        NewWindow(show1);
        QTRY_VERIFY(!window.WorkPending());
        AddressChange(kResolverPrefix + show1);
        QVERIFY(Items(window).isEmpty());
        QVERIFY(window.Notice() != nullptr && window.Notice()->isVisible());
        const int served = Served("/play/show1.shtml");

        gate.Allow("/play/show1.shtml");
        gate.Hold("/play/show1.shtml");
        refresh();
        QVERIFY(window.WorkPending());
        AddressChange(kResolverPrefix + show1);
        QVERIFY(window.WorkPending());
        gate.Release("/play/show1.shtml");
        QTRY_VERIFY(!Items(window).isEmpty());
        QVERIFY(!window.WorkPending());
        QVERIFY(QGuiApplication::overrideCursor() == nullptr);
        QCOMPARE(window.windowTitle(), QStringLiteral("Velmora"));
        QCOMPARE(Served("/play/show1.shtml"), served + 1);

        refresh();
        QVERIFY(!window.WorkPending());
        QTest::qWait(30);
        QCOMPARE(Served("/play/show1.shtml"), served + 1);
    }

    // A build that ends after the user has gone elsewhere changes nothing on screen.
    void leftBuildChangesNothing_data() {
        QTest::addColumn<QString>("move");
        QTest::addColumn<QStringList>("loaded");  // "@show2" stands for show 2's resolver page
        QTest::addColumn<QString>("title");       // the caption at the end
        for (const char* move : {"home", "back", "refresh", "F5", "Alt+Left"}) {
            QTest::newRow(move) << QString::fromLatin1(move) << QStringList() << QString();
        }
        QTest::newRow("ordinary link")
            << QStringLiteral("link") << QStringList{QStringLiteral("@news")} << QString();
        QTest::newRow("address change") << QStringLiteral("address") << QStringList() << QString();
        QTest::newRow("another show")
            << QStringLiteral("show2") << QStringList{QStringLiteral("@show2")}
            << QString::fromUtf8("第二部");
        QTest::newRow("history replay")
            << QStringLiteral("replay") << QStringList{QStringLiteral("@replay")}
            << QString::fromUtf8("旧剧");
    }

    void leftBuildChangesNothing() {
        QFETCH(QString, move);
        QFETCH(QStringList, loaded);
        QFETCH(QString, title);
        GateFetcher gate;
        StartedShell started(Adjust(&gate));
        const auto release = qScopeGuard([&] { gate.ReleaseAll(); });
        ShellWindow& window = started.Window();
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        FakeEngine::ReportBrowser();
        const std::string replayPage = "http://example.org/old";
        WriteFileBytes(window.HistoryFilePath(), Gbk("旧剧----") + replayPage + "\r\n");
        window.SetHistoryText(Gbk("旧剧----") + replayPage + "\r\n");
        window.History()->FillHistoryList();
        FakeEngine::ClearLog();
        const std::string show1 = Url("/play/show1.shtml").toStdString();
        gate.Hold("/play/show1.shtml");

        NewWindow(show1);
        QVERIFY(window.WorkPending());
        if (move == QStringLiteral("home")) {
            QTest::mouseClick(started.Control("图形按钮_主页"), Qt::LeftButton);
        } else if (move == QStringLiteral("back")) {
            QTest::mouseClick(started.Control("图形按钮_返回"), Qt::LeftButton);
        } else if (move == QStringLiteral("refresh")) {
            QTest::mouseClick(started.Control("图形按钮_刷新"), Qt::LeftButton);
        } else if (move == QStringLiteral("F5")) {
            QTest::keyClick(&window, Qt::Key_F5);
        } else if (move == QStringLiteral("Alt+Left")) {
            QTest::keyClick(&window, Qt::Key_Left, Qt::AltModifier);
        } else if (move == QStringLiteral("link")) {
            StatusMessage(Url("/news/1.html").toStdString());
            NewWindow(Url("/news/1.html").toStdString());
        } else if (move == QStringLiteral("address")) {
            AddressChange(Url("/news/1.html").toStdString());
        } else if (move == QStringLiteral("show2")) {
            StatusMessage(Url("/play/show2.shtml").toStdString());
            NewWindow(Url("/play/show2.shtml").toStdString());
        } else if (move == QStringLiteral("replay")) {
            window.History()->ReplayItem(1);
        }
        if (move != QStringLiteral("show2")) {
            // Left at once: no busy pointer, caption or window title stays behind.
            QVERIFY(!window.WorkPending());
            QVERIFY(QGuiApplication::overrideCursor() == nullptr);
            QCOMPARE(window.windowTitle(), QStringLiteral("Velmora"));
            QVERIFY(window.TitleLabel()->text() != QString::fromUtf8("正在获取剧集列表…"));
        }

        gate.Release("/play/show1.shtml");
        QTRY_COMPARE(window.PendingTasks(), 0);
        QTest::qWait(50);

        std::vector<std::string> expected;
        for (const QString& entry : loaded) {
            if (entry == QStringLiteral("@show2")) {
                expected.push_back(kResolverPrefix + Url("/play/show2.shtml").toStdString());
            } else if (entry == QStringLiteral("@news")) {
                expected.push_back(Url("/news/1.html").toStdString());
            } else if (entry == QStringLiteral("@replay")) {
                expected.push_back(kResolverPrefix + replayPage);
            }
        }
        std::vector<std::string> addresses = LoadedAddresses();
        std::erase(addresses, std::string(StartedShell::kHomePage));
        QCOMPARE(addresses, expected);
        QCOMPARE(QString::fromStdString(Utf8(window.ShowTitle())), title);
        QCOMPARE(Items(window).size(), move == QStringLiteral("show2") ? 3 : 0);
        QVERIFY(window.Notice() == nullptr || !window.Notice()->isVisible());
        QVERIFY(QGuiApplication::overrideCursor() == nullptr);
    }

    // An episode picked in the playlist enters the history under its own title, also when its
    // title page is slow; the caption never names the previous episode while this one plays.
    void pickedEpisodeKeepsItsOwnTitle_data() {
        QTest::addColumn<QString>("episode");
        QTest::addColumn<QString>("title");
        QTest::newRow("title page answers")
            << QStringLiteral("/ep/2.html") << QString::fromUtf8("第二集标题");
        QTest::newRow("title page missing") << QStringLiteral("/ep/missing.html") << QString();
    }

    void pickedEpisodeKeepsItsOwnTitle() {
        QFETCH(QString, episode);
        QFETCH(QString, title);
        GateFetcher gate;
        StartedShell started(Adjust(&gate));
        const auto release = qScopeGuard([&] { gate.ReleaseAll(); });
        ShellWindow& window = started.Window();
        FakeEngine::ReportBrowser();
        const std::string first = Url("/ep/1.html").toStdString();
        const std::string second = Url(episode.toStdString()).toStdString();
        window.Session().SetEpisodeLines({Gbk("第1集----") + first, Gbk("第2集----") + second});
        // Episode 1 plays and is recorded.
        window.Playlist()->PickItem(1);
        QTRY_COMPARE(LoadedAddresses(), (std::vector<std::string>{kResolverPrefix + first}));
        AddressChange(kResolverPrefix + first);
        QTRY_COMPARE(Utf8(window.ShowTitle()), std::string("第一集标题"));
        FakeEngine::ClearLog();

        gate.Hold(second);
        window.Playlist()->PickItem(2);
        // The episode plays at once; the caption says its title is on its way, and the previous
        // episode's name is neither shown nor recorded for it.
        QCOMPARE(LoadedAddresses(), (std::vector<std::string>{kResolverPrefix + second}));
        QCOMPARE(window.TitleLabel()->text(), QString::fromUtf8("正在获取本集标题…"));
        QCOMPARE(window.windowTitle(), QString::fromUtf8("正在获取本集标题… - Velmora"));
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
        AddressChange(kResolverPrefix + second);
        const std::string before = Gbk("第一集标题----") + first + "\r\n";
        QCOMPARE(ReadFileBytes(window.HistoryFilePath()), before);

        gate.Release(second);
        QTRY_VERIFY(QGuiApplication::overrideCursor() == nullptr);
        QCOMPARE(QString::fromStdString(Utf8(window.ShowTitle())), title);
        QCOMPARE(window.TitleLabel()->text(), title);
        QCOMPARE(window.windowTitle(), QStringLiteral("Velmora"));
        std::string expected = before;
        if (!title.isEmpty()) {
            expected = Gbk(title.toUtf8().constData()) + "----" + second + "\r\n" + expected;
        }
        // A title that never came leaves no row.
        QCOMPARE(ReadFileBytes(window.HistoryFilePath()), expected);
        QCOMPARE(LoadedAddresses(), (std::vector<std::string>{kResolverPrefix + second}));

        // Back to episode 1: the caption names episode 1 again.
        AddressChange(kResolverPrefix + first);
        QCOMPARE(Utf8(window.ShowTitle()), std::string("第一集标题"));
    }

    // Two picks whose title pages answer in the opposite order: each plays when picked, and only
    // the later one's title lands.
    void laterPickWinsWhateverTheAnswerOrder() {
        GateFetcher gate;
        StartedShell started(Adjust(&gate));
        const auto release = qScopeGuard([&] { gate.ReleaseAll(); });
        ShellWindow& window = started.Window();
        FakeEngine::ReportBrowser();
        const std::string one = Url("/ep/1.html").toStdString();
        const std::string two = Url("/ep/2.html").toStdString();
        window.Session().SetEpisodeLines({Gbk("第1集----") + one, Gbk("第2集----") + two});
        FakeEngine::ClearLog();

        gate.Hold(one);
        gate.Hold(two);
        window.Playlist()->PickItem(1);
        window.Playlist()->PickItem(2);
        const std::vector<std::string> both = {kResolverPrefix + one, kResolverPrefix + two};
        QCOMPARE(LoadedAddresses(), both);
        gate.Release(two);
        QTRY_COMPARE(Utf8(window.ShowTitle()), std::string("第二集标题"));
        gate.Release(one);
        QTRY_COMPARE(window.PendingTasks(), 0);
        QTest::qWait(30);
        QCOMPARE(LoadedAddresses(), both);
        QCOMPARE(Utf8(window.ShowTitle()), std::string("第二集标题"));
    }

    // An episode that plays to its end offers the next one: a countdown that plays it as a pick
    // when it runs out. Cancelling keeps the episode; a user who moves on ends the countdown; the
    // last episode and pages of no known show offer nothing.
    void endedEpisodeOffersTheNext_data() {
        QTest::addColumn<QString>("what");
        QTest::newRow("runs out") << QStringLiteral("runs out");
        QTest::newRow("cancel") << QStringLiteral("cancel");
        QTest::newRow("home") << QStringLiteral("home");
        QTest::newRow("another page") << QStringLiteral("another page");
        QTest::newRow("another pick") << QStringLiteral("another pick");
        QTest::newRow("last episode") << QStringLiteral("last episode");
        QTest::newRow("no known show") << QStringLiteral("no known show");
    }

    void endedEpisodeOffersTheNext() {
        QFETCH(QString, what);
        StartedShell started(Adjust());
        ShellWindow& window = started.Window();
        FakeEngine::ReportBrowser();
        const std::string one = Url("/ep/1.html").toStdString();
        const std::string two = Url("/ep/2.html").toStdString();
        window.Session().SetEpisodeLines({Gbk("第1集----") + one, Gbk("第2集----") + two});
        const std::string playing = what == QStringLiteral("last episode") ? two : one;
        window.Playlist()->PickItem(playing == one ? 1 : 2);
        AddressChange(kResolverPrefix + playing);
        QTRY_COMPARE(window.PendingTasks(), 0);
        if (what == QStringLiteral("no known show")) {
            AddressChange(Url("/news/1.html").toStdString());
        }
        FakeEngine::ClearLog();

        // The page's video ends; its frame may be any of the page's.
        MediaEnded(Url("/player/frame.html").toStdString());
        const bool offered =
            what != QStringLiteral("last episode") && what != QStringLiteral("no known show");
        if (!offered) {
            QVERIFY(window.PlayOn() == nullptr || window.PlayOn()->Overlay()->isHidden());
            QTest::qWait(50);
            QVERIFY(LoadedAddresses().empty());
            return;
        }
        // Shown (the window itself is not on screen here).
        PlayOnNotice* notice = window.PlayOn();
        QVERIFY(notice != nullptr);
        QVERIFY(!notice->Overlay()->isHidden());
        QCOMPARE(notice->SecondsLeft(), 5);
        QVERIFY(
            notice->Overlay()->TextLabel()->text().startsWith(QString::fromUtf8("即将播放下一集")));
        QCOMPARE(notice->CancelButton()->text(), QString::fromUtf8("取消"));
        // Nothing takes the page's focus or keys.
        QCOMPARE(notice->CancelButton()->focusPolicy(), Qt::NoFocus);
        QVERIFY(LoadedAddresses().empty());
        notice->SetTickMilliseconds(20);

        if (what == QStringLiteral("runs out")) {
            QTRY_COMPARE(LoadedAddresses(), (std::vector<std::string>{kResolverPrefix + two}));
            QVERIFY(notice->Overlay()->isHidden());
            AddressChange(kResolverPrefix + two);
            QTRY_COMPARE(Utf8(window.ShowTitle()), std::string("第二集标题"));
            const std::string history = ReadFileBytes(window.HistoryFilePath());
            QCOMPARE(history.substr(0, history.find("\r\n")), Gbk("第二集标题----") + two);
            QCOMPARE(window.Playlist()->List()->currentRow(), 1);
            QVERIFY(window.Playlist()->IsWatched(1));
            return;
        }
        if (what == QStringLiteral("cancel")) {
            QTest::mouseClick(notice->CancelButton(), Qt::LeftButton);
        } else if (what == QStringLiteral("home")) {
            window.GoHome();
        } else if (what == QStringLiteral("another page")) {
            AddressChange(Url("/news/1.html").toStdString());
        } else {
            window.Playlist()->PickItem(1);
        }
        QVERIFY(!notice->IsRunning());
        QVERIFY(notice->Overlay()->isHidden());
        const std::vector<std::string> loaded = LoadedAddresses();
        QTest::qWait(300);  // well past the countdown at its test pace
        QCOMPARE(LoadedAddresses(), loaded);
        QVERIFY(notice->Overlay()->isHidden());
    }

    // Both notices stay centred 60 px above the foot of what the user sees when its size
    // changes under them (full screen in or out, maximising, a resize): none is left outside.
    void noticesFollowTheWindowsSize() {
        StartedShell started(Adjust());
        ShellWindow& window = started.Window();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        FakeEngine::ReportBrowser();
        // A show on a site that is down: its list fails and the notice says so.
        NewWindow(DeadUrl("/play/gone.shtml"));
        QTRY_VERIFY(!window.WorkPending());
        QVERIFY(window.Notice() != nullptr && window.Notice()->isVisible());
        const std::string one = Url("/ep/1.html").toStdString();
        window.Session().SetEpisodeLines(
            {Gbk("第1集----") + one, Gbk("第2集----") + Url("/ep/2.html").toStdString()});
        window.Playlist()->PickItem(1);
        AddressChange(kResolverPrefix + one);
        QTRY_COMPARE(window.PendingTasks(), 0);
        MediaEnded(Url("/player/frame.html").toStdString());
        QVERIFY(window.PlayOn() != nullptr && window.PlayOn()->IsRunning());

        const QSize start = window.Surface()->size();
        for (const QSize size : {QSize(start.width() - 300, start.height() - 200),
                                 QSize(start.width() + 200, start.height() + 100)}) {
            window.ResizeSurface(size);
            QTRY_COMPARE(window.Surface()->size(), size);
            for (NoticeOverlay* notice : {window.Notice(), window.PlayOn()->Overlay()}) {
                const QRect placed = notice->geometry();
                QVERIFY2(qAbs(placed.center().x() - size.width() / 2) <= 1,
                         qPrintable(notice->objectName()));
                QCOMPARE(placed.bottom() + 1, size.height() - 60);
            }
        }
        window.PlayOn()->Cancel();
    }

    // A replay loads its page at once; that page's own address change keeps its list coming.
    void replayListSurvivesItsOwnPage() {
        GateFetcher gate;
        StartedShell started(Adjust(&gate));
        const auto release = qScopeGuard([&] { gate.ReleaseAll(); });
        ShellWindow& window = started.Window();
        FakeEngine::ReportBrowser();
        const std::string page = Url("/play/show2.shtml").toStdString();
        const std::string line = Gbk("第二部----") + page + "\r\n";
        WriteFileBytes(window.HistoryFilePath(), line);
        window.SetHistoryText(line);
        window.History()->FillHistoryList();
        gate.Hold(page);

        window.History()->ReplayItem(1);
        AddressChange(kResolverPrefix + page);
        QVERIFY(window.WorkPending());
        QCOMPARE(window.windowTitle(), QString::fromUtf8("正在获取剧集列表… - Velmora"));
        // A replay's caption names what it plays from the start.
        QCOMPARE(window.TitleLabel()->text(), QString::fromUtf8("第二部"));
        gate.Release(page);
        QTRY_COMPARE(Items(window).size(), 3);
        QCOMPARE(ReadFileBytes(window.HistoryFilePath()), line);
    }

    // The show's page is asked for once for both the list and the title.
    void showPageFetchedOnce() {
        StartedShell started(Adjust());
        ShellWindow& window = started.Window();
        FakeEngine::ReportBrowser();
        const int before = Served("/play/show1.shtml");
        NewWindow(Url("/play/show1.shtml").toStdString());
        QTRY_VERIFY(!window.WorkPending());
        QCOMPARE(Items(window).size(), 2);
        QCOMPARE(Utf8(window.ShowTitle()), std::string("第一部_电影网"));
        QCOMPARE(Served("/play/show1.shtml") - before, 1);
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
        // A show without a title leaves no row; the file is still written.
        QTest::newRow("empty history stays empty") << QByteArray() << QByteArray();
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
        // A value longer than any path would keep Chromium's sub-processes from starting.
        const QString huge(200 * 1024, QLatin1Char('9'));
        const QString longest = QStringLiteral("/") + QString(4095, QLatin1Char('p'));
        QTest::newRow("over-long version: nothing")
            << huge << QStringLiteral("/opt/flash.so") << QStringList();
        QTest::newRow("over-long path: empty path")
            << QStringLiteral("32.0.0.465") << QStringLiteral("/") + huge
            << QStringList{QStringLiteral("ppapi-flash-version=32.0.0.465"),
                           QStringLiteral("ppapi-flash-path=")};
        QTest::newRow("path of 4096 bytes kept")
            << QStringLiteral("32.0.0.465") << longest
            << QStringList{QStringLiteral("ppapi-flash-version=32.0.0.465"),
                           QStringLiteral("ppapi-flash-path=") + longest};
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

    // A 1905 page on a port where nothing listens.
    std::string DeadUrl(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_deadPort) + path;
    }

    int Served(const std::string& path) {
        std::lock_guard<std::mutex> lock(m_servedMutex);
        return m_served[path];
    }

    std::function<void(ShellOptions&)> Adjust(Fetcher* network = nullptr) {
        return [this, network](ShellOptions& options) {
            options.settings.sites.m1905Domain = m_sites.HostPort();
            // The dead port's pages are 1905 pages too.
            options.settings.sites.m1905Vip = "127.0.0.1:" + std::to_string(m_deadPort);
            options.network = network;
        };
    }

    int m_deadPort = 0;
    QTemporaryDir m_fifoDir;
    std::string m_fifo;
    std::string m_hostileTitle;
    std::mutex m_servedMutex;
    std::map<std::string, int> m_served;

    LocalServer m_sites;
};

}  // namespace
}  // namespace velmora::test

VELMORA_APP_TEST_MAIN(velmora::test::HandlerTest)

#include "handler_test.moc"
