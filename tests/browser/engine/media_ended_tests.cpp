// The engine page's report of media that played to its end, against real pages (pages of the
// test's own, and the demo's resolver page) playing the demo video from a server of the test's
// own on 127.0.0.1.
#include <httplib.h>

#include <QApplication>
#include <QFile>
#include <QStringList>
#include <QTest>
#include <QUrl>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "browser/engine/engine_page.h"
#include "browser/engine/engine_state.h"
#include "demo_catalogue.h"

namespace velmora::engine {
namespace {

// Each video starts just before its end, so it really ends within a second.
constexpr char kNearEnd[] = R"(
function nearEnd(video) {
  video.addEventListener('loadedmetadata', () => {
    video.currentTime = Math.max(0, video.duration - 0.5);
    video.play();
  }, { once: true });
}
)";

// The main page: a video that ends, one paused before its end, one that loops, one added later
// that ends, a cross-origin frame whose video ends, and two imitations of the report: a
// synthetic `ended` and a console line in the report's form without the page's mark; and it
// silences console.log. The page's own `ended` listeners note what they hear.
std::string MainPage(int port) {
    return std::string(
               "<!DOCTYPE html><html><body>\n"
               "<video id='ends' muted src='/demo.mp4'></video>\n"
               "<video id='paused' muted src='/demo.mp4'></video>\n"
               "<video id='looped' muted loop src='/demo.mp4'></video>\n"
               "<iframe src='http://localhost:") +
           std::to_string(port) + "/frame'></iframe>\n<script>\n" + kNearEnd + R"(
// A page that silences the console: it cannot silence the engine's world.
const log = console.log.bind(console);
console.log = () => {};
window.heard = [];
const note = (what) => window.heard.push(what);
window.addEventListener('message', (event) => note(event.data));
document.getElementById('ends').addEventListener('ended', () => note('ends'));
document.addEventListener('ended', () => note('document'), true);
nearEnd(document.getElementById('ends'));
const paused = document.getElementById('paused');
paused.addEventListener('ended', () => note('synthetic'));
paused.addEventListener('loadedmetadata', () => {
  paused.currentTime = paused.duration - 3;
  paused.play().then(() => setTimeout(() => {
    paused.pause();
    paused.dispatchEvent(new Event('ended'));
    log('velmora-media-ended:00000000000000000000000000000000 ' + location.href);
    note('paused');
  }, 200));
}, { once: true });
nearEnd(document.getElementById('looped'));
setTimeout(() => {
  const later = document.createElement('video');
  later.muted = true;
  later.src = '/demo.mp4';
  later.addEventListener('ended', () => note('later'));
  document.body.appendChild(later);
  nearEnd(later);
}, 300);
</script></body></html>
)";
}

std::string FramePage() {
    return std::string(
               "<!DOCTYPE html><html><body><video id='v' muted src='/demo.mp4'></video>\n"
               "<script>\n") +
           kNearEnd + R"(
const v = document.getElementById('v');
v.addEventListener('ended', () => parent.postMessage('frame', '*'));
nearEnd(v);
</script></body></html>
)";
}

class Server {
public:
    Server() {
        QFile media(QStringLiteral(DEMO_MEDIA_DIR "/demo.mp4"));
        if (media.open(QIODevice::ReadOnly)) {
            m_video = media.readAll().toStdString();
        }
        m_server.Get("/", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(MainPage(m_port), "text/html; charset=utf-8");
        });
        m_server.Get("/frame", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(FramePage(), "text/html; charset=utf-8");
        });
        // httplib answers range requests of whole contents, which media elements make.
        m_server.Get("/demo.mp4", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(m_video, "video/mp4");
        });
        // The demo's resolver page as the demo service serves it, with its player script, its
        // media and its reports.
        m_server.Get("/play", [this](const httplib::Request& req, httplib::Response& res) {
            const demo::DemoCatalogue catalogue(demo::DemoPorts{});
            res.set_content(catalogue.PlayerPage(req.get_param_value("url")),
                            "text/html; charset=utf-8");
        });
        m_server.Get(R"(/media/(player\.js|short\.mp4|demo\.mp4|stream/[a-z0-9.]+))",
                     [](const httplib::Request& req, httplib::Response& res) {
                         QFile file(QStringLiteral(DEMO_MEDIA_DIR "/") +
                                    QString::fromStdString(req.matches[1].str()));
                         if (!file.open(QIODevice::ReadOnly)) {
                             res.status = 404;
                             return;
                         }
                         const std::string name = req.matches[1].str();
                         res.set_content(file.readAll().toStdString(),
                                         name.ends_with(".js") ? "text/javascript" : "video/mp4");
                     });
        m_server.Get("/report", [this](const httplib::Request& req, httplib::Response& res) {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_events.push_back(req.get_param_value("event"));
            res.status = 204;
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        // Listening from the bind on: a request made before the thread runs waits its turn.
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~Server() {
        m_server.stop();
        m_thread.join();
    }
    int Port() const { return m_port; }
    bool HasVideo() const { return !m_video.empty(); }
    // The events the demo player reported, in order.
    std::vector<std::string> Events() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_events;
    httplib::Server m_server;
    std::string m_video;
    int m_port = 0;
    std::thread m_thread;
};

}  // namespace

class MediaEndedTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void reportsEachEndOnceInEveryFrame();
    void demoPlayerPageReportsItsEnd_data();
    void demoPlayerPageReportsItsEnd();
};

void MediaEndedTests::reportsEachEndOnceInEveryFrame() {
    Server server;
    QVERIFY(server.HasVideo());
    QWebEngineProfile profile;
    BrowserHost host;
    auto* page = new EnginePage(&profile, &host, EnginePage::Unconnected{});
    QStringList ended;
    page->SetMediaEndedHandler([&ended](const QUrl& frame) { ended << frame.toString(); });
    QWebEngineView view;
    view.setPage(page);
    view.resize(800, 600);
    view.show();

    const QString origin = QStringLiteral("http://127.0.0.1:%1/").arg(server.Port());
    const QString frame = QStringLiteral("http://localhost:%1/frame").arg(server.Port());
    page->load(QUrl(origin));

    QStringList heard;
    const auto pageHeard = [page, &heard] {
        page->runJavaScript(QStringLiteral("window.heard ? window.heard.slice().sort() : []"),
                            [&heard](const QVariant& result) { heard = result.toStringList(); });
        return heard;
    };
    // Everything the page's own listeners hear, each where the page put it: the capture listener
    // on the document hears both ends of this frame and the synthetic event.
    const QStringList expected = {QStringLiteral("document"), QStringLiteral("document"),
                                  QStringLiteral("document"), QStringLiteral("ends"),
                                  QStringLiteral("frame"),    QStringLiteral("later"),
                                  QStringLiteral("paused"),   QStringLiteral("synthetic")};
    QTRY_COMPARE_WITH_TIMEOUT(pageHeard(), expected, 30000);
    // Two ends in the main frame, one in the frame; none for the pause, the loop, the synthetic
    // event or the page's imitation of the report.
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 3, 10000);
    QTest::qWait(1500);  // time for any report too many to arrive
    ended.sort();
    QCOMPARE(ended, QStringList({origin, origin, frame}));
    QCOMPARE(pageHeard(), expected);
    view.setPage(nullptr);
    delete page;
}

void MediaEndedTests::demoPlayerPageReportsItsEnd_data() {
    QTest::addColumn<QString>("episode");
    QTest::addColumn<QString>("source");
    const demo::DemoCatalogue catalogue(demo::DemoPorts{});
    // The short show's four-second file, and a show whose clip comes as appended segments.
    QTest::newRow("file") << QString::fromStdString(catalogue.ShortShow().episodes[1].pageUrl)
                          << QStringLiteral("/media/short.mp4");
    QTest::newRow("stream") << QString::fromStdString(catalogue.Shows()[1].episodes[0].pageUrl)
                            << QStringLiteral("/media/stream/stream.m3u8");
}

// The demo's own resolver page: its video ends once, the engine hears it once, and the page's
// own listeners still run (its notice, its report to the service).
void MediaEndedTests::demoPlayerPageReportsItsEnd() {
    QFETCH(QString, episode);
    QFETCH(QString, source);
    Server server;
    QWebEngineProfile profile;
    BrowserHost host;
    auto* page = new EnginePage(&profile, &host, EnginePage::Unconnected{});
    QStringList ended;
    page->SetMediaEndedHandler([&ended](const QUrl& frame) { ended << frame.toString(); });
    QWebEngineView view;
    view.setPage(page);
    view.resize(1024, 700);
    view.show();
    QUrl address(QStringLiteral("http://127.0.0.1:%1/play").arg(server.Port()));
    address.setQuery(QStringLiteral("url=") + QString::fromUtf8(QUrl::toPercentEncoding(episode)));
    page->load(address);

    QString notice;
    const auto pageNotice = [page, &notice] {
        page->runJavaScript(QStringLiteral("document.getElementById('notice').textContent"),
                            [&notice](const QVariant& result) { notice = result.toString(); });
        return notice;
    };
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 40000);
    QCOMPARE(ended.front(), address.toString());
    QTRY_COMPARE_WITH_TIMEOUT(pageNotice(), QStringLiteral("播放结束"), 5000);
    const std::vector<std::string> events = server.Events();
    QVERIFY(std::count(events.begin(), events.end(), "ended") == 1);
    QVERIFY(std::count(events.begin(), events.end(), "playing") >= 1);
    QTest::qWait(1000);
    QCOMPARE(ended.size(), 1);
    view.setPage(nullptr);
    delete page;
}

}  // namespace velmora::engine

int main(int argc, char** argv) {
    // Qt WebEngine wants shared contexts before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    velmora::engine::MediaEndedTests tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "media_ended_tests.moc"
