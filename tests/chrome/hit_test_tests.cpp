// The frame's hit-test table: every code, the exclusive right and bottom edges, negative screen
// coordinates; and the grip in a framed window's margin.
#include <QObject>
#include <QTest>

#include "chrome/frameless.h"

using namespace velmora;

namespace {

// Checks, point by point, which code a screen position gets from FramelessHitTest and
// FramedHitTest. Each data slot states its points as offsets from window edges, turns them into
// absolute screen coordinates for several window positions, and adds one row per combination.
// QTest then calls the slot of the same name without "_data" once for each row. These slots work
// on plain rectangles, so no window is made and rows share no state. The first table covers a
// plain window, the second a window whose visible part lies inside a margin.
class HitTestTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void codes_data() {
        QTest::addColumn<QRect>("window");
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<int>("code");

        // Points relative to the window's left/top (positive offsets) or right/bottom edges
        // (negative offsets from the exclusive edge), checked on the primary monitor and on
        // monitors left of and above it.
        struct Row {
            const char* name;
            // Added to the left edge, or to the exclusive right edge when fromRight is set: -1
            // from the right is the last pixel inside, 0 the first one outside.
            int dx;
            bool fromRight;
            int dy;
            bool fromBottom;
            // Kept as a plain number and not a kHit constant, so a changed return value fails here
            // even if the constant changes with it.
            int code;
        };
        // The rows bracket strips 5 pixels wide: offsets 0 to 4 from the left or top, -5 to -1
        // from the right or bottom. The caption band is rows 5 to 29 between the side strips, and
        // a strip wins over it: (2, 15) gives 10, not 2. Points outside the window give 1, like
        // the client area.
        const Row rows[] = {
            {"bottom-right corner, 3 inside", -3, true, -3, true, 17},
            {"bottom-right corner, inner pixel", -5, true, -5, true, 17},
            {"bottom-right corner, last pixel", -1, true, -1, true, 17},
            {"bottom strip left of bottom-right corner", -6, true, -5, true, 15},
            {"right strip above bottom-right corner", -5, true, -6, true, 11},
            {"bottom-left corner", 0, false, -1, true, 16},
            {"bottom-left corner, inner pixel", 4, false, -5, true, 16},
            {"bottom strip right of bottom-left corner", 5, false, -5, true, 15},
            {"top-left corner", 0, false, 0, false, 13},
            {"top-left corner, inner pixel", 4, false, 4, false, 13},
            {"top-right corner", -1, true, 0, false, 14},
            {"top-right corner, inner pixel", -5, true, 4, false, 14},
            {"left edge middle, 3 inside", 3, false, 300, false, 10},
            {"left edge inside the caption band", 2, false, 15, false, 10},
            {"left strip inner column", 4, false, 300, false, 10},
            {"top strip away from corners", 100, false, 2, false, 12},
            {"top strip last row", 100, false, 4, false, 12},
            {"right edge middle", -3, true, 300, false, 11},
            {"right edge inside the caption band", -2, true, 15, false, 11},
            {"bottom edge middle", 400, false, -2, true, 15},
            {"caption band first row", 100, false, 5, false, 2},
            {"caption band (left + 100, top + 20)", 100, false, 20, false, 2},
            {"caption band last row", 100, false, 29, false, 2},
            {"below the caption band", 100, false, 30, false, 1},
            {"client (left + 100, top + 40)", 100, false, 40, false, 1},
            {"client next to the left strip", 5, false, 300, false, 1},
            {"client next to the right strip", -6, true, 300, false, 1},
            {"client above the bottom strip", 400, false, -6, true, 1},
            {"exactly on the right edge", 0, true, 300, false, 1},
            {"exactly on the bottom edge", 400, false, 0, true, 1},
            {"on the bottom-right exclusive corner", 0, true, 0, true, 1},
            {"left of the window", -1, false, 300, false, 1},
            {"above the window", 100, false, -1, false, 1},
        };
        const QRect windows[] = {
            QRect(100, 200, 800, 600),
            QRect(-1920, 300, 800, 600),
            QRect(-1000, -1080, 800, 600),
        };
        for (const QRect& w : windows) {
            // Worked out by hand because QRect::right() and bottom() name the last pixel inside,
            // one less than the exclusive edge. For the first window right is 900 and bottom 800,
            // so the first row probes (897, 797).
            const int right = w.x() + w.width();
            const int bottom = w.y() + w.height();
            for (const Row& r : rows) {
                const QPoint p(r.fromRight ? right + r.dx : w.x() + r.dx,
                               r.fromBottom ? bottom + r.dy : w.y() + r.dy);
                // The window's origin is part of the row name, as the same table runs for each
                // rectangle and the names would otherwise repeat.
                QTest::addRow("%s @ %d,%d", r.name, w.x(), w.y()) << w << p << r.code;
            }
        }
        // A window smaller than two strips: the corners win in their order.
        QTest::addRow("tiny window, centre") << QRect(-50, -50, 8, 8) << QPoint(-46, -46) << 17;
        // This pixel is 8 away from the exclusive right and bottom edges, beyond their strips, so
        // the top-left corner alone applies. The centre probed above is 4 in from the left and top
        // and -4 from the right and bottom, inside all four strips at once, and there bottom-right
        // wins.
        QTest::addRow("tiny window, top-left pixel")
            << QRect(-50, -50, 8, 8) << QPoint(-50, -50) << 13;
    }
    void codes() {
        QFETCH(QRect, window);
        QFETCH(QPoint, pointer);
        QFETCH(int, code);
        QCOMPARE(FramelessHitTest(window, pointer), code);
    }

    // A window drawn 10 pixels inside its own rectangle: the margin around the visible part is
    // grip on every side, the corners reaching along the edges; inside, the frame's own table.
    void framedCodes_data() {
        QTest::addColumn<QRect>("visible");
        QTest::addColumn<int>("margin");
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<int>("code");
        struct Row {
            const char* name;
            int dx;
            bool fromRight;
            int dy;
            bool fromBottom;
            int code;
        };
        // Offsets from the visible part's left/top, or from its exclusive right/bottom edge.
        const Row rows[] = {
            {"2 outside the right edge", 1, true, 300, false, kHitRight},
            {"3 outside the right edge", 2, true, 300, false, kHitRight},
            {"outermost margin column, right", 9, true, 300, false, kHitRight},
            {"beyond the margin, right", 10, true, 300, false, kHitNowhere},
            {"2 outside the left edge", -2, false, 300, false, kHitLeft},
            {"outermost margin column, left", -10, false, 300, false, kHitLeft},
            {"beyond the margin, left", -11, false, 300, false, kHitNowhere},
            {"2 above the top edge", 400, false, -2, false, kHitTop},
            {"3 below the bottom edge", 400, false, 2, true, kHitBottom},
            {"outside the bottom-right corner", 2, true, 2, true, kHitBottomRight},
            {"outside the top-left corner", -3, false, -3, false, kHitTopLeft},
            {"outside the top-right corner", 2, true, -2, false, kHitTopRight},
            {"outside the bottom-left corner", -2, false, 2, true, kHitBottomLeft},
            {"right of the visible part, 15 above its bottom", 2, true, -15, true, kHitBottomRight},
            {"right of the visible part, 17 above its bottom", 2, true, -17, true, kHitRight},
            {"below the visible part, 15 in from its left", 15, false, 2, true, kHitBottomLeft},
            {"below the visible part, 16 in from its left", 16, false, 2, true, kHitBottom},
            {"above the visible part, 16 in from its right", -16, true, -2, false, kHitTopRight},
            {"left of the visible part, 15 below its top", -2, false, 15, false, kHitTopLeft},
            {"left of the visible part, 16 below its top", -2, false, 16, false, kHitLeft},
            {"3 inside the right edge", -3, true, 300, false, kHitRight},
            {"3 inside the bottom-right corner", -3, true, -3, true, kHitBottomRight},
            {"inside, caption band", 100, false, 20, false, kHitCaption},
            {"inside, client", 100, false, 40, false, kHitClient},
            {"inside, next to the right strip", -6, true, 300, false, kHitClient},
        };
        // With the margin of 10 used below, the first rectangle stands for a whole window of (100,
        // 200, 820, 620). Its exclusive right edge is 910, so the grip columns there are 910 to
        // 919 and 920 is already nowhere.
        const QRect visibles[] = {QRect(110, 210, 800, 600), QRect(-1910, -1070, 800, 600)};
        for (const QRect& v : visibles) {
            const int right = v.x() + v.width();
            const int bottom = v.y() + v.height();
            for (const Row& r : rows) {
                const QPoint p(r.fromRight ? right + r.dx : v.x() + r.dx,
                               r.fromBottom ? bottom + r.dy : v.y() + r.dy);
                QTest::addRow("%s @ %d,%d", r.name, v.x(), v.y()) << v << 10 << p << r.code;
            }
        }
        // Without a margin nothing outside is grip.
        QTest::addRow("no margin, 2 outside the right edge")
            << QRect(110, 210, 800, 600) << 0 << QPoint(911, 500) << int(kHitNowhere);
        // x = 908 is 2 before the exclusive right edge at 910, so the inner strip still works with
        // a margin of 0. The casts to int match the column's declared type, which QTest checks
        // when a value is streamed in.
        QTest::addRow("no margin, inside the right strip")
            << QRect(110, 210, 800, 600) << 0 << QPoint(908, 500) << int(kHitRight);
    }
    void framedCodes() {
        QFETCH(QRect, visible);
        QFETCH(int, margin);
        QFETCH(QPoint, pointer);
        QFETCH(int, code);
        QCOMPARE(FramedHitTest(visible, margin, pointer), code);
    }
};

}  // namespace

QTEST_MAIN(HitTestTests)

#include "hit_test_tests.moc"
