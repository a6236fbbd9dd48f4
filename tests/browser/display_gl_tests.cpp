// What the display offers for OpenGL: the renderer names, the X server's extensions, the user's
// own choices, the platform Qt will take, and the switch itself against the test's Xvfb (which,
// like every X server without DRI, renders OpenGL only in software).
#include <QtTest>
#include <cstdlib>
#include <string>
#include <vector>

#include "browser/display_gl.h"

using namespace velmora;

namespace {

// Sets (or with nullptr unsets) an environment variable for one scope.
class ScopedVariable {
public:
    // Keeps the name as a bare pointer, so the text must outlive this object. The old value is
    // copied instead, because setenv may invalidate what getenv returned.
    ScopedVariable(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
            // Tells a variable that was set but empty from one that was not set, so the destructor
            // can bring back either state.
            m_had = true;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // Scoped variables end in reverse order, so two of them on the same name unwind correctly: the
    // later one puts back what the earlier one had set, and the earlier one the original.
    ~ScopedVariable() {
        if (m_had) {
            setenv(m_name, m_old.c_str(), 1);
        } else {
            unsetenv(m_name);
        }
    }
    // A copy would restore the variable a second time, at the end of some other scope.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* m_name;
    std::string m_old;
    bool m_had = false;
};

// An empty text gives no words at all, which the rows without arguments or extensions rely on.
std::vector<std::string> Words(const QString& text) {
    std::vector<std::string> words;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        words.push_back(word.toStdString());
    }
    return words;
}

// PlatformGl::Prepare with these arguments after the program's name.
PlatformGl PrepareWith(const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {"Velmora"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // Takes pointers into the strings of all, so nothing may be added to all from here on. The
    // strings and argv end with this function, so the PlatformGl returned must not point into
    // them.
    for (std::string& argument : all) {
        argv.push_back(argument.data());
    }
    // The closing null that argv has by convention; it is left out of the count passed below.
    argv.push_back(nullptr);
    return PlatformGl::Prepare(static_cast<int>(all.size()), argv.data());
}

bool IntegrationIsOff() {
    const char* value = std::getenv("QT_XCB_GL_INTEGRATION");
    // The null test comes first because a std::string cannot be made from a null pointer.
    return value != nullptr && std::string(value) == "none";
}

}  // namespace

class DisplayGlTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void softwareRenderers_data();
    void softwareRenderers();
    void hardwareFromX11Extensions_data();
    void hardwareFromX11Extensions();
    void usersOwnChoice_data();
    void usersOwnChoice();
    void platformQtWillTake_data();
    void platformQtWillTake();
    void leavesOpenGlOutOnASoftwareDisplay();
    void leavesOpenGlInWhereItCannotTell_data();
    void leavesOpenGlInWhereItCannotTell();
    void quietsOnlyItsOwnNotice();
};

void DisplayGlTests::softwareRenderers_data() {
    QTest::addColumn<QString>("renderer");
    QTest::addColumn<bool>("software");
    QTest::newRow("llvmpipe") << "llvmpipe (LLVM 15.0.6, 256 bits)" << true;
    QTest::newRow("softpipe") << "softpipe" << true;
    QTest::newRow("swrast") << "Mesa swrast" << true;
    // zink names the driver it runs on in brackets. Here that is llvmpipe, so the row is software;
    // virgl below names a hardware GPU the same way and is not.
    QTest::newRow("zink over llvmpipe") << "zink (llvmpipe (LLVM 15.0.6, 256 bits))" << true;
    QTest::newRow("SwiftShader") << "Google SwiftShader" << true;
    QTest::newRow("Apple software") << "Apple Software Renderer" << true;
    QTest::newRow("WSL without a GPU") << "D3D12 (Microsoft Basic Render Driver)" << true;
    // Without a name there is no sign of hardware, so an empty or blank renderer counts as
    // software.
    QTest::newRow("no renderer") << "" << true;
    QTest::newRow("blank") << "  " << true;
    // Hardware drivers also name LLVM, which compiles their shaders.
    QTest::newRow("radeonsi") << "AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49)"
                              << false;
    QTest::newRow("Intel") << "Mesa Intel(R) UHD Graphics 620 (KBL GT2)" << false;
    QTest::newRow("NVIDIA") << "NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2" << false;
    QTest::newRow("virgl") << "virgl (AMD Radeon RX 580)" << false;
    QTest::newRow("VMware SVGA") << "SVGA3D; build: RELEASE;  LLVM;" << false;
}

void DisplayGlTests::softwareRenderers() {
    QFETCH(QString, renderer);
    QFETCH(bool, software);
    QCOMPARE(IsSoftwareRenderer(renderer.toStdString()), software);
}

// GLX alone proves nothing, since the Xvfb row has it and still expects false. The rows expecting
// true carry DRI2, DRI3 or NVIDIA's own extensions as well.
void DisplayGlTests::hardwareFromX11Extensions_data() {
    QTest::addColumn<QString>("extensions");
    QTest::addColumn<bool>("hardware");
    QTest::newRow("Xvfb") << "BIG-REQUESTS Composite DAMAGE GLX MIT-SHM RANDR RENDER XFIXES"
                          << false;
    QTest::newRow("Xorg with Mesa") << "BIG-REQUESTS DRI2 DRI3 GLX MIT-SHM Present RENDER" << true;
    // DRI2 is the one name here that the Xvfb row lacks, so it alone turns the answer to true.
    QTest::newRow("old Xorg") << "DRI2 GLX RENDER" << true;
    QTest::newRow("NVIDIA") << "GLX NV-CONTROL NV-GLX RENDER" << true;
    QTest::newRow("nothing") << "" << false;
    // A longer name that contains DRI3, at either end, does not match, and neither does the
    // lower-case spelling.
    QTest::newRow("names are exact") << "XDRI3 DRI3X dri3" << false;
}

void DisplayGlTests::hardwareFromX11Extensions() {
    QFETCH(QString, extensions);
    QFETCH(bool, hardware);
    QCOMPARE(X11CanRenderInHardware(Words(extensions)), hardware);
}

void DisplayGlTests::usersOwnChoice_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("chose");
    QTest::newRow("Qt Quick in software") << "QT_QUICK_BACKEND"
                                          << "software" << true;
    QTest::newRow("Qt Quick's old name") << "QMLSCENE_DEVICE"
                                         << "softwarecontext" << true;
    // Asking for OpenGL counts just as asking for software does: what matters is that the user
    // decided, not which way.
    QTest::newRow("OpenGL asked for") << "QSG_RHI_BACKEND"
                                      << "opengl" << true;
    QTest::newRow("X11 integration") << "QT_XCB_GL_INTEGRATION"
                                     << "xcb_egl" << true;
    // A variable set to an empty text is no choice.
    QTest::newRow("set but empty") << "QT_QUICK_BACKEND"
                                   << "" << false;
    QTest::newRow("another variable") << "QT_SCALE_FACTOR"
                                      << "2" << false;
}

void DisplayGlTests::usersOwnChoice() {
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(bool, chose);
    // The variables are handed over as data, so this test leaves the process environment alone.
    // PATH is there as an entry that has to be passed over.
    QCOMPARE(UserChoseRendering({{"PATH", "/usr/bin"}, {name.toStdString(), value.toStdString()}}),
             chose);
}

// The rows fix the order of precedence: the -platform argument, then the variable, then the
// session. With neither of the first two, an X11 session gives "xcb" and a Wayland session gives
// an empty text, because the choice is then Qt's.
void DisplayGlTests::platformQtWillTake_data() {
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("qpaPlatform");
    QTest::addColumn<bool>("waylandSession");
    QTest::addColumn<QString>("platform");
    QTest::newRow("X11 session") << ""
                                 << "" << false << "xcb";
    QTest::newRow("Wayland session, Qt chooses") << ""
                                                 << "" << true << "";
    QTest::newRow("variable") << ""
                              << "xcb" << true << "xcb";
    // The first entry of a list is taken: "wayland;xcb" gives "wayland".
    QTest::newRow("variable's list") << ""
                                     << "wayland;xcb" << false << "wayland";
    QTest::newRow("argument") << "-platform offscreen"
                              << "xcb" << false << "offscreen";
    QTest::newRow("argument, two dashes") << "--platform xcb"
                                          << "wayland" << true << "xcb";
    // With no word after it the option is ignored, and the answer is the one for no arguments.
    QTest::newRow("argument without a value") << "-platform"
                                              << "" << false << "xcb";
    QTest::newRow("other options") << "-style fusion -display :3"
                                   << "" << false << "xcb";
}

void DisplayGlTests::platformQtWillTake() {
    QFETCH(QString, arguments);
    QFETCH(QString, qpaPlatform);
    QFETCH(bool, waylandSession);
    QFETCH(QString, platform);
    // The program's name comes first, as in argv, ahead of the arguments under test.
    std::vector<std::string> all = {"Velmora"};
    for (const std::string& word : Words(arguments)) {
        all.push_back(word);
    }
    QCOMPARE(QString::fromStdString(QtPlatformOf(all, qpaPlatform.toStdString(), waylandSession)),
             platform);
}

// The test runs under Xvfb: the switch goes on for the application and comes off once it exists.
void DisplayGlTests::leavesOpenGlOutOnASoftwareDisplay() {
    QVERIFY2(std::getenv("DISPLAY") != nullptr, "run under xvfb-run");
    // These three clear the way for the switch: no Wayland session, the X11 platform named
    // outright, and no integration set beforehand, which would count as the user's own choice.
    const ScopedVariable noWayland("WAYLAND_DISPLAY", nullptr);
    const ScopedVariable platform("QT_QPA_PLATFORM", "xcb");
    const ScopedVariable integration("QT_XCB_GL_INTEGRATION", nullptr);
    PlatformGl gl = PrepareWith({});
    QVERIFY(gl.LeftOut());
    QVERIFY(IntegrationIsOff());
    gl.Restore();
    // The variable was unset before Prepare, so Restore has to remove it; an empty value would not
    // pass.
    QVERIFY(std::getenv("QT_XCB_GL_INTEGRATION") == nullptr);
}

// Each row gives one reason to keep OpenGL. A row with an empty variable name sets nothing and
// works through its arguments alone.
void DisplayGlTests::leavesOpenGlInWhereItCannotTell_data() {
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("value");
    QTest::newRow("the user chose Qt Quick's back end") << ""
                                                        << "QT_QUICK_BACKEND"
                                                        << "software";
    QTest::newRow("the user chose OpenGL") << ""
                                           << "QSG_RHI_BACKEND"
                                           << "opengl";
    QTest::newRow("another platform") << "-platform offscreen"
                                      << ""
                                      << "";
    // With no platform named, a Wayland display leaves the choice to Qt, so the X server's
    // abilities settle nothing.
    QTest::newRow("Qt may choose Wayland") << ""
                                           << "WAYLAND_DISPLAY"
                                           << "wayland-0";
    // Display 4242 is meant to have no server behind it, so there are no extensions to read.
    QTest::newRow("no X server there") << "-display :4242"
                                       << ""
                                       << "";
}

void DisplayGlTests::leavesOpenGlInWhereItCannotTell() {
    QFETCH(QString, arguments);
    QFETCH(QString, variable);
    QFETCH(QString, value);
    const ScopedVariable noWayland("WAYLAND_DISPLAY", nullptr);
    const ScopedVariable noPlatform("QT_QPA_PLATFORM", nullptr);
    const ScopedVariable integration("QT_XCB_GL_INTEGRATION", nullptr);
    // Declared before chosen, which keeps a pointer to this text and needs it until its own
    // destructor has run.
    const std::string name = variable.toStdString();
    const std::string text = value.toStdString();
    // ScopedVariable needs some name, so a row without a variable unsets one that nothing here
    // reads. In the Wayland row this sets WAYLAND_DISPLAY again after noWayland cleared it.
    const ScopedVariable chosen(name.empty() ? "VELMORA_UNUSED" : name.c_str(),
                                name.empty() ? nullptr : text.c_str());
    PlatformGl gl = PrepareWith(Words(arguments));
    QVERIFY(!gl.LeftOut());
    QVERIFY(std::getenv("QT_XCB_GL_INTEGRATION") == nullptr);
    // Restore is called here with nothing left out, so a caller need not ask LeftOut first.
    gl.Restore();
}

void DisplayGlTests::quietsOnlyItsOwnNotice() {
    QVERIFY(PlatformGl::IsLeftOutNotice(
        "QXcbIntegration: Cannot create platform OpenGL context, neither GLX nor EGL are "
        "enabled"));
    // Another message from Qt's X11 code is not taken for the notice, so a real X error is still
    // reported.
    QVERIFY(!PlatformGl::IsLeftOutNotice("QXcbConnection: XCB error: 3 (BadWindow)"));
    QVERIFY(!PlatformGl::IsLeftOutNotice(""));
}

// No QGuiApplication is made, so Qt loads no platform plugin and the tests look only at what
// Prepare and Restore do to the environment.
QTEST_GUILESS_MAIN(DisplayGlTests)
#include "display_gl_tests.moc"
