// The engine binding against a recording stand-in engine: which engine calls each operation makes,
// the default handler table, and how a program ends when the engine cannot be bound.
#include <dlfcn.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "browser/engine_binding.h"
#include "browser/flash_switches.h"

using namespace velmora;

namespace {

// The stand-in engine's log, one call a line, emptied after reading.
QStringList TakeLog() {
    using LogFn = const char* (*)();
    using ClearFn = void (*)();
    // RTLD_NOLOAD gives a handle only when the library is already in the process, so this reads
    // the log of the engine the binding loaded and loads none itself. The statics are set on the
    // first call and kept: a call made before the engine is bound would leave them null for the
    // rest of the run.
    static void* library = dlopen(FAKE_ENGINE_DIR "/libtransfer.so", RTLD_NOW | RTLD_NOLOAD);
    static auto readLog =
        library == nullptr ? nullptr : reinterpret_cast<LogFn>(dlsym(library, "fakeEngineLog"));
    static auto clearLog = library == nullptr
                               ? nullptr
                               : reinterpret_cast<ClearFn>(dlsym(library, "fakeEngineClearLog"));
    if (readLog == nullptr || clearLog == nullptr) {
        // An engine that is not loaded, or lacks either function, reads as an empty log.
        return {};
    }
    // Copies the text before clearLog runs, so emptying the engine's log cannot change what is
    // split below.
    const QByteArray text(readLog());
    clearLog();
    QStringList lines;
    for (const QByteArray& line : text.split('\n')) {
        // Each line ends with a newline, so "a\nb\n" splits into "a", "b" and an empty piece,
        // which is dropped here.
        if (!line.isEmpty()) {
            // Latin-1 turns each byte into one character, so bytes such as D6 D0 in a logged
            // address survive; decoding them as UTF-8 would lose them.
            lines << QString::fromLatin1(line);
        }
    }
    return lines;
}

// Converts expected lines the way TakeLog converts the log, so comparing the two lists compares
// the bytes.
QStringList Latin(const std::vector<std::string>& lines) {
    QStringList list;
    for (const std::string& line : lines) {
        list << QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size()));
    }
    return list;
}

// One row of wrapperOperations. The wrappers made inside run are destroyed before it returns, so
// expected also holds the releases their destructors make.
struct Case {
    const char* name;
    std::function<void()> run;
    std::vector<std::string> expected;
};

}  // namespace

// Qt Test runs the slots in the order declared here. registersClassesInOrder has to stay first: it
// is the one that binds the engine in this process, and the later tests and TakeLog rely on that.
// The tests also share BrowserWindowHandle(), so whoever sets it puts it back to 0.
class BindingTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void registersClassesInOrder();
    void wrapperOperations();
    void defaultTableConstantResults();
    void slot11RecordsBrowserWindowHandle();
    void slot1CopiesTheHandler();
    void flashSwitches();
    void unboundEngineEndsTheProgram_data();
    void unboundEngineEndsTheProgram();
};

void BindingTests::registersClassesInOrder() {
    RegisterEngineClasses(FAKE_ENGINE_DIR);
    QVERIFY(EngineBound());
    QCOMPARE(TakeLog(), Latin({"elibNewClass 32001 table", "elibNewClass 32002 table",
                               "elibNewClass 32003 table", "elibNewClass 32004 table",
                               "elibNewClass 32007 table"}));
    // Bound once: a second call loads nothing and registers again.
    RegisterEngineClasses("/nonexistent");
    // The TakeLog above emptied the log, so this counts the second call alone; with the first
    // call's lines still there it would be 10.
    QCOMPARE(TakeLog().size(), 5);
}

// Compares the whole log of each case, so a missing, extra or misplaced engine call fails. In the
// expected lines window 5 has browser handle 105, whose main frame is 205; 32002 and 32003 are the
// classes the two wrappers register. A wrapper registers its class when it is made, even if it
// stays empty.
void BindingTests::wrapperOperations() {
    const std::vector<Case> cases = {
        {"no browser window: nothing asked, nothing released",
         [] { BrowserObject browser = GetBrowser(0); },
         {"elibNewClass 32002 table"}},
        {"a filled wrapper releases its handle once when destroyed",
         [] { BrowserObject browser = GetBrowser(5); },
         {"elibNewClass 32002 table", "elibGetBrowserObject 5", "elibRelease 105 32002"}},
        {"a copy takes no reference",
         [] {
             BrowserObject browser = GetBrowser(5);
             BrowserObject copy(browser);
             // Both wrappers hold handle 105 on one reference. Emptying the original leaves the
             // copy to release it; without this line the log would show two releases.
             browser.Detach();
         },
         {"elibNewClass 32002 table", "elibGetBrowserObject 5", "elibRelease 105 32002"}},
        {"add-reference ignores its argument",
         [] {
             BrowserObject browser = GetBrowser(5);
             // The 42 shows up nowhere in the log. The destructor still releases once, so the
             // reference added here is not given back by the wrapper.
             browser.AddReference(42);
         },
         {"elibNewClass 32002 table", "elibGetBrowserObject 5", "elibAddRef 105 32002",
          "elibRelease 105 32002"}},
        {"an empty wrapper skips every operation",
         [] {
             BrowserObject browser;
             browser.GoBack();
             browser.GoForward();
             browser.Reload();
             browser.CloseBrowser();
             // A failing check in here returns from the lambda, not from the test, so the loop
             // still goes on to compare the log.
             QCOMPARE(browser.GetWindowHandle(), ElibWindow{0});
             // An empty browser still returns a frame wrapper, which registers class 32003, but
             // elibGetMainFrame is not called and the frame is empty too.
             FrameObject frame = browser.GetMainFrame();
             frame.LoadURL("http://example.test/");
             QVERIFY(frame.IsEmpty());
         },
         {"elibNewClass 32002 table", "elibNewClass 32003 table"}},
        {"browser operations reach the engine with the handle",
         [] {
             BrowserObject browser = GetBrowser(5);
             browser.GoBack();
             browser.GoForward();
             browser.Reload();
             QCOMPARE(browser.GetWindowHandle(), ElibWindow{5});
             browser.SetFullScreen(true);
             // Closing does not empty the wrapper: its destructor still releases 105 afterwards.
             browser.CloseBrowser();
         },
         {"elibNewClass 32002 table", "elibGetBrowserObject 5", "elibGoBack 105",
          "elibGoForward 105", "elibReload 105", "elibGetWindowHandle 105",
          "elibSetFullScreen 105 1", "elibCloseBrowser 105", "elibRelease 105 32002"}},
        {"the main frame is a wrapper of its own",
         [] {
             BrowserObject browser = GetBrowser(5);
             // Declared after the browser and so destroyed before it, which is why 205 is released
             // ahead of 105.
             FrameObject frame = browser.GetMainFrame();
             frame.ExecuteJavaScript("history.back()");
         },
         {"elibNewClass 32002 table", "elibGetBrowserObject 5", "elibNewClass 32003 table",
          "elibGetMainFrame 105", "elibExecuteJavaScript 205 history.back()",
          "elibRelease 205 32003", "elibRelease 105 32002"}},
        {"LoadInMainFrame does nothing before slot 11",
         [] {
             // With no window recorded, LoadInMainFrame returns before it makes a wrapper, so not
             // even a class registration is logged, unlike GetBrowser(0) above.
             BrowserWindowHandle() = 0;
             LoadInMainFrame("http://example.test/");
         },
         {}},
        {"LoadInMainFrame passes the address unchanged and releases both wrappers",
         [] {
             // Does by hand what slot 11 does when a browser has been created.
             BrowserWindowHandle() = 5;
             // Holds an escaped space, an ampersand and two bytes outside ASCII, so escaping,
             // unescaping or re-encoding on the way would change the logged line.
             LoadInMainFrame("http://resolver.test/?url=http://v.test/a%20b?x=1&y=\xD6\xD0");
             // Later tests expect no browser; defaultTableConstantResults compares this with 0.
             BrowserWindowHandle() = 0;
         },
         {"elibNewClass 32002 table", "elibGetBrowserObject 5", "elibNewClass 32003 table",
          "elibGetMainFrame 105",
          "elibLoadURL 205 http://resolver.test/?url=http://v.test/a%20b?x=1&y=\xD6\xD0",
          "elibRelease 205 32003", "elibRelease 105 32002"}},
        {"the command line wrapper releases nothing",
         [] {
             ElibWrapper engineOwned{nullptr, 9};
             CommandLineObject commandLine(&engineOwned);
             commandLine.AppendSwitchWithValue("ppapi-flash-version", "32.0.0.465");
         },
         {"elibAddCmdAppendSwitchWithValue 9 ppapi-flash-version=32.0.0.465"}},
        {"the engine functions of the programs",
         [] {
             Elib().CreateBrowser("chrome://version/", nullptr, 0, 0, 622, 462);
             Elib().NotifyMoveOrResizeStarted(0, 0, 782, 582);
             Elib().SetFullScreen(0, true);  // no browser: skipped
             Elib().SetFullScreen(105, false);
             Elib().PostQuitMessage(0);
         },
         {"elibCreateBrowser chrome://version/ 0 0 622 462",
          "elibNotifyMoveOrResizeStarted 0 0 782 582", "elibSetFullScreen 105 0",
          "elibPostQuitMessage 0"}},
    };
    for (const Case& c : cases) {
        // Drops what an earlier test or case logged, so the list read after run belongs to this
        // case alone.
        TakeLog();
        c.run();
        const QStringList log = TakeLog();
        if (log != Latin(c.expected)) {
            // The failure message of QCOMPARE does not say which case ran, so the name and both
            // lists are printed first.
            qWarning() << c.name << "\n  got:     " << log << "\n  expected:" << Latin(c.expected);
        }
        QCOMPARE(log, Latin(c.expected));
    }
}

void BindingTests::defaultTableConstantResults() {
    const HandlerTable table = DefaultHandlerTable();
    // Covers slots 0 to 25. A table that also fills slot 26 has to raise the count to 27.
    QCOMPARE(table.slotCount, 26u);
    ClientHandler self{&table, {0, 0, 0, 0}};
    ElibWrapper wrapper{nullptr, 0};
    // The handlers are called while this list is built. The slot number is kept as text because it
    // serves both as the key into expected and as the failure message.
    const std::vector<std::pair<const char*, int32_t>> results = {
        {"4", table.onBeforeBrowse(&self, &wrapper, &wrapper, "http://a.test/", 0)},
        {"10", table.onBeforePopup(&self, &wrapper, &wrapper, "http://a.test/", "", 3)},
        {"12", table.doClose(&self, &wrapper)},
        {"18", table.onKeyEvent(&self, &wrapper, 0, 65)},
        {"19", table.onBeforeUnloadDialog(&self, &wrapper, "leave?")},
        {"20", table.onJsDialog(&self, &wrapper, "http://a.test", 0, "hi", "")},
        {"23", table.onFileDialog(&self, &wrapper, 0, "", "", "", 0, &wrapper)},
    };
    const std::map<std::string, int32_t> expected = {{"4", 0},  {"10", 1}, {"12", 0}, {"18", 0},
                                                     {"19", 1}, {"20", 0}, {"23", 0}};
    for (const auto& [slot, result] : results) {
        // at() throws for a slot that has no entry in expected, so a handler added to results
        // alone cannot pass unnoticed.
        QVERIFY2(result == expected.at(slot), slot);
    }
    TakeLog();
    // Slots without a constant result act on nothing.
    table.onAddressChange(&self, &wrapper, &wrapper, "http://a.test/");
    table.onStatusMessage(&self, &wrapper, "http://a.test/");
    table.onFullscreenModeChange(&self, &wrapper, 1);
    QCOMPARE(TakeLog(), QStringList());
    // No handler called above recorded a window. This relies on earlier tests having put the value
    // back to 0.
    QCOMPARE(BrowserWindowHandle(), ElibWindow{0});
}

void BindingTests::slot11RecordsBrowserWindowHandle() {
    const HandlerTable table = DefaultHandlerTable();
    ClientHandler self{&table, {0, 0, 0, 0}};
    ElibWrapper engineBrowser{nullptr, 107};
    TakeLog();
    table.onAfterCreated(&self, &engineBrowser);
    QCOMPARE(BrowserWindowHandle(), ElibWindow{7});
    // It takes its own reference and gives it back: the engine's wrapper stays the engine's.
    QCOMPARE(TakeLog(), Latin({"elibNewClass 32002 table", "elibAddRef 107 32002",
                               "elibGetWindowHandle 107", "elibRelease 107 32002"}));
    // The wrapper that the handler made for itself and destroyed did not clear the one passed in.
    QCOMPARE(engineBrowser.handle, ElibHandle{107});
    BrowserWindowHandle() = 0;
}

void BindingTests::slot1CopiesTheHandler() {
    const HandlerTable table = DefaultHandlerTable();
    ClientHandler self{&table, {10, 20, 640, 480}};
    ClientHandler* copy = table.copy(&self);
    QVERIFY(copy != &self);
    // The copy points at the same table instead of owning one, so the table has to outlive every
    // copy.
    QCOMPARE(copy->table, &table);
    QCOMPARE(std::vector<int32_t>(copy->saved, copy->saved + 4),
             std::vector<int32_t>({10, 20, 640, 480}));
    table.destroy(copy);  // the default destroys nothing
    // Allowed because destroy above left the object alone; had it freed the copy, this would free
    // it twice.
    delete copy;
}

void BindingTests::flashSwitches() {
    struct FlashCase {
        const char* name;
        std::map<std::string, std::string> values;
        std::vector<std::string> expected;
    };
    // Version decides whether any switch is added, while a missing or over-long PlayerPath only
    // empties the path. The over-long rows use 204,800 nines for Version and 4,097 characters for
    // PlayerPath.
    const std::vector<FlashCase> cases = {
        {"no Version: nothing", {{"PlayerPath", "/opt/flash/libpepflashplayer.so"}}, {}},
        {"Version and PlayerPath",
         {{"Version", "32.0.0.465"}, {"PlayerPath", "/opt/flash/libpepflashplayer.so"}},
         {"elibAddCmdAppendSwitchWithValue 9 ppapi-flash-version=32.0.0.465",
          "elibAddCmdAppendSwitchWithValue 9 ppapi-flash-path=/opt/flash/libpepflashplayer.so"}},
        {"Version without PlayerPath: an empty path",
         {{"Version", "32.0.0.465"}},
         {"elibAddCmdAppendSwitchWithValue 9 ppapi-flash-version=32.0.0.465",
          "elibAddCmdAppendSwitchWithValue 9 ppapi-flash-path="}},
        {"over-long Version: nothing",
         {{"Version", std::string(200 * 1024, '9')}, {"PlayerPath", "/opt/flash.so"}},
         {}},
        {"over-long PlayerPath: an empty path",
         {{"Version", "32.0.0.465"}, {"PlayerPath", "/" + std::string(4096, 'p')}},
         {"elibAddCmdAppendSwitchWithValue 9 ppapi-flash-version=32.0.0.465",
          "elibAddCmdAppendSwitchWithValue 9 ppapi-flash-path="}},
    };
    for (const FlashCase& c : cases) {
        ElibWrapper engineOwned{nullptr, 9};
        CommandLineObject commandLine(&engineOwned);
        TakeLog();
        std::vector<std::string> keys;
        // Plays the registry: it notes the key asked for and answers from the row's values. A
        // missing name gives an empty string, so the code under test cannot tell it from a value
        // that is empty.
        AppendFlashSwitches(commandLine, [&](const std::string& key, const std::string& name) {
            keys.push_back(key);
            auto it = c.values.find(name);
            return it == c.values.end() ? std::string() : it->second;
        });
        const QStringList log = TakeLog();
        if (log != Latin(c.expected)) {
            qWarning() << c.name << log;
        }
        QCOMPARE(log, Latin(c.expected));
        for (const std::string& key : keys) {
            QCOMPARE(key, std::string(kFlashRegistryKey));
        }
    }
}

// An empty library means that none is put beside the program. The second column is the text that
// the program's error output has to contain: the library itself, or the function it lacks.
void BindingTests::unboundEngineEndsTheProgram_data() {
    QTest::addColumn<QString>("library");
    QTest::addColumn<QString>("named");
    QTest::newRow("no libtransfer.so") << QString() << QStringLiteral("libtransfer.so");
    QTest::newRow("a function missing") << QStringLiteral(FAKE_PARTIAL_ENGINE_DIR "/libtransfer.so")
                                        << QStringLiteral("elibBasisInterface");
}

// Runs Vantrel as a process of its own, since a failed binding ends the program it happens in. The
// copy stands in a fresh directory, so the row alone decides whether a libtransfer.so lies next to
// it.
void BindingTests::unboundEngineEndsTheProgram() {
    QFETCH(QString, library);
    QFETCH(QString, named);
    QTemporaryDir runDirectory;
    QVERIFY(runDirectory.isValid());
    const QString program = runDirectory.filePath(QStringLiteral("Vantrel"));
    // QFile::copy carries the permissions over, so the copy can be executed.
    QVERIFY(QFile::copy(QStringLiteral(VANTREL_PATH), program));
    if (!library.isEmpty()) {
        QVERIFY(QFile::copy(library, runDirectory.filePath(QStringLiteral("libtransfer.so"))));
    }
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start(program, {});
    // False if the program did not start or still runs after 30 seconds.
    QVERIFY(process.waitForFinished(30000));
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    // Checked before the exit code, which means something only after a normal exit.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), kEngineFailureStatus);
    QVERIFY2(errors.contains(named), qPrintable(errors));
}

// Makes a QCoreApplication, so the test process itself needs no display.
QTEST_GUILESS_MAIN(BindingTests)
#include "binding_tests.moc"
