// The real engine (libtransfer.so over Qt WebEngine) under Xvfb: the handler-table calls that real
// pages cause, Vantrel as Chromium's sub-process, and Vantrel's own window.
#include <signal.h>
#include <unistd.h>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QQuickWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <QtTest>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "browser/engine_binding.h"

using namespace velmora;

namespace {

struct Call {
    int slot;
    QString argument;
    bool operator==(const Call& other) const {
        return slot == other.slot && argument == other.argument;
    }
};

std::vector<Call> g_calls;
int g_loadsFinished = 0;
QElapsedTimer g_clock;
int g_nested = 0;     // slot calls running right now
int g_maxNested = 0;  // the most that ever ran at once

QString Text(const char* text) {
    return QString::fromLatin1(text == nullptr ? "(null)" : text);
}

// Every recording slot notes how deep it runs and lets events run inside, as the shell's
// handlers do: another slot arriving inside would show as nesting.
void Record(int slot, const QString& argument) {
    ++g_nested;
    g_maxNested = std::max(g_maxNested, g_nested);
    g_calls.push_back({slot, argument});
    qDebug() << "slot" << slot << argument << g_clock.elapsed();
    QCoreApplication::processEvents();
    --g_nested;
}

HandlerTable RecordingTable() {
    HandlerTable table = DefaultHandlerTable();
    // Runs before Chromium starts: one plain switch, and two that would smuggle in more.
    table.onBeforeCommandLine = [](ClientHandler*, ElibWrapper* engineCommandLine) {
        CommandLineObject commandLine(engineCommandLine);
        commandLine.AppendSwitchWithValue("ppapi-flash-version", "32.0.0.465");
        commandLine.AppendSwitchWithValue("ppapi-flash-path", "/x --renderer-cmd-prefix=/bin/evil");
        commandLine.AppendSwitchWithValue("a b", "c");
        commandLine.AppendSwitchWithValue("huge-value", std::string(200 * 1024, 'v'));
    };
    table.onTitleChange = [](ClientHandler*, ElibWrapper*, const char* title) {
        Record(7, Text(title));
    };
    table.onAddressChange = [](ClientHandler*, ElibWrapper*, ElibWrapper*, const char* url) {
        Record(6, Text(url));
    };
    table.onStatusMessage = [](ClientHandler*, ElibWrapper*, const char* text) {
        Record(8, Text(text));
    };
    table.onBeforePopup = [](ClientHandler*, ElibWrapper*, ElibWrapper*, const char* url,
                             const char*, int32_t) -> int32_t {
        Record(10, Text(url));
        return 1;
    };
    table.onAfterCreated = [](ClientHandler* self, ElibWrapper* browser) {
        DefaultHandlerTable().onAfterCreated(self, browser);
        Record(11, QString::number(BrowserWindowHandle()));
    };
    table.onFullscreenModeChange = [](ClientHandler*, ElibWrapper*, int32_t on) {
        Record(25, QString::number(on));
    };
    table.slotCount = 27;
    table.onMediaEnded = [](ClientHandler*, ElibWrapper*, ElibWrapper*, const char* frameUrl) {
        Record(26, Text(frameUrl));
    };
    table.onLoadEnd = [](ClientHandler*, ElibWrapper*, ElibWrapper*, int32_t, int32_t) {
        ++g_loadsFinished;
    };
    return table;
}

std::vector<Call> CallsOf(std::initializer_list<int> slots) {
    std::vector<Call> chosen;
    for (const Call& call : g_calls) {
        if (std::find(slots.begin(), slots.end(), call.slot) != slots.end()) {
            chosen.push_back(call);
        }
    }
    return chosen;
}

QString Describe(const std::vector<Call>& calls) {
    QStringList lines;
    for (const Call& call : calls) {
        lines << QStringLiteral("%1 %2").arg(call.slot).arg(call.argument);
    }
    return lines.join(QStringLiteral("\n"));
}

QString PageUrl(const char* name) {
    return QString::fromLatin1(
        QUrl::fromLocalFile(QStringLiteral(PAGES_DIR "/") + QString::fromLatin1(name)).toEncoded());
}

// Every process below `root`, found through the parent links in /proc.
std::vector<pid_t> Descendants(pid_t root) {
    std::vector<std::pair<pid_t, pid_t>> links;  // (pid, parent)
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const pid_t pid = entry.toInt(&numeric);
        if (!numeric) {
            continue;
        }
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray text = stat.readAll();
        // The command name may hold spaces and parentheses: the fields follow the last ')'.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1) {
            links.emplace_back(pid, fields[1].toInt());
        }
    }
    std::vector<pid_t> found{root};
    for (size_t i = 0; i < found.size(); ++i) {
        for (const auto& [pid, parent] : links) {
            if (parent == found[i]) {
                found.push_back(pid);
            }
        }
    }
    found.erase(found.begin());
    return found;
}

QString ExecutableOf(pid_t pid) {
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
}

pid_t ParentOf(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 ? fields[1].toInt() : 0;
}

QByteArray CommandLineOf(pid_t pid) {
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return file.open(QIODevice::ReadOnly) ? file.readAll().replace('\0', ' ') : QByteArray();
}

QString Run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    const QByteArray errors = process.readAllStandardError();
    if (!errors.isEmpty()) {
        qDebug() << program << arguments << errors;
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

QString FindWindow(const QString& title) {
    return Run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"),
                                           QStringLiteral("^") + title + QStringLiteral("$")})
        .section(QLatin1Char('\n'), 0, 0);
}

QRect WindowGeometry(const QString& window) {
    const QString shell = Run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"),
                                                          QStringLiteral("--shell"), window});
    QMap<QString, int> values;
    for (const QString& line : shell.split(QLatin1Char('\n'))) {
        values[line.section(QLatin1Char('='), 0, 0)] = line.section(QLatin1Char('='), 1).toInt();
    }
    return QRect(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
                 values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT")));
}

QImage Screenshot(const QString& file) {
    QDir().mkpath(QStringLiteral(OUTPUT_DIR));
    const QString path = QStringLiteral(OUTPUT_DIR "/") + file;
    QProcess::execute(QStringLiteral("import"),
                      {QStringLiteral("-window"), QStringLiteral("root"), path});
    return QImage(path);
}

// Runs the event loop until `condition` holds or `milliseconds` of wall time have passed.
template <typename Condition>
bool WaitUntil(Condition condition, int milliseconds) {
    // A real event loop: under QTest::qWait's polling, what Chromium answers to X input only shows
    // once the next X event comes in.
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() >= milliseconds) {
            return false;
        }
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void Pause(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

bool IsPageWhite(QRgb pixel) {
    return qRed(pixel) > 250 && qGreen(pixel) > 250 && qBlue(pixel) > 250;
}

// The browser view's size inside `window`: the white page ends where the window's grey starts.
QSize ViewSize(const QImage& screen, const QRect& window) {
    const int row = window.top() + 10;
    const int column = window.left() + 10;
    int width = 0;
    while (width < window.width() && IsPageWhite(screen.pixel(window.left() + width, row))) {
        ++width;
    }
    int height = 0;
    while (height < window.height() && IsPageWhite(screen.pixel(column, window.top() + height))) {
        ++height;
    }
    return QSize(width, height);
}

// The dialog a page has open now, if any.
QDialog* PageDialog() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QLatin1String("pageDialog") && window->isVisible()) {
            return qobject_cast<QDialog*>(window);
        }
    }
    return nullptr;
}

QPushButton* DialogButton(QDialog* dialog, const char* text) {
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() == QString::fromUtf8(text)) {
            return button;
        }
    }
    return nullptr;
}

bool TitleIs(const char* title) {
    return !CallsOf({7}).empty() && CallsOf({7}).back().argument == QString::fromLatin1(title);
}

// Loads a page afresh: the title alone could be the one of the page shown before.
void LoadAndWait(const char* page, const char* title) {
    const int loads = g_loadsFinished;
    LoadInMainFrame(PageUrl(page).toStdString());
    WaitUntil([loads, title] { return g_loadsFinished > loads && TitleIs(title); }, 15000);
}

void RunScript(const char* code) {
    GetBrowser(BrowserWindowHandle()).GetMainFrame().ExecuteJavaScript(code);
}

}  // namespace

class EngineTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void slotsFollowRealPages();
    void newWindowRequestsOpenNothing();
    void mediaEndReachesTheProgram();
    void notificationsNeverNest();
    void commandLineSwitches();
    void drawsInSoftwareOnASoftwareRenderer();
    void versionPageAnsweredByTheEngine();
    void surplusReleasesKeepTheBrowser();
    void subprocessesAreVantrel();
    void vantrelShowsTheVersionPage();
    void vantrelCopyNamesItself();
    void pageDialogsCanBeStopped();
    void programAnswersWhileADialogIsOpen();
    void quitEndsAnOpenDialog();
    void firstPageShowsTheWindowUntilItPaints_data();
    void firstPageShowsTheWindowUntilItPaints();

private:
    QWidget* Input();
    void Click(QPoint at, Qt::MouseButton button = Qt::LeftButton);
    void Hover(QPoint at);

    QWidget m_host;
};

QWidget* EngineTests::Input() {
    for (QWidget* child : m_host.findChildren<QWidget*>()) {
        if (QString::fromLatin1(child->metaObject()->className()) ==
            QLatin1String("QWebEngineView")) {
            return child->focusProxy();
        }
    }
    return nullptr;
}

void EngineTests::Hover(QPoint at) {
    QTest::mouseMove(Input(), at);
}

void EngineTests::Click(QPoint at, Qt::MouseButton button) {
    QTest::mouseMove(Input(), at);
    QTest::mouseClick(Input(), button, Qt::NoModifier, at);
}

void EngineTests::initTestCase() {
    m_host.setWindowTitle(QStringLiteral("engine test host"));
    m_host.setGeometry(700, 500, 500, 400);
    m_host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_host));
    const QString first = PageUrl("links.html");
    QVERIFY(Elib().CreateBrowser(first.toStdString(), &m_host, 0, 0, 480, 380) != 0);
    QVERIFY(WaitUntil([] { return g_loadsFinished >= 1; }, 30000));
    // Input goes to the view's render widget, which exists once the page has been shown.
    QVERIFY(WaitUntil([this] { return Input() != nullptr; }, 10000));
    Pause(500);  // the first frame reaches the screen before input is routed
}

void EngineTests::slotsFollowRealPages() {
    const std::initializer_list<int> watched = {6, 8, 10, 11, 25};
    size_t seen = 0;
    // Each step's calls, in order, and nothing else.
    auto expect = [&](const char* step, const std::vector<Call>& wanted) {
        WaitUntil([&] { return CallsOf(watched).size() >= seen + wanted.size(); }, 10000);
        Pause(200);  // anything extra would show now
        const std::vector<Call> all = CallsOf(watched);
        const std::vector<Call> got(
            all.begin() + static_cast<std::ptrdiff_t>(std::min(seen, all.size())), all.end());
        seen = all.size();
        if (got != wanted) {
            qWarning("%s\ngot:\n%s\nwanted:\n%s", step, qPrintable(Describe(got)),
                     qPrintable(Describe(wanted)));
        }
        return got == wanted;
    };
    const QString none;
    QVERIFY(expect(
        "browser made, first page",
        {{11, QString::number(BrowserWindowHandle())}, {8, none}, {6, PageUrl("links.html")}}));
    QVERIFY(BrowserWindowHandle() != 0);

    Hover(QPoint(120, 40));
    QVERIFY(expect("hover the plain link", {{8, PageUrl("target.html")}}));
    Hover(QPoint(400, 360));
    QVERIFY(expect("leave it", {{8, none}}));

    Hover(QPoint(120, 100));
    QVERIFY(expect("hover the target=_blank link", {{8, PageUrl("blank.html")}}));
    Click(QPoint(120, 100));
    QVERIFY(expect("click it", {{10, PageUrl("blank.html")}}));
    Hover(QPoint(400, 360));
    QVERIFY(expect("leave it", {{8, none}}));

    Click(QPoint(120, 160));
    QVERIFY(expect("the button calling window.open", {{10, PageUrl("popup.html")}}));

    Hover(QPoint(120, 280));
    QVERIFY(expect("hover a plain link", {{8, PageUrl("middle.html")}}));
    Click(QPoint(120, 280), Qt::MiddleButton);
    QVERIFY(expect("middle-click it", {{10, PageUrl("middle.html")}}));
    Hover(QPoint(400, 360));
    QVERIFY(expect("leave it", {{8, none}}));

    Click(QPoint(120, 220));
    QVERIFY(expect("the page asks for full screen", {{25, QStringLiteral("1")}}));
    BrowserObject browser = GetBrowser(BrowserWindowHandle());
    browser.SetFullScreen(false);
    QVERIFY(expect("the program ends the page's full screen", {{25, QStringLiteral("0")}}));
    browser.SetFullScreen(true);
    QVERIFY(expect("the program's own full-screen key", {{25, QStringLiteral("1")}}));
    browser.SetFullScreen(true);
    QVERIFY(expect("asked again: already there", {}));
    browser.SetFullScreen(false);
    QVERIFY(expect("and back", {{25, QStringLiteral("0")}}));

    // Addresses arrive percent-encoded: a GBK text never loses a character on the way.
    LoadInMainFrame((PageUrl("second.html") + QStringLiteral("?q=%E4%B8%AD a")).toStdString());
    QVERIFY(expect("a load from the program",
                   {{8, none}, {6, PageUrl("second.html") + QStringLiteral("?q=%E4%B8%AD%20a")}}));
}

void EngineTests::newWindowRequestsOpenNothing() {
    LoadInMainFrame(PageUrl("links.html").toStdString());
    const int loads = g_loadsFinished;
    QVERIFY(WaitUntil([loads] { return g_loadsFinished > loads; }, 15000));
    Pause(300);
    const int windows = static_cast<int>(QGuiApplication::allWindows().size());
    const size_t before = g_calls.size();

    GetBrowser(BrowserWindowHandle())
        .GetMainFrame()
        .ExecuteJavaScript("window.open('script.html')");
    QVERIFY(WaitUntil(
        [] {
            return !CallsOf({10}).empty() &&
                   CallsOf({10}).back().argument == PageUrl("script.html");
        },
        15000));
    Click(QPoint(120, 100));  // target=_blank
    Click(QPoint(120, 160));  // window.open
    QVERIFY(
        WaitUntil([] { return CallsOf({10}).back().argument == PageUrl("popup.html"); }, 15000));
    Pause(1000);

    QCOMPARE(static_cast<int>(QGuiApplication::allWindows().size()), windows);
    for (size_t i = before; i < g_calls.size(); ++i) {
        QVERIFY2(g_calls[i].slot != 6, qPrintable(g_calls[i].argument));  // the view stayed
    }
    QCOMPARE(g_loadsFinished > loads + 0, true);
    const int loadsAfter = g_loadsFinished;
    Pause(500);
    QCOMPARE(g_loadsFinished, loadsAfter);
}

// A video of the page that plays to its end reaches the program once, with the page's address;
// the page's own listener still hears the end.
void EngineTests::mediaEndReachesTheProgram() {
    QTemporaryDir dir;
    QFile page(dir.filePath(QStringLiteral("ends.html")));
    QVERIFY(page.open(QIODevice::WriteOnly));
    const QByteArray video =
        QUrl::fromLocalFile(QStringLiteral(DEMO_MEDIA_DIR "/short.mp4")).toEncoded();
    page.write(
        "<!DOCTYPE html><html><head><title>playing</title></head><body>"
        "<video id='v' muted src='" +
        video +
        "'></video><script>"
        "const v = document.getElementById('v');"
        "v.addEventListener('ended', () => { document.title = 'ended'; });"
        "v.addEventListener('loadedmetadata', () => {"
        "  v.currentTime = Math.max(0, v.duration - 0.5); v.play(); }, { once: true });"
        "</script></body></html>");
    page.close();
    const QString address = QString::fromLatin1(QUrl::fromLocalFile(page.fileName()).toEncoded());
    LoadInMainFrame(address.toStdString());
    QVERIFY(WaitUntil([] { return !CallsOf({26}).empty(); }, 30000));
    QVERIFY(WaitUntil(
        [] {
            return !CallsOf({7}).empty() && CallsOf({7}).back().argument == QStringLiteral("ended");
        },
        10000));
    Pause(1000);  // time for a report too many
    const std::vector<Call> ended = CallsOf({26});
    QCOMPARE(ended.size(), std::size_t(1));
    QCOMPARE(ended.front().argument, address);
}

void EngineTests::commandLineSwitches() {
    const QString flags = QString::fromLocal8Bit(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"));
    const QStringList switches = flags.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QVERIFY2(switches.contains(QStringLiteral("--ppapi-flash-version=32.0.0.465")),
             qPrintable(flags));
    QVERIFY2(switches.contains(QStringLiteral("--lang=zh-CN")), qPrintable(flags));
    QVERIFY2(switches.contains(QStringLiteral("--disable-background-networking")),
             qPrintable(flags));
    QCOMPARE(switches.contains(QStringLiteral("--no-sandbox")), getuid() == 0);
    // A value with white space would split into switches of its own; a bad name likewise.
    QVERIFY2(!flags.contains(QStringLiteral("renderer-cmd-prefix")), qPrintable(flags));
    QVERIFY2(!flags.contains(QStringLiteral("ppapi-flash-path")), qPrintable(flags));
    QVERIFY2(!flags.contains(QStringLiteral("--a")), qPrintable(flags));
    // A value no path reaches would keep every sub-process from starting.
    QVERIFY2(!flags.contains(QStringLiteral("huge-value")), qPrintable(flags.left(200)));
    QCOMPARE(qgetenv("QTWEBENGINEPROCESS_PATH"), QByteArray(VANTREL_PATH));
}

// Xvfb's only OpenGL is Mesa's llvmpipe, which this program (unlike Velmora and Vantrel) loads:
// the engine reads the renderer and draws in software all the same.
void EngineTests::drawsInSoftwareOnASoftwareRenderer() {
    QCOMPARE(QQuickWindow::sceneGraphBackend(), QStringLiteral("software"));
    const QStringList switches = QString::fromLocal8Bit(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"))
                                     .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QVERIFY2(switches.contains(QStringLiteral("--disable-gpu")), qPrintable(switches.join(u' ')));
}

void EngineTests::versionPageAnsweredByTheEngine() {
    const struct {
        const char* name;
        std::function<void()> go;
    } ways[] = {
        {"loaded by the program", [] { LoadInMainFrame("chrome://version/"); }},
        {"back in the history",
         [] {
             LoadInMainFrame("chrome://version/");
             WaitUntil(
                 [] { return CallsOf({7}).back().argument == QStringLiteral("About Version"); },
                 15000);
             LoadInMainFrame(PageUrl("second.html").toStdString());
             WaitUntil([] { return CallsOf({7}).back().argument == QStringLiteral("Second"); },
                       15000);
             GetBrowser(BrowserWindowHandle()).GoBack();
         }},
    };
    for (const auto& way : ways) {
        LoadInMainFrame(PageUrl("second.html").toStdString());
        QVERIFY(WaitUntil(
            [] {
                return !CallsOf({7}).empty() &&
                       CallsOf({7}).back().argument == QStringLiteral("Second");
            },
            15000));
        way.go();
        const bool shown = WaitUntil(
            [] {
                return !CallsOf({6}).empty() &&
                       CallsOf({6}).back().argument == QStringLiteral("chrome://version/") &&
                       CallsOf({7}).back().argument == QStringLiteral("About Version");
            },
            15000);
        QVERIFY2(shown, way.name);
    }
}

void EngineTests::surplusReleasesKeepTheBrowser() {
    const ElibWindow window = BrowserWindowHandle();
    {
        // Copies take no reference, so both of these release: one release too many.
        BrowserObject browser = GetBrowser(window);
        BrowserObject copy(browser);
        QVERIFY(!copy.IsEmpty());
    }
    QVERIFY(GetBrowser(window).GetWindowHandle() == window);
    QVERIFY(GetBrowser(window + 1000).IsEmpty());  // no such view
    LoadInMainFrame(PageUrl("second.html").toStdString());
    QVERIFY(
        WaitUntil([] { return CallsOf({6}).back().argument == PageUrl("second.html"); }, 15000));
}

void EngineTests::notificationsNeverNest() {
    // Every recording slot above let events run inside itself; none was entered inside another.
    QVERIFY(!g_calls.empty());
    QCOMPARE(g_maxNested, 1);
}

void EngineTests::subprocessesAreVantrel() {
    const std::vector<pid_t> children = Descendants(getpid());
    QStringList seen;
    bool renderer = false;
    for (pid_t pid : children) {
        const QString exe = ExecutableOf(pid);
        seen << QStringLiteral("%1 %2 %3")
                    .arg(pid)
                    .arg(exe, QString::fromLocal8Bit(CommandLineOf(pid)));
        if (exe.isEmpty()) {
            continue;  // gone meanwhile
        }
        QCOMPARE(exe, QFileInfo(QStringLiteral(VANTREL_PATH)).canonicalFilePath());
        // Renderers are forked by a zygote and keep its command line: look for a grandchild.
        renderer = renderer || (CommandLineOf(ParentOf(pid)).contains("--type=zygote"));
    }
    QVERIFY2(children.size() >= 2, qPrintable(seen.join(QLatin1Char('\n'))));
    QVERIFY2(renderer, qPrintable(seen.join(QLatin1Char('\n'))));
}

void EngineTests::vantrelShowsTheVersionPage() {
    m_host.hide();
    QProcess vantrel;
    vantrel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    vantrel.start(QStringLiteral(VANTREL_PATH), {});
    QVERIFY(vantrel.waitForStarted());
    const QString title = QStringLiteral("Hello - About Version");
    QString window;
    // Qt makes the window anew once the view's GL surface joins it: look it up every time.
    QVERIFY(WaitUntil([&] { return !(window = FindWindow(title)).isEmpty(); }, 20000));
    QVERIFY(WaitUntil([&] { return WindowGeometry(FindWindow(title)) == QRect(50, 50, 640, 480); },
                      10000));

    // The page is white; the window around the view is not.
    QSize seen;
    auto viewBecomes = [&](const QSize& wanted, const QString& file, int milliseconds) {
        return WaitUntil(
            [&] {
                seen = ViewSize(Screenshot(file), WindowGeometry(FindWindow(title)));
                return seen == wanted;
            },
            milliseconds);
    };
    const QString versionShot = QStringLiteral("vantrel-version.png");
    QVERIFY2(viewBecomes(QSize(622, 462), versionShot, 30000),
             qPrintable(QStringLiteral("view %1 x %2").arg(seen.width()).arg(seen.height())));
    Pause(1500);  // let the text paint for the saved picture
    QVERIFY(viewBecomes(QSize(622, 462), versionShot, 5000));

    const std::vector<std::pair<QSize, QSize>> resizes = {
        {QSize(800, 600), QSize(782, 582)},
        {QSize(700, 560), QSize(682, 542)},
    };
    for (const auto& [outer, view] : resizes) {
        Run(QStringLiteral("xdotool"),
            {QStringLiteral("windowsize"), FindWindow(title), QString::number(outer.width()),
             QString::number(outer.height())});
        QVERIFY(
            WaitUntil([&] { return WindowGeometry(FindWindow(title)).size() == outer; }, 10000));
        const QString file =
            QStringLiteral("vantrel-%1x%2.png").arg(outer.width()).arg(outer.height());
        QVERIFY2(viewBecomes(view, file, 15000),
                 qPrintable(QStringLiteral("view %1 x %2").arg(seen.width()).arg(seen.height())));
    }
    vantrel.terminate();
    QVERIFY(vantrel.waitForFinished(15000));
    m_host.show();
}

void EngineTests::vantrelCopyNamesItself() {
    QTemporaryDir runDirectory;
    QVERIFY(runDirectory.isValid());
    const QString copy = runDirectory.filePath(QStringLiteral("HelperCopy"));
    QVERIFY(QFile::copy(QStringLiteral(VANTREL_PATH), copy));
    QVERIFY(QFile::copy(
        QFileInfo(QStringLiteral(VANTREL_PATH)).absolutePath() + QStringLiteral("/libtransfer.so"),
        runDirectory.filePath(QStringLiteral("libtransfer.so"))));
    QProcess helper;
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper.start(copy, {});
    QVERIFY(helper.waitForStarted());
    QVERIFY(WaitUntil(
        [&] { return Descendants(static_cast<pid_t>(helper.processId())).size() >= 2; }, 30000));
    for (pid_t pid : Descendants(static_cast<pid_t>(helper.processId()))) {
        const QString exe = ExecutableOf(pid);
        if (!exe.isEmpty()) {
            QCOMPARE(exe, QFileInfo(copy).canonicalFilePath());
        }
    }
    helper.terminate();
    QVERIFY(helper.waitForFinished(15000));
}

// Answers each page dialog as it appears, from a timer: a dialog runs its own event loop, below
// which the test's code waits until the dialog is gone.
class DialogDriver {
public:
    explicit DialogDriver(std::function<void(QDialog*)> answer) : m_answer(std::move(answer)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QDialog* dialog = PageDialog();
            if (dialog == nullptr || dialog->property("answered").toBool()) {
                return;
            }
            dialog->setProperty("answered", true);
            m_answer(dialog);
        });
        m_timer.start(50);
    }

private:
    std::function<void(QDialog*)> m_answer;
    QTimer m_timer;
};

// A page showing alert after alert: from the second on the user is offered to stop them, and
// once stopped the page runs on without any.
void EngineTests::pageDialogsCanBeStopped() {
    LoadAndWait("second.html", "Second");
    std::vector<bool> offered;
    QStringList texts;
    bool plain = true;
    DialogDriver driver([&](QDialog* dialog) {
        auto* stop = dialog->findChild<QCheckBox*>(QStringLiteral("pageDialogStop"));
        offered.push_back(stop != nullptr);
        if (auto* label = dialog->findChild<QLabel*>()) {
            texts << label->text();
            plain = plain && label->textFormat() == Qt::PlainText;
        }
        if (stop != nullptr) {
            QCOMPARE(stop->text(), QString::fromUtf8("禁止此页再显示对话框"));
            stop->setChecked(true);
        }
        DialogButton(dialog, "确定")->click();
    });
    RunScript(
        "setTimeout(function() { for (var i = 0; i < 40; i++) { alert('<img src=x>' + i); } "
        "document.title = 'dialogs done'; }, 0)");
    QVERIFY(WaitUntil([] { return TitleIs("dialogs done"); }, 30000));
    QCOMPARE(offered, (std::vector<bool>{false, true}));
    QCOMPARE(texts, (QStringList{QStringLiteral("<img src=x>0"), QStringLiteral("<img src=x>1")}));
    QVERIFY(plain);
    QCOMPARE(PageDialog(), nullptr);

    // A page loaded afresh may show dialogs again, the first without the offer.
    LoadAndWait("second.html", "Second");
    offered.clear();
    RunScript("setTimeout(function() { alert('again'); document.title = 'after'; }, 0)");
    QVERIFY(WaitUntil([] { return TitleIs("after"); }, 15000));
    QCOMPARE(offered, std::vector<bool>{false});
}

// While a page waits on a dialog the program's own window still takes clicks, and leaving the
// page closes the dialog.
void EngineTests::programAnswersWhileADialogIsOpen() {
    QPushButton button(QStringLiteral("program"), &m_host);
    button.setGeometry(380, 382, 110, 16);
    button.show();
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&clicks] { ++clicks; });
    const struct {
        const char* name;
        const char* script;
        std::function<void()> leave;
    } ways[] = {
        {"alert, then a load", "setTimeout(function() { alert('stay'); }, 0)",
         [] { LoadInMainFrame(PageUrl("links.html").toStdString()); }},
        {"confirm, then back", "setTimeout(function() { confirm('stay?'); }, 0)",
         [] { GetBrowser(BrowserWindowHandle()).GoBack(); }},
        {"prompt, then reload", "setTimeout(function() { prompt('name?', 'x'); }, 0)",
         [] { GetBrowser(BrowserWindowHandle()).Reload(); }},
    };
    for (const auto& way : ways) {
        LoadAndWait("links.html", "Links");
        LoadAndWait("second.html", "Second");
        int clicksInside = -1;
        bool stayedOpen = false;
        int loadsBefore = 0;
        DialogDriver driver([&](QDialog*) {
            const int before = clicks;
            QTest::mouseClick(&button, Qt::LeftButton);
            WaitUntil([&] { return clicks > before; }, 3000);
            clicksInside = clicks - before;
            stayedOpen = PageDialog() != nullptr;
            loadsBefore = g_loadsFinished;
            way.leave();
        });
        RunScript(way.script);
        QVERIFY2(WaitUntil([&] { return clicksInside >= 0 && PageDialog() == nullptr; }, 20000),
                 way.name);
        QVERIFY2(clicksInside == 1, way.name);
        QVERIFY2(stayedOpen, way.name);
        QVERIFY2(WaitUntil([&] { return g_loadsFinished > loadsBefore; }, 15000), way.name);
    }
}

// The program's quit, taken while a page's dialog is open, ends the program.
void EngineTests::quitEndsAnOpenDialog() {
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--quit-in-dialog")});
    QVERIFY(program.waitForStarted());
    const bool ended = program.waitForFinished(90000);
    if (!ended) {
        program.kill();
        program.waitForFinished(10000);
    }
    QVERIFY(ended);
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

void EngineTests::firstPageShowsTheWindowUntilItPaints_data() {
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("shown");
    // A page with a background of its own goes straight from the window's colour to it.
    QTest::newRow("own background") << "dark.html"
                                    << "#101014";
    // One without gets the usual white once loaded, never the window's colour behind its text.
    QTest::newRow("no background") << "plain.html"
                                   << "#ffffff";
}

// In a program of its own, whose browser shows its first page over a window of its own colour:
// the view never shows white before the page paints.
void EngineTests::firstPageShowsTheWindowUntilItPaints() {
    QFETCH(QString, page);
    QFETCH(QString, shown);
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--first-page"), page});
    QVERIFY(program.waitForStarted());
    QVERIFY(program.waitForFinished(90000));
    QCOMPARE(program.exitCode(), 0);
    // The colours the middle of the view went through, one line per change.
    const QStringList seen = QString::fromLatin1(program.readAllStandardOutput())
                                 .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString window = QStringLiteral("#204060");
    QVERIFY2(!seen.isEmpty() && seen.last() == shown, qPrintable(seen.join(u' ')));
    const qsizetype firstOwn = seen.indexOf(window);
    QVERIFY2(firstOwn >= 0, qPrintable(seen.join(u' ')));
    // Before the page's own colour first shows, only the window's (and the black of a window not
    // yet drawn). After it, a loaded machine can still present one frame made before the view took
    // the page's colour: the window's again for an instant, never white before the page.
    const qsizetype firstShown = seen.indexOf(shown);
    for (qsizetype i = 0; i < firstShown; ++i) {
        QVERIFY2(seen[i] == window || seen[i] == QLatin1String("#000000"),
                 qPrintable(seen.join(u' ')));
    }
}

// The child of firstPageShowsTheWindowUntilItPaints: a window painted #204060 with a browser over
// it that loads `page` as its first; prints each colour the middle of the view shows, as it
// changes, until two seconds after the page has loaded.
int WatchFirstPage(const QString& page) {
    QWidget host;
    host.setGeometry(100, 100, 500, 400);
    QPalette palette = host.palette();
    palette.setColor(QPalette::Window, QColor(0x20, 0x40, 0x60));
    host.setPalette(palette);
    host.setAutoFillBackground(true);
    host.show();
    if (!QTest::qWaitForWindowExposed(&host)) {
        return 1;
    }
    Elib().CreateBrowser(PageUrl(page.toLatin1().constData()).toStdString(), &host, 0, 0, 480, 380);
    const QPoint middle = host.mapToGlobal(QPoint(240, 300));
    QString last;
    QElapsedTimer clock;
    clock.start();
    qint64 loadedAt = -1;
    while (clock.elapsed() < 60000 && (loadedAt < 0 || clock.elapsed() - loadedAt < 2000)) {
        if (loadedAt < 0 && g_loadsFinished > 0) {
            loadedAt = clock.elapsed();
        }
        const QImage pixel = host.screen()->grabWindow(0, middle.x(), middle.y(), 1, 1).toImage();
        const QString colour = pixel.isNull() ? QString() : pixel.pixelColor(0, 0).name();
        if (colour != last && !colour.isEmpty()) {
            std::printf("%s\n", qPrintable(colour));
            std::fflush(stdout);
            last = colour;
        }
        Pause(5);
    }
    Elib().PostQuitMessage(0);
    return loadedAt < 0 ? 1 : 0;
}

// The child of quitEndsAnOpenDialog: opens a page, lets it show a dialog, and quits as the
// program's close button does. 0 when the quit ended the program with the dialog open.
int QuitInsideDialog() {
    QWidget host;
    host.setGeometry(100, 100, 500, 400);
    host.show();
    Elib().CreateBrowser(PageUrl("second.html").toStdString(), &host, 0, 0, 480, 380);
    bool quitAsked = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&quitAsked] {
        if (BrowserWindowHandle() != 0 && g_loadsFinished > 0 && !quitAsked) {
            static bool started = false;
            if (!started) {
                started = true;
                RunScript("setTimeout(function() { for (;;) { alert('again and again'); } }, 0)");
            }
        }
        if (!quitAsked && PageDialog() != nullptr) {
            quitAsked = true;
            Elib().PostQuitMessage(0);
        }
    });
    poll.start(100);
    QTimer::singleShot(60000, [] { std::_Exit(2); });
    const int result = QApplication::exec();
    return quitAsked && result == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
    // The engine is bound and started before the QApplication exists, as in both programs.
    RegisterEngineClasses(QFileInfo(QStringLiteral(VANTREL_PATH)).absolutePath().toStdString());
    static const HandlerTable table = RecordingTable();
    static ClientHandler handler{&table, {0, 0, 0, 0}};
    QTemporaryDir cache;
    const std::string cacheDirectory = cache.path().toStdString();
    EngineSettings settings{};
    settings.cacheDirectory = cacheDirectory.c_str();
    settings.locale = "zh-CN";
    settings.acceptLanguages = "zh-CN,zh";
    settings.subprocessPath = VANTREL_PATH;
    Elib().BasisInterface(Elib().Version(), &settings, &handler);

    QApplication app(argc, argv);
    g_clock.start();
    if (argc > 1 && std::string(argv[1]) == "--quit-in-dialog") {
        return QuitInsideDialog();
    }
    if (argc > 2 && std::string(argv[1]) == "--first-page") {
        return WatchFirstPage(QString::fromLatin1(argv[2]));
    }
    EngineTests tests;
    const int result = QTest::qExec(&tests, argc, argv);
    Elib().PostQuitMessage(0);
    return result;
}

#include "engine_tests.moc"
