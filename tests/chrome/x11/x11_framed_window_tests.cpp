// A window that draws its own shadow, on a real X server (Xvfb with a compositing manager, no
// window manager): the ring as the screen shows it over another window, and resizing by real
// pointer input from 2 or 3 pixels outside and inside every edge and corner.
#include <QApplication>
#include <QPainter>
#include <QProcess>
#include <QTest>
#include <QWidget>

#include <memory>

#include "chrome/framed_window.h"
#include "chrome/frameless.h"
#include "chrome/shadow.h"

using namespace velmora;

namespace {

// The visible window in screen coordinates: x 200 to 999 and y 150 to 749. The native window is
// larger by the 10-pixel margin on each side, so it starts at (190, 140) and measures 820x620.
const QRect kSurface(200, 150, 800, 600);

class Host : public FramedWindow {
protected:
    void PaintSurface(QPainter& p, const QRect& rect) override {
        // Both colours are matched by the screenshot test. The band is painted second because it
        // lies over the body fill, and it takes its width from the rect so that it follows a
        // resize.
        p.fillRect(rect, QColor(236, 238, 242));
        p.fillRect(QRect(0, 0, rect.width(), 60), QColor(38, 44, 56));
    }
};

// Runs xdotool with the given commands; the events reach Qt through the X server.
void Pointer(const QStringList& args) {
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), args);
    // Fails when xdotool cannot be started, for instance because it is not installed.
    QVERIFY(xdotool.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(xdotool.state() == QProcess::NotRunning, 10000);
    QCOMPARE(xdotool.exitCode(), 0);
}

// The pauses let the window handle the press and each move before the next event comes. A drag
// from (198, 148) by (-40, -30) goes through (178, 133) to (158, 118) before the button is
// released.
QStringList Drag(QPoint from, QPoint delta) {
    const auto s = [](int v) { return QString::number(v); };
    const QString pause = QStringLiteral("0.1");
    return {QStringLiteral("mousemove"),
            s(from.x()),
            s(from.y()),
            QStringLiteral("sleep"),
            pause,
            QStringLiteral("mousedown"),
            QStringLiteral("1"),
            QStringLiteral("sleep"),
            pause,
            QStringLiteral("mousemove"),
            s(from.x() + delta.x() / 2),
            s(from.y() + delta.y() / 2),
            QStringLiteral("sleep"),
            pause,
            QStringLiteral("mousemove"),
            s(from.x() + delta.x()),
            s(from.y() + delta.y()),
            QStringLiteral("sleep"),
            pause,
            QStringLiteral("mouseup"),
            QStringLiteral("1")};
}

class X11FramedWindowTests : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QWidget> m_below;
    // Destroyed in cleanupTestCase rather than with the test object, so that it is gone before the
    // shadow images are released and while the application still exists.
    std::unique_ptr<Host> m_host;

private Q_SLOTS:
    void initTestCase() {
        m_below = std::make_unique<QWidget>();
        m_below->setGeometry(0, 0, 1280, 1024);
        m_below->setAutoFillBackground(true);
        m_below->setPalette(QPalette(Qt::white));
        m_below->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_below.get()));
        m_host = std::make_unique<Host>();
        // Places the visible part, not the native window, so the margin falls outside this
        // rectangle.
        m_host->SetSurfaceGeometry(kSurface);
        QVERIFY(AttachShadow(m_host.get(), 0, 10));
        InstallFramelessWindowProc(m_host.get());
        m_host->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
    }
    // Also runs before each data row, so each resize starts from kSurface whatever the row before
    // it did. The pointer is moved first, to a point outside the window and its margin.
    void init() {
        Pointer({QStringLiteral("mousemove"), QStringLiteral("1270"), QStringLiteral("1010")});
        m_host->SetSurfaceGeometry(kSurface);
        QTRY_COMPARE(m_host->SurfaceGeometry(), kSurface);
    }
    void cleanupTestCase() {
        m_host.reset();
        m_below.reset();
        ReleaseShadowImages();
    }

    // Over the white window below: white outside the ring, darker towards the window along the
    // 10-pixel profile (black over white at alpha a gives 255 - a), the window's own colour inside.
    void screenshotShowsTheRing() {
        // The suffix keeps this shot apart from one saved under the same variable or default name:
        // chrome_shadow.png becomes chrome_shadow-framed.png. A path without ".png" is used
        // unchanged.
        const QString path =
            qEnvironmentVariable("VELMORA_SHADOW_SCREENSHOT", QStringLiteral("chrome_shadow.png"))
                .replace(QStringLiteral(".png"), QStringLiteral("-framed.png"));
        QImage shot;
        for (int attempt = 0; attempt < 20; ++attempt) {
            // Keeps the event loop running so the windows can paint; the execute call below blocks
            // it until the shot is taken.
            QTest::qWait(250);
            QCOMPARE(QProcess::execute(QStringLiteral("import"),
                                       {QStringLiteral("-window"), QStringLiteral("root"), path}),
                     0);
            shot = QImage(path).convertToFormat(QImage::Format_RGB32);
            QVERIFY(!shot.isNull());
            // Column 199 is the last one of the margin, expected near 118, and (400, 400) is in
            // the body. Both must be painted before the shot is used.
            if (qRed(shot.pixel(199, 400)) < 200 && shot.pixel(400, 400) == qRgb(236, 238, 242)) {
                break;
            }
        }
        const int y = 400;
        // Five pixels left of the margin, which begins at x 190, the white window must show
        // unchanged.
        QCOMPARE(qRed(shot.pixel(185, y)), 255);
        const int profile[] = {11, 19, 28, 40, 53, 68, 85, 105, 122, 137};
        for (int i = 0; i < 10; ++i) {
            // Index 0 is the outermost pixel: 255 - 11 = 244 at x 190, down to 255 - 137 = 118 at
            // x 199. The right side mirrors this from 1009 to 1000, and the bottom from 759 to
            // 750.
            QVERIFY2(qAbs(qRed(shot.pixel(190 + i, y)) - (255 - profile[i])) <= 2,
                     qPrintable(QString::number(qRed(shot.pixel(190 + i, y)))));
            QVERIFY(qAbs(qRed(shot.pixel(1009 - i, y)) - (255 - profile[i])) <= 2);
            QVERIFY(qAbs(qRed(shot.pixel(600, 759 - i)) - (255 - profile[i])) <= 2);
        }
        QCOMPARE(shot.pixel(400, 400), qRgb(236, 238, 242));
        QCOMPARE(shot.pixel(400, 180), qRgb(38, 44, 56));
    }

    // Every edge and corner, 2 or 3 pixels outside the visible window (in the margin) and 2 or
    // 3 inside it, resizes by that edge or corner.
    void resizeFromEveryEdgeAndCorner_data() {
        // The column names and types must match the QFETCH lines of the test, and each row streams
        // its values in this order.
        QTest::addColumn<QPoint>("from");  // screen coordinates
        QTest::addColumn<QPoint>("delta");
        QTest::addColumn<QRect>("expected");
        const int l = kSurface.x(), t = kSurface.y(), w = kSurface.width(), h = kSurface.height();
        // With these at 1000 and 750, the last visible column is r - 1 = 999 and the last visible
        // row is b - 1 = 749. Offsets on the right and bottom are therefore counted from r - 1 and
        // b - 1, those on the left and top from l and t.
        const int r = l + w, b = t + h;  // exclusive right and bottom
        struct Row {
            const char* edge;
            int dx, dy;  // from the edge's or corner's own pixel
            QPoint delta;
            QRect expected;
        };
        const QPoint mid(l + w / 2, t + h / 2);
        auto add = [](const char* name, QPoint from, QPoint delta, QRect expected) {
            QTest::newRow(name) << from << delta << expected;
        };
        for (const int d : {2, 3}) {
            const QString out = QStringLiteral(", %1 outside").arg(d);
            const QString in = QStringLiteral(", %1 inside").arg(d);
            // Returns a temporary QByteArray that lives until the end of the add call, so the
            // pointer from constData() stays valid while the row is created.
            auto name = [](const char* edge, const QString& where) {
                return (QString::fromLatin1(edge) + where).toLatin1();
            };
            // For d = 2 the press is at (1001, 450), in the margin, and the width grows from 800
            // to 840.
            add(name("right", out).constData(), QPoint(r - 1 + d, mid.y()), QPoint(40, 0),
                QRect(l, t, w + 40, h));
            // At y 180 the press is also within the 60-pixel band, so the edge has to win over
            // moving the window.
            add(name("right", in).constData(), QPoint(r - 1 - d, t + 30), QPoint(40, 0),
                QRect(l, t, w + 40, h));
            add(name("left", out).constData(), QPoint(l - d, mid.y()), QPoint(-40, 0),
                QRect(l - 40, t, w + 40, h));
            // Moving the left edge keeps the right one in place: 160 + 840 = 1000.
            add(name("left", in).constData(), QPoint(l + d, t + 30), QPoint(-40, 0),
                QRect(l - 40, t, w + 40, h));
            add(name("top", out).constData(), QPoint(mid.x(), t - d), QPoint(0, -30),
                QRect(l, t - 30, w, h + 30));
            // This press is in the band as well, 2 or 3 pixels below the top edge, and must resize
            // rather than move.
            add(name("top", in).constData(), QPoint(mid.x(), t + d), QPoint(0, -30),
                QRect(l, t - 30, w, h + 30));
            add(name("bottom", out).constData(), QPoint(mid.x(), b - 1 + d), QPoint(0, 30),
                QRect(l, t, w, h + 30));
            // A corner changes both sizes in one drag: for d = 3 the press is at (1002, 752) and
            // the result measures 840x630.
            add(name("bottom-right", out).constData(), QPoint(r - 1 + d, b - 1 + d), QPoint(40, 30),
                QRect(l, t, w + 40, h + 30));
            add(name("bottom-right", in).constData(), QPoint(r - 1 - d, b - 1 - d), QPoint(40, 30),
                QRect(l, t, w + 40, h + 30));
            add(name("bottom-left", out).constData(), QPoint(l - d, b - 1 + d), QPoint(-40, 30),
                QRect(l - 40, t, w + 40, h + 30));
            // Position and size both change here, to (160, 120) and 840x630, while the
            // bottom-right corner stays at (1000, 750).
            add(name("top-left", out).constData(), QPoint(l - d, t - d), QPoint(-40, -30),
                QRect(l - 40, t - 30, w + 40, h + 30));
            add(name("top-left", in).constData(), QPoint(l + d, t + d), QPoint(-40, -30),
                QRect(l - 40, t - 30, w + 40, h + 30));
            // The top edge moves up and the right edge moves out, so y changes but x stays at 200.
            add(name("top-right", out).constData(), QPoint(r - 1 + d, t - d), QPoint(40, -30),
                QRect(l, t - 30, w + 40, h + 30));
            add(name("top-right", in).constData(), QPoint(r - 1 - d, t + d), QPoint(40, -30),
                QRect(l, t - 30, w + 40, h + 30));
        }
    }
    void resizeFromEveryEdgeAndCorner() {
        QFETCH(QPoint, from);
        QFETCH(QPoint, delta);
        QFETCH(QRect, expected);
        Pointer(Drag(from, delta));
        QTRY_COMPARE(m_host->SurfaceGeometry(), expected);
        // The native window must keep its margin through the resize: a surface 840 wide gives a
        // window 860 wide, starting 10 pixels further left.
        QTRY_COMPARE(m_host->windowHandle()->geometry(), expected.adjusted(-10, -10, 10, 10));
    }

    void dragByTheBand() {
        // At 15 pixels below the top edge the press is in the band but well clear of the 2 or 3
        // pixels that resize, so the window moves to (260, 185) at its old size.
        Pointer(Drag({400, 165}, {60, 35}));
        QTRY_COMPARE(m_host->SurfaceGeometry(), kSurface.translated(60, 35));
    }
};

}  // namespace

// Supplies main with a QApplication and runs the slots; the moc output is included below because
// the Q_OBJECT class is defined in a source file.
QTEST_MAIN(X11FramedWindowTests)

#include "x11_framed_window_tests.moc"
