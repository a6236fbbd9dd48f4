// A window that draws its own shadow: the surface inside the margin, the ring painted there, the
// margin dropped while maximised or full screen, the frame's grip in the margin, and drags and
// double clicks measured from the surface. The offscreen platform offers no system move or
// resize, so drags run the by-hand path.
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "chrome/framed_window.h"
#include "chrome/frameless.h"
#include "chrome/shadow.h"

using namespace velmora;

namespace {

const QRect kSurface(200, 150, 400, 300);
constexpr int kProfile10[] = {11, 19, 28, 40, 53, 68, 85, 105, 122, 137};

// Paints its surface opaque blue, so a grab tells the surface from the margin.
class BlueWindow : public FramedWindow {
public:
    int surfaceResizes = 0;

protected:
    void PaintSurface(QPainter& painter, const QRect& rect) override {
        painter.fillRect(rect, QColor(0, 0, 255));
    }
    void SurfaceResized() override { ++surfaceResizes; }
};

class FramedWindowTests : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<BlueWindow> m_window;
    QPushButton* m_button = nullptr;

    QPoint Local(const QPoint& global) const { return m_window->mapFromGlobal(global); }
    // A press at `from` (surface coordinates), a pointer path in steps, and the release, each
    // sent to the window at the pointer's screen position.
    void Drag(const QPoint& from, const QPoint& delta) {
        const QPoint start = m_window->Surface()->mapToGlobal(from);
        QTest::mousePress(m_window.get(), Qt::LeftButton, {}, Local(start));
        QTest::mouseMove(m_window.get(), Local(start + delta / 2));
        QTest::mouseMove(m_window.get(), Local(start + delta));
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, Local(start + delta));
    }

private Q_SLOTS:
    void init() {
        m_window = std::make_unique<BlueWindow>();
        m_window->SetSurfaceGeometry(kSurface);
        m_button = new QPushButton(QStringLiteral("b"), m_window->Surface());
        m_button->setGeometry(300, 8, 40, 16);
        QVERIFY(AttachShadow(m_window.get(), 0, 10));
        InstallFramelessWindowProc(m_window.get());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void cleanup() { m_window.reset(); }

    // The window grows around the surface, which stays where it is; taking the shadow away
    // shrinks it back.
    void shadowGrowsTheWindowAroundTheSurface() {
        QCOMPARE(m_window->Margin(), 10);
        QCOMPARE(m_window->SurfaceGeometry(), kSurface);
        QCOMPARE(m_window->geometry(), kSurface.adjusted(-10, -10, 10, 10));
        QCOMPARE(m_window->Surface()->geometry(), QRect(10, 10, 400, 300));
        QVERIFY(m_window->testAttribute(Qt::WA_TranslucentBackground));
        // No second window: the ring is the window's own.
        QVERIFY(ShadowWindowFor(m_window.get()) == nullptr);
        QCOMPARE(m_window->findChildren<QWidget*>(QStringLiteral("Lumeni.Shadow")).size(), 0);

        QVERIFY(AttachShadow(m_window.get(), 0x0000FF, 4));
        QCOMPARE(m_window->Margin(), 4);
        QCOMPARE(m_window->ShadowColour(), 0xFFu);
        QTRY_COMPARE(m_window->SurfaceGeometry(), kSurface);
        QCOMPARE(m_window->geometry(), kSurface.adjusted(-4, -4, 4, 4));

        QVERIFY(!AttachShadow(m_window.get(), 0, 0));
        QCOMPARE(m_window->Margin(), 0);
        QTRY_COMPARE(m_window->geometry(), kSurface);
        QCOMPARE(m_window->Surface()->geometry(), QRect(0, 0, 400, 300));
        QVERIFY(RenderedShadowImage(m_window.get()).isNull());
    }

    // The built-in ring in the margin, the surface opaque inside it, as the window paints them.
    void paintsTheRingInItsMargin() {
        const QImage painted = m_window->grab().toImage();
        const qreal ratio = painted.devicePixelRatio();
        QCOMPARE(painted.deviceIndependentSize().toSize(), QSize(420, 320));
        auto pixel = [&](qreal x, qreal y) {
            return painted.pixel(static_cast<int>(x * ratio), static_cast<int>(y * ratio));
        };
        for (int i = 0; i < 10; ++i) {
            const QRgb top = pixel(210, i + 0.5);
            QCOMPARE(qAlpha(top), kProfile10[i]);
            QCOMPARE(top & 0xFFFFFFu, 0u);  // black
            QCOMPARE(qAlpha(pixel(i + 0.5, 160)), kProfile10[i]);
            QCOMPARE(qAlpha(pixel(210, 319.5 - i)), kProfile10[i]);
            QCOMPARE(qAlpha(pixel(419.5 - i, 160)), kProfile10[i]);
        }
        // Rounded outer corners, the surface itself opaque blue.
        QVERIFY(qAlpha(pixel(0.5, 0.5)) < kProfile10[0]);
        QCOMPARE(pixel(210, 160), qRgb(0, 0, 255));
        QCOMPARE(pixel(10.5, 10.5), qRgb(0, 0, 255));
        // RenderedShadowImage gives the same ring.
        const QImage ring = RenderedShadowImage(m_window.get());
        QCOMPARE(ring.deviceIndependentSize().toSize(), QSize(420, 320));
        QCOMPARE(qAlpha(ring.pixel(ring.width() / 2, static_cast<int>(9.5 * ratio))), 137);
        QCOMPARE(qAlpha(ring.pixel(ring.width() / 2, ring.height() / 2)), 0);
    }

    // A colour and a width of their own give the outlines of that colour in the margin.
    void colouredRing() {
        QVERIFY(AttachShadow(m_window.get(), 0x0000FF, 5));
        const QImage painted = m_window->grab().toImage();
        const qreal ratio = painted.devicePixelRatio();
        const QRgb outer =
            painted.pixel(static_cast<int>(205 * ratio), static_cast<int>(0.5 * ratio));
        const QRgb inner =
            painted.pixel(static_cast<int>(205 * ratio), static_cast<int>(4.5 * ratio));
        QVERIFY(qAbs(qAlpha(outer) - 20) <= 2);
        QVERIFY(qAbs(qAlpha(inner) - 100) <= 2);
        QVERIFY(qRed(inner) > 90 && qGreen(inner) < 5 && qBlue(inner) < 5);
    }

    // Maximised or full screen the window system sizes the window; the surface fills it without
    // a margin, which comes back with the normal state.
    void marginLeavesWhileMaximisedOrFullScreen_data() {
        QTest::addColumn<bool>("fullScreen");
        QTest::newRow("maximised") << false;
        QTest::newRow("full screen") << true;
    }
    void marginLeavesWhileMaximisedOrFullScreen() {
        QFETCH(bool, fullScreen);
        const int resizesBefore = m_window->surfaceResizes;
        if (fullScreen) {
            m_window->showFullScreen();
        } else {
            m_window->showMaximized();
        }
        QTRY_VERIFY(m_window->geometry().size() != QSize(420, 320));
        QCOMPARE(m_window->Margin(), 0);
        QTRY_COMPARE(m_window->Surface()->geometry(), m_window->rect());
        QCOMPARE(m_window->SurfaceGeometry(), m_window->geometry());
        QVERIFY(m_window->surfaceResizes > resizesBefore);
        QCOMPARE(m_window->minimumSize(), m_window->SurfaceMinimumSize());
        m_window->showNormal();
        QTRY_COMPARE(m_window->SurfaceGeometry(), kSurface);
        QCOMPARE(m_window->Margin(), 10);
        QCOMPARE(m_window->Surface()->geometry(), QRect(10, 10, 400, 300));
    }

    void surfaceGeometryCalls() {
        m_window->SetSurfaceMinimumSize(QSize(200, 100));
        QCOMPARE(m_window->minimumSize(), QSize(220, 120));
        m_window->MoveSurface(QPoint(-300, -50));
        QTRY_COMPARE(m_window->SurfaceGeometry().topLeft(), QPoint(-300, -50));
        m_window->ResizeSurface(QSize(500, 350));
        QCOMPARE(m_window->SurfaceGeometry(), QRect(-300, -50, 500, 350));
        QCOMPARE(m_window->geometry(), QRect(-310, -60, 520, 370));
        m_window->ResizeSurface(QSize(50, 50));
        QCOMPARE(m_window->Surface()->size(), QSize(200, 100));
        QCOMPARE(FramedWindowOfSurface(m_window->Surface()), m_window.get());
        QVERIFY(FramedWindowOfSurface(m_button) == nullptr);
    }

    // The surface's own area in the band drags; presses are measured from the surface.
    void dragByTheSurfacesBand() {
        Drag(QPoint(100, 15), QPoint(60, 40));
        QCOMPARE(m_window->SurfaceGeometry(), kSurface.translated(60, 40));
        // Below the band the surface is client area.
        Drag(QPoint(100, 150), QPoint(30, 30));
        QCOMPARE(m_window->SurfaceGeometry(), kSurface.translated(60, 40));
    }

    // Resizing from each edge and corner, 2 or 3 pixels outside the visible window (in the
    // margin) or inside it (in the frame's strips).
    void resizeByTheGrip_data() {
        QTest::addColumn<QPoint>("from");  // surface coordinates
        QTest::addColumn<QPoint>("delta");
        QTest::addColumn<QRect>("expected");
        const int l = kSurface.x(), t = kSurface.y(), w = kSurface.width(), h = kSurface.height();
        QTest::newRow("right, 2 outside")
            << QPoint(w + 1, 150) << QPoint(30, 0) << QRect(l, t, w + 30, h);
        QTest::newRow("right, 3 inside")
            << QPoint(w - 3, 150) << QPoint(30, 0) << QRect(l, t, w + 30, h);
        QTest::newRow("left, 3 outside")
            << QPoint(-3, 150) << QPoint(-20, 0) << QRect(l - 20, t, w + 20, h);
        QTest::newRow("left, 2 inside")
            << QPoint(2, 150) << QPoint(-20, 0) << QRect(l - 20, t, w + 20, h);
        QTest::newRow("top, 2 outside")
            << QPoint(200, -2) << QPoint(0, -15) << QRect(l, t - 15, w, h + 15);
        QTest::newRow("top, 2 inside")
            << QPoint(200, 2) << QPoint(0, -15) << QRect(l, t - 15, w, h + 15);
        QTest::newRow("bottom, 3 outside")
            << QPoint(200, h + 2) << QPoint(0, 25) << QRect(l, t, w, h + 25);
        QTest::newRow("bottom, 2 inside")
            << QPoint(200, h - 2) << QPoint(0, 25) << QRect(l, t, w, h + 25);
        QTest::newRow("bottom-right, 2 outside")
            << QPoint(w + 1, h + 1) << QPoint(30, 20) << QRect(l, t, w + 30, h + 20);
        QTest::newRow("bottom-right, 3 inside")
            << QPoint(w - 3, h - 3) << QPoint(30, 20) << QRect(l, t, w + 30, h + 20);
        QTest::newRow("bottom-left, 3 outside")
            << QPoint(-3, h + 2) << QPoint(-30, 20) << QRect(l - 30, t, w + 30, h + 20);
        QTest::newRow("top-left, 2 outside")
            << QPoint(-2, -2) << QPoint(10, 20) << QRect(l + 10, t + 20, w - 10, h - 20);
        QTest::newRow("top-right, 2 outside")
            << QPoint(w + 1, -2) << QPoint(-25, -15) << QRect(l, t - 15, w - 25, h + 15);
        QTest::newRow("top-right, along the edge")
            << QPoint(w - 10, -2) << QPoint(-25, -15) << QRect(l, t - 15, w - 25, h + 15);
    }
    void resizeByTheGrip() {
        QFETCH(QPoint, from);
        QFETCH(QPoint, delta);
        QFETCH(QRect, expected);
        Drag(from, delta);
        QCOMPARE(m_window->SurfaceGeometry(), expected);
        QCOMPARE(m_window->Margin(), 10);
    }

    void buttonOnTheSurfaceKeepsItsClick() {
        QSignalSpy clicked(m_button, &QPushButton::clicked);
        QTest::mouseClick(m_button, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(m_window->SurfaceGeometry(), kSurface);
    }

    // The band of a double click is measured from the surface's top.
    void doubleClickInTheSurfacesBand_data() {
        QTest::addColumn<QPoint>("at");  // surface coordinates
        QTest::addColumn<int>("runs");
        QTest::newRow("band") << QPoint(100, 35) << 1;
        QTest::newRow("below the band") << QPoint(100, 45) << 0;
        QTest::newRow("margin above") << QPoint(100, -3) << 0;
    }
    void doubleClickInTheSurfacesBand() {
        QFETCH(QPoint, at);
        QFETCH(int, runs);
        int ran = 0;
        SetCaptionDoubleClick(m_window.get(), 40, [&ran] { ++ran; });
        QTest::mouseDClick(m_window.get(), Qt::LeftButton, {},
                           m_window->Surface()->mapTo(m_window.get(), at));
        QCOMPARE(ran, runs);
    }

    // The pointer shows the grip all round the margin and the frame's shapes on the surface.
    void hoverShapes_data() {
        QTest::addColumn<QPoint>("at");  // surface coordinates
        QTest::addColumn<int>("shape");
        QTest::newRow("margin right") << QPoint(403, 150) << int(Qt::SizeHorCursor);
        QTest::newRow("margin bottom") << QPoint(200, 305) << int(Qt::SizeVerCursor);
        QTest::newRow("margin bottom-right") << QPoint(405, 305) << int(Qt::SizeFDiagCursor);
        QTest::newRow("margin top-right, along the top")
            << QPoint(390, -5) << int(Qt::SizeBDiagCursor);
        QTest::newRow("surface band") << QPoint(100, 20) << int(Qt::SizeAllCursor);
        QTest::newRow("surface client") << QPoint(100, 100) << int(Qt::ArrowCursor);
        QTest::newRow("button") << QPoint(310, 15) << int(Qt::ArrowCursor);
    }
    void hoverShapes() {
        QFETCH(QPoint, at);
        QFETCH(int, shape);
        auto move = [&](const QPoint& p) {
            QTest::mouseMove(m_window.get(), m_window->Surface()->mapTo(m_window.get(), p));
        };
        move(QPoint(200, -5));
        move(QPoint(100, 100));
        move(at);
        QCOMPARE(int(m_window->cursor().shape()), shape);
    }
};

}  // namespace

QTEST_MAIN(FramedWindowTests)

#include "framed_window_tests.moc"
