// The frame's hit-test table: every code, the exclusive right and bottom edges, negative screen
// coordinates.
#include <QObject>
#include <QTest>

#include "chrome/frameless.h"

using namespace velmora;

namespace {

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
            int dx;
            bool fromRight;
            int dy;
            bool fromBottom;
            int code;
        };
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
            const int right = w.x() + w.width();
            const int bottom = w.y() + w.height();
            for (const Row& r : rows) {
                const QPoint p(r.fromRight ? right + r.dx : w.x() + r.dx,
                               r.fromBottom ? bottom + r.dy : w.y() + r.dy);
                QTest::addRow("%s @ %d,%d", r.name, w.x(), w.y()) << w << p << r.code;
            }
        }
        // A window smaller than two strips: the corners win in their order.
        QTest::addRow("tiny window, centre") << QRect(-50, -50, 8, 8) << QPoint(-46, -46) << 17;
        QTest::addRow("tiny window, top-left pixel")
            << QRect(-50, -50, 8, 8) << QPoint(-50, -50) << 13;
    }
    void codes() {
        QFETCH(QRect, window);
        QFETCH(QPoint, pointer);
        QFETCH(int, code);
        QCOMPARE(FramelessHitTest(window, pointer), code);
    }
};

}  // namespace

QTEST_MAIN(HitTestTests)

#include "hit_test_tests.moc"
