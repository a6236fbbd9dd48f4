// Dragging and resizing a frameless window by simulated pointer input. The offscreen platform
// offers no system move or resize, so these run the by-hand path that bare X servers need too.
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <memory>

#include "chrome/frameless.h"

using namespace velmora;

namespace {

// The window covers local x 0 to 399 and y 0 to 299, so a press at (397, 297) is three pixels in
// from the last column and two from the last row.
const QRect kStart(200, 150, 400, 300);

// Takes pointer moves for itself, as the browser view does.
class MoveTaker : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // QWidget's default handler ignores a move, which passes it on to the parent; accepting it
    // here ends it at this child.
    void mouseMoveEvent(QMouseEvent* event) override { event->accept(); }
};

// Qt Test runs init and cleanup around each test function and each data row, so no case sees
// geometry, cursor or settings left by another.
class FramelessTests : public QObject {
    Q_OBJECT

private:
    // Owns the button and label as child widgets; the two raw pointers below are valid only
    // between init and cleanup.
    std::unique_ptr<QWidget> m_window;
    QPushButton* m_button = nullptr;
    QLabel* m_label = nullptr;

    // The pointer stays where the user holds it while the window follows, so every event is
    // computed from a screen position and the window's geometry at that moment.
    QPoint Local(const QPoint& global) const { return m_window->mapFromGlobal(global); }

    void Press(const QPoint& global) {
        QTest::mousePress(m_window.get(), Qt::LeftButton, {}, Local(global));
    }
    // Converts at the moment of sending. For a drag of (60, 40) from local (100, 15), the halfway
    // point is local (130, 35); once the window has followed by (30, 20), the end point is local
    // (130, 35) again.
    void MoveHeld(const QPoint& global) { QTest::mouseMove(m_window.get(), Local(global)); }
    void Release(const QPoint& global) {
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, Local(global));
    }
    // A press at `from` (window coordinates), a pointer path in steps, and the release.
    void Drag(const QPoint& from, const QPoint& delta) {
        // Fixed in screen coordinates before the press, because mapping the same local point later
        // would include the window's own movement.
        const QPoint start = m_window->mapToGlobal(from);
        Press(start);
        // The halfway step makes the window move before the last event arrives, so code that adds
        // up local offsets without allowing for that would miss the final position.
        MoveHeld(start + delta / 2);
        MoveHeld(start + delta);
        Release(start + delta);
    }

private Q_SLOTS:
    void init() {
        // No parent, so this is a top-level window whose geometry is in screen coordinates.
        m_window = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
        m_window->setGeometry(kStart);
        // A button inside the caption band, and a passive picture there.
        m_button = new QPushButton(QStringLiteral("b"), m_window.get());
        // Covers x 300 to 339 and y 8 to 23, so the tests' points (310, 15) and (320, 15) land on
        // it.
        m_button->setGeometry(300, 8, 40, 16);
        m_label = new QLabel(m_window.get());
        // Covers x 150 to 209 and y 6 to 25; the row that drags from (160, 10) starts on it.
        m_label->setGeometry(150, 6, 60, 20);
        InstallFramelessWindowProc(m_window.get());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // The expectations are computed from kStart, so a platform that placed the window
        // elsewhere must fail here rather than in each test.
        QCOMPARE(m_window->geometry(), kStart);
    }
    void cleanup() { m_window.reset(); }

    void dragByCaptionBand_data() {
        // Column names and types must match the QFETCH lines of the test function that shares this
        // name.
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("delta");
        QTest::newRow("right and down") << QPoint(100, 15) << QPoint(60, 40);
        QTest::newRow("left and up") << QPoint(100, 15) << QPoint(-130, -90);
        QTest::newRow("first band row below the top strip") << QPoint(100, 5) << QPoint(7, 3);
        // With the row above, this checks the band at both ends, y 5 and y 29.
        QTest::newRow("last band row") << QPoint(100, 29) << QPoint(-5, 11);
        QTest::newRow("through a passive picture") << QPoint(160, 10) << QPoint(25, 25);
        // Ends with the top-left corner at (-500, -350), so positions must stay signed all the way
        // through.
        QTest::newRow("onto negative coordinates") << QPoint(100, 15) << QPoint(-700, -500);
    }
    void dragByCaptionBand() {
        QFETCH(QPoint, from);
        QFETCH(QPoint, delta);
        Drag(from, delta);
        // Translating keeps the size, so a drag that also resized the window would fail.
        QCOMPARE(m_window->geometry(), kStart.translated(delta));
    }

    void resizeByEdge_data() {
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("delta");
        QTest::addColumn<QRect>("expected");
        // Expected rectangles are in screen coordinates: dragging a left or top edge shifts the
        // origin and changes the size by the opposite amount, which keeps the far edge still.
        const int l = kStart.x(), t = kStart.y(), w = kStart.width(), h = kStart.height();
        QTest::newRow("bottom-right")
            << QPoint(397, 297) << QPoint(30, 20) << QRect(l, t, w + 30, h + 20);
        QTest::newRow("bottom-left")
            << QPoint(2, 297) << QPoint(-30, 20) << QRect(l - 30, t, w + 30, h + 20);
        // Goes to (210, 170) at 390x280, so the right edge stays at 600 and the bottom at 450. The
        // press is at (1, 1) because QTest takes (0, 0) as no position and uses the widget's
        // centre.
        QTest::newRow("top-left") << QPoint(1, 1) << QPoint(10, 20)
                                  << QRect(l + 10, t + 20, w - 10, h - 20);
        QTest::newRow("top-right")
            << QPoint(398, 2) << QPoint(-25, -15) << QRect(l, t - 15, w - 25, h + 15);
        // The 7 pixels of vertical motion must be dropped: a side edge changes only the width.
        QTest::newRow("left") << QPoint(3, 150) << QPoint(-20, 7) << QRect(l - 20, t, w + 20, h);
        QTest::newRow("top") << QPoint(200, 2) << QPoint(9, -10) << QRect(l, t - 10, w, h + 10);
        QTest::newRow("right") << QPoint(396, 150) << QPoint(44, -3) << QRect(l, t, w + 44, h);
        // At y 15 this point is also in the caption band; the resize strip has to win over
        // dragging.
        QTest::newRow("right inside the band")
            << QPoint(397, 15) << QPoint(-44, 0) << QRect(l, t, w - 44, h);
        QTest::newRow("bottom") << QPoint(200, 299) << QPoint(5, -50) << QRect(l, t, w, h - 50);
    }
    void resizeByEdge() {
        QFETCH(QPoint, from);
        QFETCH(QPoint, delta);
        QFETCH(QRect, expected);
        Drag(from, delta);
        QCOMPARE(m_window->geometry(), expected);
    }

    // Shrinking past the minimum size stops there with the opposite edge in place.
    void resizeStopsAtMinimumSize_data() {
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("delta");
        QTest::addColumn<QRect>("expected");
        const int l = kStart.x(), t = kStart.y();
        // The width can shrink only from 400 to 300, so the left edge follows the pointer for 100
        // of its 300 pixels and the right edge stays at 600.
        QTest::newRow("left edge pushed right")
            << QPoint(2, 150) << QPoint(300, 0) << QRect(l + 100, t, 300, 300);
        QTest::newRow("top-left pushed in")
            << QPoint(1, 1) << QPoint(500, 500) << QRect(l + 100, t + 100, 300, 200);
        // Here the origin is the fixed corner, so only the size is clamped.
        QTest::newRow("bottom-right pulled in")
            << QPoint(398, 298) << QPoint(-500, -500) << QRect(l, t, 300, 200);
    }
    void resizeStopsAtMinimumSize() {
        QFETCH(QPoint, from);
        QFETCH(QPoint, delta);
        QFETCH(QRect, expected);
        // Smaller than the 400x300 window, so setting it changes nothing until the drag.
        m_window->setMinimumSize(300, 200);
        Drag(from, delta);
        QCOMPARE(m_window->geometry(), expected);
    }

    void clientAreaDoesNotMove() {
        // The middle of the window, clear of the band, the strips and both children.
        Drag(QPoint(200, 150), QPoint(50, 50));
        QCOMPARE(m_window->geometry(), kStart);
    }

    void rightButtonDoesNothing() {
        // The same point drags with the left button, so only the button differs. Drag() cannot be
        // used because it presses the left one.
        const QPoint start = m_window->mapToGlobal(QPoint(100, 15));
        QTest::mousePress(m_window.get(), Qt::RightButton, {}, Local(start));
        QTest::mouseMove(m_window.get(), Local(start + QPoint(40, 40)));
        QTest::mouseRelease(m_window.get(), Qt::RightButton, {}, Local(start + QPoint(40, 40)));
        QCOMPARE(m_window->geometry(), kStart);
    }

    void buttonInCaptionBandKeepsItsClick() {
        QSignalSpy clicked(m_button, &QPushButton::clicked);
        // Sent through the window at the button's position, so the frame has the chance to take
        // the press for a drag, which it must not do.
        const QPoint onButton = m_window->mapToGlobal(QPoint(310, 15));
        Press(onButton);
        MoveHeld(onButton + QPoint(1, 1));
        Release(onButton + QPoint(1, 1));
        // Exactly one, so a lost click and a doubled click both fail.
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(m_window->geometry(), kStart);
    }

    void freeMove() {
        QVERIFY(!IsFreeMove(m_window.get()));
        SetFreeMove(m_window.get(), true);
        QVERIFY(IsFreeMove(m_window.get()));
        // The same press in the middle that clientAreaDoesNotMove expects to do nothing.
        Drag(QPoint(200, 150), QPoint(-40, 25));
        QCOMPARE(m_window->geometry(), kStart.translated(-40, 25));
        // The resize strips still resize.
        Drag(QPoint(397, 297), QPoint(10, 10));
        // The origin stays at (160, 175) from the move, and the corner drag adds (10, 10) to the
        // size.
        QCOMPARE(m_window->geometry(),
                 QRect(kStart.translated(-40, 25).topLeft(), QSize(410, 310)));

        SetFreeMove(m_window.get(), false);
        // Taken afresh, since the window no longer matches kStart in place or size.
        const QRect before = m_window->geometry();
        Drag(QPoint(200, 150), QPoint(30, 30));
        QCOMPARE(m_window->geometry(), before);
    }

    void freeMoveInstallsTheFrame() {
        QWidget other(nullptr, Qt::FramelessWindowHint);
        other.setGeometry(kStart);
        // InstallFramelessWindowProc is not called for this window, so the drag below works only
        // if this call sets the frame up.
        SetFreeMove(&other, true);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        const QPoint start = other.mapToGlobal(QPoint(200, 200));
        // Drag() is tied to m_window, so local positions are worked out by hand from the geometry
        // at each event. Press and release both come to (200, 200), as the window has followed by
        // (15, 5) in between.
        QTest::mousePress(&other, Qt::LeftButton, {}, start - other.geometry().topLeft());
        QTest::mouseMove(&other, start + QPoint(15, 5) - other.geometry().topLeft());
        QTest::mouseRelease(&other, Qt::LeftButton, {},
                            start + QPoint(15, 5) - other.geometry().topLeft());
        QCOMPARE(other.geometry(), kStart.translated(15, 5));
    }

    void maximisedWindowIsNotDragged() {
        m_window->showMaximized();
        QTRY_VERIFY(m_window->isMaximized());
        // The state flag can change before the geometry does; without this wait the rectangle
        // saved next could still be the old one.
        QTRY_VERIFY(m_window->geometry() != kStart);
        const QRect maximised = m_window->geometry();
        Drag(QPoint(100, 15), QPoint(50, 50));
        QCOMPARE(m_window->geometry(), maximised);
    }

    // A double click in the band runs the window's action and moves nothing; below the band, in a
    // resize strip or on a button it does not.
    void doubleClickInTheBand_data() {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<int>("runs");
        QTest::newRow("caption band") << QPoint(100, 15) << 1;
        // Beyond the rows tried for dragging but under the 40 passed to SetCaptionDoubleClick, so
        // the double click follows its own band height.
        QTest::newRow("below the top strip, inside the band") << QPoint(100, 35) << 1;
        QTest::newRow("below the band") << QPoint(100, 45) << 0;
        QTest::newRow("top strip") << QPoint(100, 2) << 0;
        QTest::newRow("button") << QPoint(320, 15) << 0;
    }

    void doubleClickInTheBand() {
        QFETCH(QPoint, at);
        QFETCH(int, runs);
        int ran = 0;
        // The action holds a reference to the local counter, so it must not run after this
        // function returns. Counting, rather than setting a flag, also catches an action run
        // twice.
        SetCaptionDoubleClick(m_window.get(), 40, [&ran] { ++ran; });
        QTest::mouseDClick(m_window.get(), Qt::LeftButton, {}, at);
        QCOMPARE(ran, runs);
        QCOMPARE(m_window->geometry(), kStart);
    }

    // A press that does not move is not a drag; a small slip of the pointer is not one either.
    void pressWithoutMotionMovesNothing() {
        const QPoint start = m_window->mapToGlobal(QPoint(100, 15));
        Press(start);
        MoveHeld(start + QPoint(1, 1));
        Release(start + QPoint(1, 1));
        QCOMPARE(m_window->geometry(), kStart);
        // Passes through (1, 1), which alone moves nothing, to (2, 2). Once the drag starts, the
        // window must make up the whole distance from the press, not just the part past the
        // threshold.
        Drag(QPoint(100, 15), QPoint(2, 2));
        QCOMPARE(m_window->geometry(), kStart.translated(2, 2));
    }

    void hoverShapes_data() {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<int>("shape");
        // Opposite corners share a diagonal: SizeFDiagCursor for top-left and bottom-right,
        // SizeBDiagCursor for the other two.
        QTest::newRow("bottom-right") << QPoint(398, 298) << int(Qt::SizeFDiagCursor);
        QTest::newRow("top-left") << QPoint(1, 1) << int(Qt::SizeFDiagCursor);
        QTest::newRow("top-right") << QPoint(398, 1) << int(Qt::SizeBDiagCursor);
        QTest::newRow("bottom-left") << QPoint(1, 298) << int(Qt::SizeBDiagCursor);
        QTest::newRow("left") << QPoint(2, 150) << int(Qt::SizeHorCursor);
        QTest::newRow("right") << QPoint(397, 150) << int(Qt::SizeHorCursor);
        QTest::newRow("top") << QPoint(200, 2) << int(Qt::SizeVerCursor);
        QTest::newRow("bottom") << QPoint(200, 297) << int(Qt::SizeVerCursor);
        QTest::newRow("caption band") << QPoint(100, 20) << int(Qt::SizeAllCursor);
        QTest::newRow("client") << QPoint(100, 100) << int(Qt::ArrowCursor);
        QTest::newRow("button in the band") << QPoint(310, 15) << int(Qt::ArrowCursor);
    }
    // A child that takes pointer moves for itself never passes them to the window, yet the
    // frame's shape must not stay on over it (children inherit the window's cursor).
    void childTakingMovesGetsNoFrameShape() {
        auto* view = new MoveTaker(m_window.get());
        // Covers x 1 to 398 and y 60 to 298, which leaves column 0 to the window for the last
        // check.
        view->setGeometry(1, 60, 398, 239);
        // Without tracking, a widget receives moves only while a button is held.
        view->setMouseTracking(true);
        // A child created after its parent was shown stays hidden until shown itself.
        view->show();
        // Puts the band's shape on the window first, so there is something for the child to
        // inherit wrongly.
        QTest::mouseMove(m_window.get(), QPoint(100, 20));
        QCOMPARE(m_window->cursor().shape(), Qt::SizeAllCursor);
        QTest::mouseMove(m_window.get(), QPoint(100, 100));
        // With no cursor of its own, the child reports its parent's, so this fails if the band's
        // shape is still set.
        QCOMPARE(view->cursor().shape(), Qt::ArrowCursor);
        // The window's own edge column beside the child still shapes.
        QTest::mouseMove(m_window.get(), QPoint(0, 100));
        QCOMPARE(m_window->cursor().shape(), Qt::SizeHorCursor);
    }

    void hoverShapes() {
        QFETCH(QPoint, at);
        QFETCH(int, shape);
        // Start from a different shape so a missed update shows.
        QTest::mouseMove(m_window.get(), QPoint(200, 2));
        // Back from the top strip's shape to the arrow, so rows that expect another shape need the
        // last move to set it.
        QTest::mouseMove(m_window.get(), QPoint(100, 100));
        QTest::mouseMove(m_window.get(), at);
        QCOMPARE(int(m_window->cursor().shape()), shape);
    }
};

}  // namespace

// Supplies main() with the application object widgets need. The moc include has to follow the
// class, as its Q_OBJECT is in this source file and not in a header.
QTEST_MAIN(FramelessTests)

#include "frameless_tests.moc"
