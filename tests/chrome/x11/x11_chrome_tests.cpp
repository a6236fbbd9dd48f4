// The chrome on a real X server (Xvfb with a compositing manager, no window manager): real pointer
// input from xdotool, clicks through the shadow, the shadow as the screen shows it.
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <memory>

#include "chrome/frameless.h"
#include "chrome/hover.h"
#include "chrome/shadow.h"

using namespace velmora;

namespace {

// A plain window that remembers where it was pressed (screen coordinates).
class PressRecorder : public QWidget {
public:
    using QWidget::QWidget;
    // Grows with each press until a test clears it, so a test that compares the whole list has to
    // clear it first.
    QList<QPoint> presses;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        // Rounded to whole screen pixels, so the list can be compared directly with the
        // coordinates given to xdotool.
        presses << event->globalPosition().toPoint();
    }
};

// The two fill colours are read back from the screenshot in screenshotShowsTheShadow, so they have
// to change together with the values there.
class Host : public PressRecorder {
public:
    using PressRecorder::PressRecorder;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(236, 238, 242));
        // With the host at y 100 this band covers screen rows 100 to 159, which is where the drag,
        // button and hover tests aim.
        p.fillRect(QRect(0, 0, width(), 60), QColor(38, 44, 56));
        p.setPen(Qt::white);
        p.drawText(QRect(20, 0, 300, 60), Qt::AlignVCenter, QStringLiteral("Velmora"));
    }
};

// Runs xdotool with the given commands; the events reach Qt through the X server.
void Pointer(const QStringList& args) {
    // A failed check in here returns from this helper only; by default the calling slot carries
    // on, with the test already marked as failed.
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), args);
    QVERIFY(xdotool.waitForStarted());
    // Keep the event loop running while xdotool plays its events.
    QTRY_VERIFY_WITH_TIMEOUT(xdotool.state() == QProcess::NotRunning, 10000);
    // The exit code means something only once the process has ended, so this has to follow the
    // wait.
    QCOMPARE(xdotool.exitCode(), 0);
}

// Builds one xdotool command line that presses, moves through the halfway point, moves to the end
// and releases. From (300, 115) by (60, 35) the pointer passes (330, 132) and ends at (360, 150):
// the half is cut to whole pixels, but the end uses the full delta, so no rounding reaches the
// result.
QStringList Drag(QPoint from, QPoint delta) {
    const auto s = [](int v) { return QString::number(v); };
    return {QStringLiteral("mousemove"),
            s(from.x()),
            s(from.y()),
            QStringLiteral("sleep"),
            QStringLiteral("0.1"),
            QStringLiteral("mousedown"),
            QStringLiteral("1"),
            QStringLiteral("sleep"),
            QStringLiteral("0.1"),
            QStringLiteral("mousemove"),
            s(from.x() + delta.x() / 2),
            s(from.y() + delta.y() / 2),
            QStringLiteral("sleep"),
            QStringLiteral("0.1"),
            QStringLiteral("mousemove"),
            s(from.x() + delta.x()),
            s(from.y() + delta.y()),
            QStringLiteral("sleep"),
            QStringLiteral("0.1"),
            QStringLiteral("mouseup"),
            QStringLiteral("1")};
}

// Returned as a list so that callers can append further commands, such as a click at the new
// position.
QStringList MoveTo(QPoint to) {
    return {QStringLiteral("mousemove"), QString::number(to.x()), QString::number(to.y())};
}

class X11ChromeTests : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<PressRecorder> m_below;
    std::unique_ptr<Host> m_host;
    // The button, picture and panel are children of m_host and are deleted with it; these pointers
    // own nothing.
    QPushButton* m_button = nullptr;
    QLabel* m_picture = nullptr;
    QWidget* m_panel = nullptr;
    // Raised by the hover callbacks. The counts show a repeated enter or leave, which the panel's
    // visibility alone would not.
    int m_enters = 0;
    int m_leaves = 0;

    // The X server applies geometry asynchronously, so both windows are polled. The shadow must
    // reach 10 pixels past the host on each side: a host at (100, 100) sized 800x600 gives a
    // shadow at (90, 90) sized 820x620.
    void PlaceHost(const QRect& geometry) {
        m_host->setGeometry(geometry);
        QTRY_COMPARE(m_host->geometry(), geometry);
        QTRY_COMPARE(ShadowWindowFor(m_host.get())->geometry(),
                     geometry.adjusted(-10, -10, 10, 10));
    }

private Q_SLOTS:
    // The white window is shown first so that the host and its shadow, shown later, stack above
    // it; with no window manager nothing else arranges them.
    void initTestCase() {
        m_below = std::make_unique<PressRecorder>();
        m_below->setGeometry(0, 0, 1280, 1024);
        m_below->setAutoFillBackground(true);
        m_below->setPalette(QPalette(Qt::white));
        m_below->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_below.get()));

        m_host = std::make_unique<Host>(nullptr, Qt::FramelessWindowHint);
        m_host->setGeometry(100, 100, 800, 600);
        m_button = new QPushButton(QStringLiteral("button"), m_host.get());
        // On screen this is x 700 to 769 and y 118 to 141, wholly within the band.
        m_button->setGeometry(600, 18, 70, 24);
        m_picture = new QLabel(m_host.get());
        // On screen this is x 800 to 812 and y 122 to 140; the hover test's points depend on it.
        m_picture->setGeometry(700, 22, 13, 19);
        m_picture->setAutoFillBackground(true);
        m_picture->setPalette(QPalette(QColor(220, 60, 60)));
        m_panel = new QWidget(m_host.get());
        m_panel->setGeometry(500, 60, 280, 310);
        m_panel->setAutoFillBackground(true);
        m_panel->setPalette(QPalette(QColor(250, 220, 120)));
        // An explicit hide keeps the panel hidden when the host is shown; otherwise it would
        // appear together with its parent.
        m_panel->hide();
        InstallFramelessWindowProc(m_host.get());
        QVERIFY(AttachShadow(m_host.get(), 0, 10));
        RegisterHover(
            m_picture,
            [this] {
                ++m_enters;
                m_panel->show();
            },
            [this] {
                ++m_leaves;
                m_panel->hide();
            });
        m_host->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
        QWidget* shadow = ShadowWindowFor(m_host.get());
        QTRY_VERIFY(shadow->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(shadow));
    }
    // Runs before each test. The pointer is parked outside the host first, so no hover carries
    // over, and then the geometry that an earlier drag may have changed is restored.
    void init() {
        Pointer(MoveTo({1200, 1000}));
        PlaceHost(QRect(100, 100, 800, 600));
    }
    void cleanupTestCase() {
        m_host.reset();
        m_below.reset();
        ReleaseHoverRegistrations();
        ReleaseShadowImages();
    }

    void screenshotShowsTheShadow() {
        const QString path =
            qEnvironmentVariable("VELMORA_SHADOW_SCREENSHOT", QStringLiteral("chrome_shadow.png"));
        // The compositor paints a moment after the windows appear; retake until it has.
        QImage shot;
        // Running out of attempts is not a failure in itself; the last shot goes on to the pixel
        // checks, which then report what differs.
        for (int attempt = 0; attempt < 20; ++attempt) {
            QTest::qWait(250);
            QCOMPARE(QProcess::execute(QStringLiteral("import"),
                                       {QStringLiteral("-window"), QStringLiteral("root"), path}),
                     0);
            // RGB32 pixels read back as opaque, so they compare equal to qRgb values.
            shot = QImage(path).convertToFormat(QImage::Format_RGB32);
            QVERIFY(!shot.isNull());
            // Column 99 is the ring's innermost on the left, expected near 255 - 137 = 118, so a
            // value under 200 means the shadow is on screen.
            if (qRed(shot.pixel(99, 400)) < 200 && shot.pixel(300, 400) == qRgb(236, 238, 242)) {
                break;
            }
        }
        // Over the white window below: white outside the ring, darker towards the host along the
        // 10-pixel profile (black over white at alpha a gives 255 - a), the host's own colour
        // inside.
        const int y = 400;
        QCOMPARE(qRed(shot.pixel(85, y)), 255);
        const int profile[] = {11, 19, 28, 40, 53, 68, 85, 105, 122, 137};
        for (int i = 0; i < 10; ++i) {
            // The ring is walked from its outermost pixel inwards: x 90 to 99 on the left, 909
            // down to 900 on the right and y 709 down to 700 at the bottom. The tolerance of 2
            // leaves room for rounding in the blending.
            QVERIFY2(qAbs(qRed(shot.pixel(90 + i, y)) - (255 - profile[i])) <= 2,
                     qPrintable(QString::number(qRed(shot.pixel(90 + i, y)))));
            QVERIFY(qAbs(qRed(shot.pixel(909 - i, y)) - (255 - profile[i])) <= 2);
            QVERIFY(qAbs(qRed(shot.pixel(500, 709 - i)) - (255 - profile[i])) <= 2);
        }
        QCOMPARE(shot.pixel(300, 400), qRgb(236, 238, 242));
        QCOMPARE(shot.pixel(300, 130), qRgb(38, 44, 56));
    }

    void clicksPassThroughTheShadow() {
        m_below->presses.clear();
        m_host->presses.clear();
        // x 95 lies in the ring, which spans 90 to 99, so the press must land in the window
        // underneath.
        Pointer(MoveTo({95, 400}) << QStringLiteral("click") << QStringLiteral("1"));
        QTRY_COMPARE(m_below->presses, QList<QPoint>{QPoint(95, 400)});
        // Inside the ring the host itself takes the click.
        Pointer(MoveTo({300, 400}) << QStringLiteral("click") << QStringLiteral("1"));
        QTRY_COMPARE(m_host->presses, QList<QPoint>{QPoint(300, 400)});
        // Checked after the host has its press, to show that the second click did not reach the
        // window below as well.
        QCOMPARE(m_below->presses.size(), 1);
    }

    void dragByTheBand() {
        // The press is 15 pixels below the host's top edge, in the band, so the host moves by the
        // full delta and keeps its size: (100 + 60, 100 + 35).
        Pointer(Drag({300, 115}, {60, 35}));
        QTRY_COMPARE(m_host->geometry(), QRect(160, 135, 800, 600));
        QTRY_COMPARE(ShadowWindowFor(m_host.get())->geometry(), QRect(150, 125, 820, 620));
        // The native window is checked besides the widget, since the two geometries are held
        // separately.
        QTRY_COMPARE(ShadowWindowFor(m_host.get())->windowHandle()->geometry(),
                     QRect(150, 125, 820, 620));
    }

    void resizeByTheCorner() {
        // The corner's own pixel is (899, 699), so this presses 2 pixels inside it.
        Pointer(Drag({897, 697}, {40, 25}));
        QTRY_COMPARE(m_host->geometry(), QRect(100, 100, 840, 625));
        QTRY_COMPARE(ShadowWindowFor(m_host.get())->geometry(), QRect(90, 90, 860, 645));
        // Compared without polling: once the shadow has its new geometry, its image must already
        // have the new size too.
        QCOMPARE(RenderedShadowImage(m_host.get()).size(), QSize(860, 645));
    }

    void resizeByTheLeftEdge() {
        // The right edge has to stay at 900 while the left one moves: 50 + 850 = 100 + 800.
        Pointer(Drag({102, 400}, {-50, 0}));
        QTRY_COMPARE(m_host->geometry(), QRect(50, 100, 850, 600));
    }

    void buttonInTheBandKeepsItsClick() {
        QSignalSpy clicked(m_button, &QPushButton::clicked);
        // The drag starts at (30, 10) within the button and ends at (33, 12), still inside it, so
        // the release counts as a click. Had the band taken the press, the host would have moved
        // by (3, 2).
        Pointer(Drag({730, 128}, {3, 2}));
        QTRY_COMPARE(clicked.count(), 1);
        QCOMPARE(m_host->geometry(), QRect(100, 100, 800, 600));
    }

    void hoverCountsOnceEach() {
        m_enters = m_leaves = 0;
        // Three separate moves within the picture must add up to a single enter.
        Pointer(MoveTo({805, 130}));
        Pointer(MoveTo({806, 131}));
        Pointer(MoveTo({810, 135}));
        QTRY_COMPARE(m_enters, 1);
        QVERIFY(m_panel->isVisible());
        Pointer(MoveTo({830, 135}));
        QTRY_COMPARE(m_leaves, 1);
        QVERIFY(!m_panel->isVisible());
        Pointer(MoveTo({1200, 1000}));
        // Gives a late extra callback time to arrive, because the two comparisons below do not
        // wait.
        QTest::qWait(100);
        QCOMPARE(m_enters, 1);
        QCOMPARE(m_leaves, 1);
    }
};

}  // namespace

QTEST_MAIN(X11ChromeTests)

#include "x11_chrome_tests.moc"
