// Hover tracking: the enter action once on entering, the leave action once on leaving.
#include <QLabel>
#include <QTest>
#include <QWidget>

#include <memory>

#include "chrome/hover.h"

using namespace velmora;

namespace {

// Drives hover tracking in two ways: with simulated mouse moves over a small label in a real
// window, and by calling HoverStep directly on widgets that are not shown. Register installs
// actions that count enters and leaves and show or hide a panel, so a test can compare totals with
// what is visible. init builds a new window, zeroes the counts and parks the pointer off the
// label; cleanup destroys the window and drops the registrations. The counters are shared by every
// widget registered in a test.
class HoverTests : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QWidget> m_window;
    // Owned by m_window as its child, like the panel; both pointers are valid only from init until
    // cleanup.
    QLabel* m_picture = nullptr;
    QWidget* m_panel = nullptr;
    int m_enters = 0;
    int m_leaves = 0;

    // The actions capture this and read m_panel when they run, so they may be used only while the
    // window made by init exists.
    void Register(QWidget* widget) {
        RegisterHover(
            widget,
            [this] {
                ++m_enters;
                m_panel->setVisible(true);
            },
            [this] {
                ++m_leaves;
                m_panel->setVisible(false);
            });
    }

private Q_SLOTS:
    void init() {
        m_enters = 0;
        m_leaves = 0;
        m_window = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
        m_window->setGeometry(100, 100, 400, 300);
        m_picture = new QLabel(m_window.get());
        m_picture->setObjectName(QStringLiteral("图片_手机"));
        // Covers x 200 to 212 and y 22 to 40. The paths below probe these limits: (212, 40) is the
        // last pixel on it, (199, 30) and (206, 41) are just off.
        m_picture->setGeometry(200, 22, 13, 19);
        m_panel = new QWidget(m_window.get());
        m_panel->setObjectName(QStringLiteral("广告"));
        m_panel->setGeometry(100, 60, 280, 200);
        // Starts hidden because the enter action is what shows it; its area from y = 60 lies
        // wholly below the picture.
        m_panel->hide();
        Register(m_picture);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // Starts the pointer away from the picture, so the first move onto it in a test is a real
        // change from off to on.
        QTest::mouseMove(m_window.get(), QPoint(5, 280));
    }
    void cleanup() {
        // The window goes first, while its registration still exists; the release then drops
        // whatever is left, so no action reaches the next test.
        m_window.reset();
        ReleaseHoverRegistrations();
    }

    // Each row is one pointer move; the counts are the totals after it.
    void movesOnOverAndOff_data() {
        QTest::addColumn<QList<QPoint>>("path");
        QTest::addColumn<QList<int>>("enters");
        QTest::addColumn<QList<int>>("leaves");
        QTest::newRow("on, over, off")
            << QList<QPoint>{{150, 30}, {200, 22}, {205, 30}, {212, 40}, {220, 30}, {300, 250}}
            << QList<int>{0, 1, 1, 1, 1, 1} << QList<int>{0, 0, 0, 0, 1, 1};
        QTest::newRow("twice across")
            << QList<QPoint>{{206, 30}, {199, 30}, {206, 30}, {206, 31}, {206, 41}}
            << QList<int>{1, 1, 2, 2, 2} << QList<int>{0, 1, 1, 1, 2};
        // The first move shows the panel, so the second lands on a widget that the enter action
        // itself brought up. That must count as leaving the picture, which hides the panel again.
        QTest::newRow("over the panel below is off the picture")
            << QList<QPoint>{{206, 40}, {206, 70}, {206, 100}} << QList<int>{1, 1, 1}
            << QList<int>{0, 1, 1};
    }
    void movesOnOverAndOff() {
        QFETCH(QList<QPoint>, path);
        QFETCH(QList<int>, enters);
        QFETCH(QList<int>, leaves);
        for (qsizetype i = 0; i < path.size(); ++i) {
            QTest::mouseMove(m_window.get(), path[i]);
            // The index of the move is the failure message, since one row checks several moves.
            const QByteArray step = QByteArray::number(i);
            QVERIFY2(m_enters == enters[i], step.constData());
            QVERIFY2(m_leaves == leaves[i], step.constData());
            // Totals differ by one while the pointer is on the picture and are equal otherwise, so
            // the comparison gives the expected visibility.
            QCOMPARE(m_panel->isVisible(), m_enters > m_leaves);
        }
    }

    void leavingTheWindowLeavesThePicture() {
        QWidget other(nullptr, Qt::FramelessWindowHint);
        // Placed right of the first window, which ends at x = 499, so the two do not overlap and
        // the next move really changes windows.
        other.setGeometry(600, 100, 200, 200);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        QTest::mouseMove(m_window.get(), QPoint(205, 30));
        QCOMPARE(m_enters, 1);
        QTest::mouseMove(&other, QPoint(50, 50));
        QCOMPARE(m_leaves, 1);
        QVERIFY(!m_panel->isVisible());
    }

    void hidingThePictureEndsTheHover() {
        QTest::mouseMove(m_window.get(), QPoint(205, 30));
        QCOMPARE(m_enters, 1);
        // No pointer move follows: hiding the widget has to run the leave action by itself, before
        // hide() returns.
        m_picture->hide();
        QCOMPARE(m_leaves, 1);
        QVERIFY(!IsHovering(m_picture));
    }

    void stepStates_data() {
        QTest::addColumn<QList<bool>>("over");
        QTest::addColumn<QList<int>>("results");
        QTest::addColumn<int>("enters");
        QTest::addColumn<int>("leaves");
        // Results read as 1 for entering, 3 for staying on and 2 for being off. As 2 comes back
        // both on leaving and while already off, the leave count is what tells the two apart.
        QTest::newRow("enter, stay, leave")
            << QList<bool>{true, true, false} << QList<int>{1, 3, 2} << 1 << 1;
        QTest::newRow("off while off runs nothing")
            << QList<bool>{false, false} << QList<int>{2, 2} << 0 << 0;
        QTest::newRow("leave only once")
            << QList<bool>{true, false, false} << QList<int>{1, 2, 2} << 1 << 1;
        QTest::newRow("re-enter") << QList<bool>{true, false, true, true} << QList<int>{1, 2, 1, 3}
                                  << 2 << 1;
    }
    void stepStates() {
        QFETCH(QList<bool>, over);
        QFETCH(QList<int>, results);
        QFETCH(int, enters);
        QFETCH(int, leaves);
        QWidget widget;
        // Nothing is shown or moved here; HoverStep is told directly whether the pointer is over
        // the widget. The picture stays off, so the shared counts come from this widget alone.
        Register(&widget);
        for (qsizetype i = 0; i < over.size(); ++i) {
            QCOMPARE(HoverStep(&widget, over[i]), results[i]);
            QCOMPARE(IsHovering(&widget), results[i] != kHoverLeft);
        }
        QCOMPARE(m_enters, enters);
        QCOMPARE(m_leaves, leaves);
    }

    void unregisteredWidgetRunsNothing() {
        QWidget widget;
        QCOMPARE(HoverStep(&widget, true), int(kHoverLeft));
        QCOMPARE(m_enters, 0);
        QVERIFY(!IsHovering(&widget));
    }

    void registeringAgainReplacesTheActions() {
        QWidget widget;
        int replaced = 0;
        Register(&widget);
        // The second registration must replace the first, not add to it: one enter raises replaced
        // to 1 and leaves m_enters at 0.
        RegisterHover(
            &widget, [&replaced] { ++replaced; }, [] {});
        HoverStep(&widget, true);
        QCOMPARE(replaced, 1);
        QCOMPARE(m_enters, 0);
    }

    void destroyedWidgetDropsItsRegistration() {
        auto widget = std::make_unique<QWidget>();
        QWidget* address = widget.get();
        Register(address);
        HoverStep(address, true);
        widget.reset();
        // The widget is gone, so the address may serve only as a key to look up and must not be
        // dereferenced.
        QVERIFY(!IsHovering(address));
        // A new widget at any address starts unregistered.
        QWidget fresh;
        QCOMPARE(HoverStep(&fresh, true), int(kHoverLeft));
        // Still 1 from the step before the widget was destroyed; the new widget added nothing.
        QCOMPARE(m_enters, 1);
    }

    void releaseDropsEverything() {
        // Drops the picture's registration made by init, so moving on and off it must run neither
        // action. cleanup releases a second time, with nothing registered.
        ReleaseHoverRegistrations();
        QTest::mouseMove(m_window.get(), QPoint(205, 30));
        QTest::mouseMove(m_window.get(), QPoint(300, 250));
        QCOMPARE(m_enters, 0);
        QCOMPARE(m_leaves, 0);
    }
};

}  // namespace

QTEST_MAIN(HoverTests)

#include "hover_tests.moc"
