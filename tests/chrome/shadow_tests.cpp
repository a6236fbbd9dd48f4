// The drop shadow: placement around the host, the ring's alpha, the outline rule, tracking of the
// host's moves, sizes and states, and the drawing helpers.
#include <QBuffer>
#include <QPainter>
#include <QPointer>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <memory>

#include "chrome/shadow.h"

using namespace velmora;

namespace {

// Checks a shadow window attached to a top-level host widget, then the drawing helpers on their
// own. Window tests call AttachShadow on a host that init made, show it, and read back the
// shadow's geometry, mask, properties and rendered image. CrossSections and FirstVisiblePixel turn
// that image into alpha lists, compared with the profiles here or with a linear step. Changes that
// arrive through the event loop are polled with QTRY macros, while plain comparisons demand an
// immediate result. Built-in images are shared between hosts, so cleanup releases them after each
// test.
const QList<int> kProfile10{11, 19, 28, 40, 53, 68, 85, 105, 122, 137};
// Both profiles run from the outermost pixel inwards, growing darker towards the host, and have
// one entry per pixel of shadow width.
const QList<int> kProfile5{15, 31, 53, 79, 111};

// Alpha along the four edge cross-sections, outer edge first, `count` pixels deep.
struct Sections {
    QList<int> top, left, bottom, right;
};
// Samples along the middle column and middle row, far from the rounded corners. In an 820 x 620
// image the first entries come from (410, 0), (0, 310), (410, 619) and (819, 310). count must not
// exceed the image's width or height.
Sections CrossSections(const QImage& image, int count) {
    Sections s;
    const int mx = image.width() / 2;
    const int my = image.height() / 2;
    for (int i = 0; i < count; ++i) {
        s.top << qAlpha(image.pixel(mx, i));
        s.left << qAlpha(image.pixel(i, my));
        s.bottom << qAlpha(image.pixel(mx, image.height() - 1 - i));
        s.right << qAlpha(image.pixel(image.width() - 1 - i, my));
    }
    return s;
}

// The first pixel inside `area` whose alpha is not 0, or (-1, -1).
QPoint FirstVisiblePixel(const QImage& image, const QRect& area) {
    // The area must lie within the image, as pixel() has no valid result outside it. QRect's
    // bottom() and right() are the last pixels inside, hence the inclusive loops.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (qAlpha(image.pixel(x, y)) != 0) {
                return {x, y};
            }
        }
    }
    // No pixel has negative coordinates, so this cannot be mistaken for a find.
    return {-1, -1};
}

class ShadowTests : public QObject {
    Q_OBJECT

private:
    // Owns the host, and through it the shadow, which is a child of the host in Qt's object tree.
    std::unique_ptr<QWidget> m_host;

    QWidget* Host() { return m_host.get(); }
    // Waits until the window system has exposed the host, so that later checks see a window that
    // is really up.
    void ShowHost() {
        m_host->show();
        QVERIFY(QTest::qWaitForWindowExposed(Host()));
    }

private Q_SLOTS:
    // The host is left hidden so that a test can attach a shadow before or after the first show.
    // Its rectangle (100, 100, 800, 600) is the base of the expected numbers in the tests.
    void init() {
        m_host = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
        m_host->setGeometry(100, 100, 800, 600);
    }
    void cleanup() {
        // Destroys the host together with its shadow before the images that the shadow draws from
        // are released.
        m_host.reset();
        ReleaseShadowImages();
    }

    void placedAroundTheHost() {
        QVERIFY(AttachShadow(Host(), 0, 10));
        ShowHost();
        QWidget* shadow = ShadowWindowFor(Host());
        QVERIFY(shadow);
        QTRY_VERIFY(shadow->isVisible());
        // The shadow reaches 10 pixels beyond each side: 100 - 10 = 90 for the position, 800 + 20
        // = 820 and 600 + 20 = 620 for the size.
        QCOMPARE(shadow->geometry(), QRect(90, 90, 820, 620));
        QCOMPARE(RenderedShadowImage(Host()).size(), QSize(820, 620));
        // Owned, click-through, translucent, never activated.
        QCOMPARE(shadow->parentWidget(), Host());
        // Having a parent makes the shadow live and die with the host; being a window as well lets
        // it lie outside the host's rectangle.
        QVERIFY(shadow->isWindow());
        QVERIFY(shadow->windowFlags().testFlag(Qt::Tool));
        QVERIFY(shadow->windowFlags().testFlag(Qt::WindowTransparentForInput));
        QVERIFY(shadow->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
        QVERIFY(shadow->testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(shadow->testAttribute(Qt::WA_ShowWithoutActivating));
        QVERIFY(!shadow->isActiveWindow());
        // The properties keep their names.
        QCOMPARE(qvariant_cast<QObject*>(Host()->property("Lumeni.WndShadow")), shadow);
        // Colour and size are stored on the shadow, while the link to the shadow and the tracker
        // are stored on the host.
        QCOMPARE(shadow->property("Lumeni.WndShadow.Color").toUInt(), 0u);
        QCOMPARE(shadow->property("Lumeni.WndShadow.Size").toInt(), 10);
        QVERIFY(Host()->property("Lumeni.WndShadow.Proc").isValid());
        // Only the ring is part of the window: the host's area is cut out.
        QCOMPARE(shadow->mask(), QRegion(0, 0, 820, 620).subtracted(QRegion(10, 10, 800, 600)));
    }

    void maskFollowsSizeAndWidth() {
        QVERIFY(AttachShadow(Host(), 0, 10));
        ShowHost();
        QWidget* shadow = ShadowWindowFor(Host());
        m_host->resize(500, 300);
        // The mask is in the shadow's own coordinates, so the hole starts at the shadow width, not
        // at the host's screen position.
        QTRY_COMPARE(shadow->mask(), QRegion(0, 0, 520, 320).subtracted(QRegion(10, 10, 500, 300)));
        QVERIFY(AttachShadow(Host(), 0x0000FF, 3));
        // Checked without waiting: a second attach has to update the mask before it returns. A
        // width of 3 gives 500 + 6 by 300 + 6 with the hole at (3, 3).
        QCOMPARE(shadow->mask(), QRegion(0, 0, 506, 306).subtracted(QRegion(3, 3, 500, 300)));
    }

    // Changing the host's window flags (the pin) recreates its native window.
    void survivesRecreatedHostWindow() {
        QVERIFY(AttachShadow(Host(), 0, 10));
        ShowHost();
        QWidget* shadow = ShadowWindowFor(Host());
        // setWindowFlags hides a visible widget, so the shadow has to disappear with it until the
        // host is shown again.
        m_host->setWindowFlags(m_host->windowFlags() | Qt::WindowStaysOnTopHint);
        QTRY_VERIFY(!shadow->isVisible());
        ShowHost();
        QTRY_VERIFY(shadow->isVisible());
        QCOMPARE(shadow->geometry(), QRect(90, 90, 820, 620));
        QVERIFY(shadow->windowHandle());
        // The host has a new native window by now, and the shadow must be tied to that one and not
        // to the window it was first attached to.
        QCOMPARE(shadow->windowHandle()->transientParent(), m_host->windowHandle());
    }

    void builtInRing_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<QList<int>>("profile");
        QTest::newRow("10 pixels") << 10 << kProfile10;
        QTest::newRow("5 pixels") << 5 << kProfile5;
    }
    void builtInRing() {
        QFETCH(int, size);
        QFETCH(QList<int>, profile);
        QVERIFY(AttachShadow(Host(), 0, size));
        ShowHost();
        const QImage image = RenderedShadowImage(Host());
        QCOMPARE(image.size(), QSize(800 + 2 * size, 600 + 2 * size));
        // Reads 3 pixels past the ring, where the host's area begins; the three zeros appended to
        // the profile prove that the ring stops there.
        const Sections s = CrossSections(image, size + 3);
        const QList<int> expected = profile + QList<int>{0, 0, 0};
        QCOMPARE(s.top, expected);
        QCOMPARE(s.left, expected);
        QCOMPARE(s.bottom, expected);
        QCOMPARE(s.right, expected);
        // The ring keeps its profile all along the edges, not only in the middle.
        for (int x : {20, 21, 100, image.width() - 22, image.width() - 21}) {
            // Checks the top rows at columns 20 in from either side as well. In an 820 pixel wide
            // image the right-hand pair is 798 and 799, and 799 has exactly 20 columns to its
            // right.
            for (int i = 0; i < size; ++i) {
                QCOMPARE(qAlpha(image.pixel(x, i)), profile[i]);
            }
        }
        QCOMPARE(FirstVisiblePixel(image, QRect(size, size, 800, 600)), QPoint(-1, -1));
        // Black everywhere it shows.
        for (int i = 0; i < size; ++i) {
            // Masks off the alpha byte, leaving red, green and blue, which must be 0 even where
            // the ring is faint.
            QCOMPARE(image.pixel(image.width() / 2, i) & 0xFFFFFFu, 0u);
        }
        // Rounded outer corners: the corner pixel is fainter than the edge's outer row.
        QVERIFY(qAlpha(image.pixel(0, 0)) < profile[0]);
        QVERIFY(qAlpha(image.pixel(image.width() - 1, image.height() - 1)) < profile[0]);
    }

    void outlines_data() {
        QTest::addColumn<quint32>("colour");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("step");
        QTest::addColumn<QRgb>("rgb");
        // Colours are given with red in the low byte, so 0x0000FF is red. The steps in these rows
        // fit whole-number division: 100 / size up to size 8, such as 100 / 8 = 12, and 150 / size
        // from size 9, such as 150 / 20 = 7.
        QTest::newRow("size 5 red") << quint32(0x0000FF) << 5 << 20 << qRgb(255, 0, 0);
        QTest::newRow("size 8 red") << quint32(0x0000FF) << 8 << 12 << qRgb(255, 0, 0);
        QTest::newRow("size 20 red") << quint32(0x0000FF) << 20 << 7 << qRgb(255, 0, 0);
        QTest::newRow("size 9 blue") << quint32(0xFF0000) << 9 << 16 << qRgb(0, 0, 255);
        QTest::newRow("size 1 green") << quint32(0x00FF00) << 1 << 100 << qRgb(0, 255, 0);
        // Black at a width other than 5 or 10 follows the outline rule too, and so does width 10
        // with a colour in the next row. The built-in profiles are expected for black at 5 and 10.
        QTest::newRow("size 7 black") << quint32(0) << 7 << 14 << qRgb(0, 0, 0);
        QTest::newRow("size 10 with a colour")
            << quint32(0xFFFFFF) << 10 << 15 << qRgb(255, 255, 255);
        QTest::newRow("size 5 mixed colour")
            << quint32(0x20A0F0) << 5 << 20 << qRgb(0xF0, 0xA0, 0x20);
    }
    void outlines() {
        QFETCH(quint32, colour);
        QFETCH(int, size);
        QFETCH(int, step);
        QFETCH(QRgb, rgb);
        QVERIFY(AttachShadow(Host(), colour, size));
        ShowHost();
        const QImage image = RenderedShadowImage(Host()).convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(image.size(), QSize(800 + 2 * size, 600 + 2 * size));
        const Sections s = CrossSections(image, size);
        for (int i = 0; i < size; ++i) {
            // Alpha rises by one step per pixel towards the host: size 8 with step 12 gives 12, 24
            // and so on up to 96.
            const int expected = step * (i + 1);
            for (int alpha : {s.top[i], s.left[i], s.bottom[i], s.right[i]}) {
                QVERIFY2(
                    qAbs(alpha - expected) <= 1,
                    qPrintable(
                        QStringLiteral("row %1: %2, expected %3").arg(i).arg(alpha).arg(expected)));
            }
            // Premultiplied storage rounds faint colours; compare with its tolerance.
            const QRgb p = image.pixel(image.width() / 2, i);
            // The fainter the pixel, the coarser its stored colour: at alpha 12 this allows 255 /
            // 12 + 1 = 22, at alpha 100 just 3. expected is at least one step, so it is never 0.
            const int tolerance = 255 / expected + 1;
            QVERIFY(qAbs(qRed(p) - qRed(rgb)) <= tolerance);
            QVERIFY(qAbs(qGreen(p) - qGreen(rgb)) <= tolerance);
            QVERIFY(qAbs(qBlue(p) - qBlue(rgb)) <= tolerance);
        }
        QCOMPARE(FirstVisiblePixel(image, QRect(size, size, 800, 600)), QPoint(-1, -1));
    }

    void followsMovesAndResizes() {
        QVERIFY(AttachShadow(Host(), 0, 10));
        ShowHost();
        QWidget* shadow = ShadowWindowFor(Host());
        m_host->move(300, 250);
        QTRY_COMPARE(shadow->geometry(), QRect(290, 240, 820, 620));
        m_host->resize(500, 400);
        QTRY_COMPARE(shadow->geometry(), QRect(290, 240, 520, 420));
        // Not polled: once the geometry is right, the rendered image must already have the new
        // size.
        QCOMPARE(RenderedShadowImage(Host()).size(), QSize(520, 420));
        // Puts the host at negative coordinates, as on a monitor left of and above the primary
        // one; -700 - 10 gives -710.
        m_host->setGeometry(-700, -500, 640, 480);
        QTRY_COMPARE(shadow->geometry(), QRect(-710, -510, 660, 500));
        QCOMPARE(CrossSections(RenderedShadowImage(Host()), 10).top, kProfile10);
    }

    // The window paints its ring straight onto itself, skipping what the mask cuts away; what it
    // shows must match the rendered ring pixel for pixel, for whole and partial repaints alike.
    void windowPaintsTheRenderedRing_data() {
        QTest::addColumn<quint32>("colour");
        QTest::addColumn<int>("size");
        QTest::addColumn<QSize>("hostSize");
        QTest::addColumn<QRect>("repaint");  // null: the whole window
        QTest::newRow("10 pixels, whole") << quint32(0) << 10 << QSize(800, 600) << QRect();
        QTest::newRow("5 pixels, whole") << quint32(0) << 5 << QSize(640, 480) << QRect();
        QTest::newRow("10 pixels, top-left corner")
            << quint32(0) << 10 << QSize(800, 600) << QRect(0, 0, 30, 30);
        // Columns 790 to 819 take in the ring's 810 to 819 and also part of the host's area, which
        // the mask removes.
        QTest::newRow("10 pixels, right edge")
            << quint32(0) << 10 << QSize(800, 600) << QRect(790, 100, 30, 200);
        // A thin band that crosses both sides: of columns 5 to 814, 5 to 9 and 810 to 814 belong
        // to the ring and the rest lies under the host.
        QTest::newRow("10 pixels, across the host")
            << quint32(0) << 10 << QSize(800, 600) << QRect(5, 300, 810, 4);
        QTest::newRow("10 pixels, tiny host") << quint32(0) << 10 << QSize(12, 9) << QRect();
        QTest::newRow("red outlines, whole")
            << quint32(0x0000FF) << 8 << QSize(500, 300) << QRect();
        // The window is 316 high, so rows 300 to 315 hold 8 rows of host area followed by the 8
        // outline rows.
        QTest::newRow("red outlines, bottom edge")
            << quint32(0x0000FF) << 8 << QSize(500, 300) << QRect(100, 300, 200, 16);
    }
    void windowPaintsTheRenderedRing() {
        QFETCH(quint32, colour);
        QFETCH(int, size);
        QFETCH(QSize, hostSize);
        QFETCH(QRect, repaint);
        // Resized before the attach, so the shadow is built for this size from the start.
        m_host->resize(hostSize);
        QVERIFY(AttachShadow(Host(), colour, size));
        ShowHost();
        QWidget* shadow = ShadowWindowFor(Host());
        QTRY_VERIFY(shadow->isVisible());
        // Both images are brought to the same format, so equal pixels compare equal without any
        // tolerance.
        const QImage rendered =
            RenderedShadowImage(Host()).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(rendered.size(), hostSize + QSize(2 * size, 2 * size));
        // A null rectangle in the table stands for the whole window.
        const QRect area = repaint.isNull() ? shadow->rect() : repaint;
        const QImage shown =
            shadow->grab(area).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(shown.size(), area.size());
        int ringPixels = 0;
        // Compares only what the mask keeps. Pixels under the host may be skipped when painting,
        // so their content says nothing.
        for (const QRect& rect : QRegion(area) & shadow->mask()) {
            for (int y = rect.top(); y <= rect.bottom(); ++y) {
                for (int x = rect.left(); x <= rect.right(); ++x) {
                    const QRgb expected = rendered.pixel(x, y);
                    // The grab starts at the area's own corner: with area (790, 100), window pixel
                    // (815, 150) is at (25, 50) in the grab.
                    const QRgb got = shown.pixel(x - area.x(), y - area.y());
                    QVERIFY2(got == expected, qPrintable(QStringLiteral("(%1, %2): %3, expected %4")
                                                             .arg(x)
                                                             .arg(y)
                                                             .arg(got, 8, 16)
                                                             .arg(expected, 8, 16)));
                    // Transparent pixels match trivially, so the ones with some alpha are counted
                    // to show that the comparison had something to test.
                    ringPixels += qAlpha(expected) > 0 ? 1 : 0;
                }
            }
        }
        // The probed part of the ring was really drawn, not just left empty on both sides.
        QVERIFY(ringPixels > 0);
    }

    void hiddenWithTheHost() {
        QVERIFY(AttachShadow(Host(), 0, 10));
        QWidget* shadow = ShadowWindowFor(Host());
        // Attaching to a hidden host must not bring the shadow up by itself.
        QVERIFY(!shadow->isVisible());
        ShowHost();
        QTRY_VERIFY(shadow->isVisible());
        m_host->hide();
        QTRY_VERIFY(!shadow->isVisible());
        ShowHost();
        QTRY_VERIFY(shadow->isVisible());
        QCOMPARE(shadow->geometry(), QRect(90, 90, 820, 620));
    }

    void hiddenWhileMinimisedOrMaximised_data() {
        QTest::addColumn<int>("state");
        // States are stored as int, which the column declares, and cast back to Qt::WindowState in
        // the test.
        QTest::newRow("minimised") << int(Qt::WindowMinimized);
        QTest::newRow("maximised") << int(Qt::WindowMaximized);
        QTest::newRow("full screen") << int(Qt::WindowFullScreen);
    }
    void hiddenWhileMinimisedOrMaximised() {
        QFETCH(int, state);
        QVERIFY(AttachShadow(Host(), 0, 10));
        ShowHost();
        QWidget* shadow = ShadowWindowFor(Host());
        QTRY_VERIFY(shadow->isVisible());
        m_host->setWindowState(Qt::WindowState(state));
        QTRY_VERIFY(!shadow->isVisible());
        m_host->showNormal();
        QTRY_VERIFY(shadow->isVisible());
        // Restoring may take several events, so both geometries are polled before the image size
        // is read once.
        QTRY_COMPARE(m_host->geometry(), QRect(100, 100, 800, 600));
        QTRY_COMPARE(shadow->geometry(), QRect(90, 90, 820, 620));
        QCOMPARE(RenderedShadowImage(Host()).size(), QSize(820, 620));
    }

    void secondAttachReplacesColourAndSize() {
        QVERIFY(AttachShadow(Host(), 0, 10));
        ShowHost();
        // A QPointer clears itself if the widget is deleted, so the comparison after the second
        // attach also shows that the same window was kept.
        QPointer<QWidget> shadow = ShadowWindowFor(Host());
        const QVariant tracker = Host()->property("Lumeni.WndShadow.Proc");
        QVERIFY(AttachShadow(Host(), 0x0000FF, 8));
        QCOMPARE(ShadowWindowFor(Host()), shadow.data());
        QCOMPARE(Host()->property("Lumeni.WndShadow.Proc"), tracker);
        // Replacing must reuse the one shadow; a second child of this name would mean two shadows
        // drawn on top of each other.
        QCOMPARE(Host()->findChildren<QWidget*>(QStringLiteral("Lumeni.Shadow")).size(), 1);
        QCOMPARE(shadow->property("Lumeni.WndShadow.Color").toUInt(), 0xFFu);
        QCOMPARE(shadow->property("Lumeni.WndShadow.Size").toInt(), 8);
        // With width 8 the shadow starts at 100 - 8 = 92 and measures 800 + 16 by 600 + 16.
        QCOMPARE(shadow->geometry(), QRect(92, 92, 816, 616));
        // Redrawn with the new rule at once, not at the next move.
        const QImage image = RenderedShadowImage(Host());
        // Width 8 has step 12, so the outermost row is 12 and the innermost, row 7, is 12 * 8 =
        // 96.
        QCOMPARE(qAlpha(image.pixel(image.width() / 2, 0)), 12);
        QCOMPARE(qAlpha(image.pixel(image.width() / 2, 7)), 96);
        // Same size, new colour: still redrawn.
        QVERIFY(AttachShadow(Host(), 0x00FF00, 8));
        const QRgb p = RenderedShadowImage(Host())
                           .convertToFormat(QImage::Format_ARGB32)
                           .pixel(image.width() / 2, 7);
        // Limits instead of exact values, as premultiplied storage at alpha 96 can shift a colour
        // slightly.
        QVERIFY(qGreen(p) > 240 && qRed(p) < 10);
        // One tracker: a move places the shadow once, correctly.
        m_host->move(140, 130);
        QTRY_COMPARE(shadow->geometry(), QRect(132, 122, 816, 616));
    }

    void noSizeMeansFive() {
        QVERIFY(AttachShadow(Host(), 0));
        ShowHost();
        // The size argument is left out above, so this reads the default, which also selects the 5
        // pixel built-in profile.
        QCOMPARE(ShadowWindowFor(Host())->property("Lumeni.WndShadow.Size").toInt(), 5);
        QCOMPARE(ShadowWindowFor(Host())->geometry(), QRect(95, 95, 810, 610));
        QCOMPARE(CrossSections(RenderedShadowImage(Host()), 5).top, kProfile5);
    }

    void sizeBelowOneRemovesTheShadow_data() {
        QTest::addColumn<int>("size");
        QTest::newRow("0") << 0;
        QTest::newRow("-3") << -3;
    }
    void sizeBelowOneRemovesTheShadow() {
        QFETCH(int, size);
        QVERIFY(AttachShadow(Host(), 0, 10));
        ShowHost();
        QPointer<QWidget> shadow = ShadowWindowFor(Host());
        // Returns false although the removal worked: the result tells whether the host has a
        // shadow after the call.
        QVERIFY(!AttachShadow(Host(), 0, size));
        // Null straight after the call, so the shadow is deleted at once and not left for the
        // event loop.
        QVERIFY(shadow.isNull());
        QVERIFY(!Host()->property("Lumeni.WndShadow").isValid());
        QVERIFY(!Host()->property("Lumeni.WndShadow.Proc").isValid());
        QVERIFY(RenderedShadowImage(Host()).isNull());
        // Nothing comes back on its own when the host moves.
        m_host->move(200, 200);
        // Something that must not happen cannot be polled for, so the event loop simply runs for a
        // short, fixed time.
        QTest::qWait(10);
        QVERIFY(Host()->findChildren<QWidget*>(QStringLiteral("Lumeni.Shadow")).isEmpty());
        // And a new attach works again.
        QVERIFY(AttachShadow(Host(), 0, 10));
        QTRY_VERIFY(ShadowWindowFor(Host())->isVisible());
        // The host was moved to (200, 200) while it had no shadow, so the new one has to use the
        // current position: 200 - 10 = 190.
        QCOMPARE(ShadowWindowFor(Host())->geometry(), QRect(190, 190, 820, 620));
    }

    void removingAnUnattachedHostIsQuiet() {
        // Removing where nothing is attached gives the same false as a real removal and leaves no
        // property behind.
        QVERIFY(!AttachShadow(Host(), 0, 0));
        QVERIFY(!Host()->property("Lumeni.WndShadow").isValid());
    }

    void childWidgetIsNoHost() {
        auto* child = new QWidget(Host());
        child->setGeometry(10, 10, 100, 100);
        // Only a top-level window can carry a shadow. The child is refused and gets no property,
        // though its parent would be a valid host.
        QVERIFY(!AttachShadow(child, 0, 10));
        QVERIFY(!child->property("Lumeni.WndShadow").isValid());
    }

    void nullHost() {
        // Each call here accepts a null host: it returns false, null or an empty image, or does
        // nothing.
        QVERIFY(!AttachShadow(nullptr, 0, 10));
        QVERIFY(!ShadowWindowFor(nullptr));
        UpdateShadow(nullptr);
        RenderShadow(nullptr, 10, 10);
        QVERIFY(RenderedShadowImage(nullptr).isNull());
    }

    void hostDestroyedWithItsShadow() {
        QVERIFY(AttachShadow(Host(), 0, 10));
        ShowHost();
        QPointer<QWidget> shadow = ShadowWindowFor(Host());
        // Destroying the host must take the shadow with it at once. cleanup then resets an already
        // empty pointer, which does nothing.
        m_host.reset();
        QVERIFY(shadow.isNull());
    }

    void tinyHostStillDraws() {
        // The host is smaller than the shadow around it, so opposite sides of the ring have almost
        // no middle part between them. The image is still 12 + 20 by 9 + 20, and 12 + 40 by 9 + 40
        // at width 20.
        m_host->setGeometry(100, 100, 12, 9);
        QVERIFY(AttachShadow(Host(), 0, 10));
        ShowHost();
        QCOMPARE(RenderedShadowImage(Host()).size(), QSize(32, 29));
        QVERIFY(AttachShadow(Host(), 0x0000FF, 20));
        QCOMPARE(RenderedShadowImage(Host()).size(), QSize(52, 49));
    }

    void makeArgb_data() {
        QTest::addColumn<quint32>("colour");
        QTest::addColumn<int>("alpha");
        QTest::addColumn<quint32>("argb");
        QTest::newRow("red") << quint32(0x0000FF) << 20 << quint32(0x14FF0000);
        QTest::newRow("green") << quint32(0x00FF00) << 100 << quint32(0x6400FF00);
        QTest::newRow("blue") << quint32(0xFF0000) << 150 << quint32(0x960000FF);
        // The input holds blue, green, red from high byte to low; the result holds alpha, red,
        // green, blue. So 0x123456 has red 0x56, green 0x34 and blue 0x12, and gives 0x80563412.
        QTest::newRow("mixed") << quint32(0x123456) << 0x80 << quint32(0x80563412);
        QTest::newRow("black opaque") << quint32(0) << 255 << quint32(0xFF000000);
        // The input's top byte must not leak into alpha, which comes from the second argument
        // alone.
        QTest::newRow("high byte ignored") << quint32(0xAB000000) << 1 << quint32(0x01000000);
    }
    void makeArgb() {
        QFETCH(quint32, colour);
        QFETCH(int, alpha);
        QFETCH(quint32, argb);
        QCOMPARE(MakeArgb(colour, alpha), argb);
    }

    void roundedRectPath_data() {
        QTest::addColumn<qreal>("radius");
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<bool>("inside");
        // Rectangle (10, 20, 400, 300).
        QTest::newRow("plain: corner pixel") << qreal(0) << QPointF(10.5, 20.5) << true;
        QTest::newRow("negative is plain") << qreal(-4) << QPointF(10.5, 20.5) << true;
        // The arc's centre is (14, 24). The point is 3.5 away in both directions, about 4.95 in
        // all and more than the radius 4, so it is cut off.
        QTest::newRow("r4: corner cut") << qreal(4) << QPointF(10.5, 20.5) << false;
        QTest::newRow("r4: along the top") << qreal(4) << QPointF(20, 20.5) << true;
        QTest::newRow("r4: bottom-right cut") << qreal(4) << QPointF(409.5, 319.5) << false;
        QTest::newRow("r4: centre") << qreal(4) << QPointF(210, 170) << true;
        QTest::newRow("r4: outside") << qreal(4) << QPointF(411, 170) << false;
        QTest::newRow("r500 limited to 100: far in the corner")
            << qreal(500) << QPointF(30, 40) << false;
        // This row pins the limit at 100. The arc then ends at x = 110 and the point is inside;
        // with half the height, 150, as radius it would be about 153 from the arc's centre and
        // outside.
        QTest::newRow("r500 limited to 100: near the top")
            << qreal(500) << QPointF(110, 25) << true;
        // With a radius of 1 the point is about 1.27 from the arc's centre at (11, 21), so it is
        // outside. A radius of 0.2 would have kept it inside.
        QTest::newRow("r0.2 raised to 1: corner pixel")
            << qreal(0.2) << QPointF(10.1, 20.1) << false;
    }
    void roundedRectPath() {
        QFETCH(qreal, radius);
        QFETCH(QPointF, point);
        QFETCH(bool, inside);
        const QPainterPath path = RoundedRectPath(10, 20, 400, 300, radius);
        QCOMPARE(path.contains(point), inside);
        // Rounding removes corners but must not shrink or shift the outline, whatever the radius
        // was limited to.
        QCOMPARE(path.boundingRect(), QRectF(10, 20, 400, 300));
        QCOMPARE(path.fillRule(), Qt::OddEvenFill);
    }

    void nineSliceMargins_data() {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<int>("m");
        QTest::newRow("100 x 100") << QSize(100, 100) << 20;
        // The pairs mark where the chosen margin changes: 81 still gives 20 and 80 gives 10; 51
        // still gives 10 and 50 gives 5.
        QTest::newRow("81 x 81") << QSize(81, 81) << 20;
        QTest::newRow("80 x 100") << QSize(80, 100) << 10;
        QTest::newRow("51 x 60") << QSize(51, 60) << 10;
        QTest::newRow("50 x 60") << QSize(50, 60) << 5;
        QTest::newRow("20 x 20") << QSize(20, 20) << 5;
    }
    void nineSliceMargins() {
        QFETCH(QSize, image);
        QFETCH(int, m);
        QImage source(image, QImage::Format_ARGB32_Premultiplied);
        source.fill(Qt::black);
        QImage target(300, 200, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&target);
        // Without explicit margins the function chooses them from the source size and returns what
        // it used. Only that result is checked, so the target's pixels do not matter.
        const NineSliceMargins used = DrawNineSlice(painter, source, 0, 0, 300, 200);
        QCOMPARE(used.left, m);
        QCOMPARE(used.top, m);
        // right and bottom are positions in the source, not thicknesses: an image 100 wide with
        // margin 20 gives 80, one 51 wide with margin 10 gives 41.
        QCOMPARE(used.right, image.width() - m);
        QCOMPARE(used.bottom, image.height() - m);
    }

    // Each of the nine source parts has its own colour; the probes check where each lands.
    void nineSliceParts_data() {
        QTest::addColumn<QPoint>("probe");
        QTest::addColumn<int>("part");
        // Target (10, 5, 300, 200) from a 100 x 100 image with margins 20/20/80/80.
        const int parts[][3] = {
            {10, 5, 0},    {29, 24, 0},   {30, 5, 1},    {289, 24, 1},  {290, 5, 2},
            {309, 24, 2},  {10, 25, 3},   {29, 184, 3},  {30, 25, 4},   {289, 184, 4},
            {160, 100, 4}, {290, 25, 5},  {309, 184, 5}, {10, 185, 6},  {29, 204, 6},
            {30, 185, 7},  {289, 204, 7}, {290, 185, 8}, {309, 204, 8},
        };
        // The probes sit mostly on the first and last pixels of a part. Columns 10 to 29, 30 to
        // 289 and 290 to 309 are left, middle and right; rows 5 to 24, 25 to 184 and 185 to 204
        // are top, middle and bottom.
        for (const auto& p : parts) {
            QTest::addRow("%d,%d", p[0], p[1]) << QPoint(p[0], p[1]) << p[2];
        }
        // -1 marks a probe just outside the target, which must stay unpainted.
        QTest::newRow("left of the target") << QPoint(9, 100) << -1;
        QTest::newRow("right of the target") << QPoint(310, 100) << -1;
        QTest::newRow("below the target") << QPoint(100, 205) << -1;
    }
    void nineSliceParts() {
        QFETCH(QPoint, probe);
        QFETCH(int, part);
        QImage source(100, 100, QImage::Format_ARGB32_Premultiplied);
        // Limits of the three source columns and rows; the 1 taken off below turns an exclusive
        // limit into the last pixel inside.
        const int edges[] = {0, 20, 80, 100};
        for (int row = 0; row < 3; ++row) {
            for (int col = 0; col < 3; ++col) {
                QPainter p(&source);
                p.fillRect(QRect(QPoint(edges[col], edges[row]),
                                 QPoint(edges[col + 1] - 1, edges[row + 1] - 1)),
                           QColor::fromRgb(qRgb(10 + row * 3 + col, 0, 0)));
            }
        }
        QImage target(400, 300, QImage::Format_ARGB32_Premultiplied);
        // Clears the target first, so alpha 0 at a probe outside proves that nothing was drawn
        // there.
        target.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the target is read.
            QPainter painter(&target);
            DrawNineSlice(painter, source, 10, 5, 300, 200);
        }
        const QRgb pixel = target.pixel(probe);
        if (part < 0) {
            QCOMPARE(qAlpha(pixel), 0);
        } else {
            QCOMPARE(qAlpha(pixel), 255);
            QCOMPARE(qRed(pixel), 10 + part);
        }
    }

    void nineSliceExplicitMarginsAreUsed() {
        QImage source(100, 100, QImage::Format_ARGB32_Premultiplied);
        source.fill(Qt::transparent);
        QImage target(200, 200, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&target);
        // Four different values, so a swapped pair would show. None of them is what a 100 x 100
        // image gets by default, 20, 20, 80 and 80.
        const NineSliceMargins given{7, 8, 90, 95};
        const NineSliceMargins used = DrawNineSlice(painter, source, 0, 0, 200, 200, given);
        QCOMPARE(used.left, 7);
        QCOMPARE(used.top, 8);
        QCOMPARE(used.right, 90);
        QCOMPARE(used.bottom, 95);
    }

    void builtInImages_data() {
        QTest::addColumn<int>("band");
        QTest::addColumn<QList<int>>("profile");
        QTest::newRow("5") << 5 << kProfile5;
        QTest::newRow("10") << 10 << kProfile10;
    }
    void builtInImages() {
        QFETCH(int, band);
        QFETCH(QList<int>, profile);
        const QImage image =
            QImage::fromData(BuiltInShadowPng(band)).convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(image.size(), QSize(100, 100));
        QVERIFY(image.hasAlphaChannel());
        // One pixel more than the band, which must be 0: the image's centre is empty.
        const Sections s = CrossSections(image, band + 1);
        const QList<int> expected = profile + QList<int>{0};
        QCOMPARE(s.top, expected);
        QCOMPARE(s.left, expected);
        QCOMPARE(s.bottom, expected);
        QCOMPARE(s.right, expected);
        QCOMPARE(FirstVisiblePixel(image, QRect(band, band, 100 - 2 * band, 100 - 2 * band)),
                 QPoint(-1, -1));
        for (int y = 0; y < 100; ++y) {
            for (int x = 0; x < 100; ++x) {
                // Holds for fully transparent pixels too, so no colour can bleed in when the image
                // is stretched.
                QCOMPARE(image.pixel(x, y) & 0xFFFFFFu, 0u);
            }
        }
        // The corners round off: fainter towards the outer corner along the diagonal, and the
        // four corners alike.
        QVERIFY(qAlpha(image.pixel(0, 0)) < profile[0]);
        // Compares with the middle of the band on the diagonal: (5, 5) for band 10 and (2, 2) for
        // band 5.
        QVERIFY(qAlpha(image.pixel(1, 1)) <= qAlpha(image.pixel(band / 2, band / 2)));
        const int corner = qAlpha(image.pixel(2, 1));
        // In a 100 pixel image, x = 2 mirrors to 99 - 2 = 97 and y = 1 to 99 - 1 = 98, which gives
        // the other three corners.
        QCOMPARE(qAlpha(image.pixel(97, 1)), corner);
        QCOMPARE(qAlpha(image.pixel(2, 98)), corner);
        QCOMPARE(qAlpha(image.pixel(97, 98)), corner);
    }

    void noBuiltInImageForOtherBands() {
        // An unsupported band gives an empty array, not the nearest image.
        QVERIFY(BuiltInShadowPng(0).isEmpty());
        QVERIFY(BuiltInShadowPng(7).isEmpty());
    }

    void shadowImageLoading() {
        ShadowImage image;
        QVERIFY(!image.Image());
        QCOMPARE(image.Width(), 0);
        // The length is passed explicitly; four bytes are too few for an image, so loading must
        // fail without leaving one behind.
        QVERIFY(!image.LoadFromBytes(QByteArray("\x89PNG", 4)));
        QVERIFY(!image.LoadFromBytes(QByteArray(300, 'x')));
        QVERIFY(!image.Image());
        QVERIFY(image.LoadFromBytes(BuiltInShadowPng(10)));
        QCOMPARE(image.Width(), 100);
        QCOMPARE(image.Height(), 100);
        // A failed load empties what was there.
        QVERIFY(!image.LoadFromBytes(QByteArray(300, 'x')));
        // The earlier image must not survive a failed load, and the size goes back to 0 with it.
        QVERIFY(!image.Image());
        QCOMPARE(image.Width(), 0);
        QVERIFY(image.LoadFromBytes(BuiltInShadowPng(5)));
        // Release leaves the object in the state it had before the first load.
        image.Release();
        QCOMPARE(image.Height(), 0);
    }

    void builtInImagesLoadOnFirstUseAndRelease() {
        // Makes sure the shared images start unloaded, so that loading seen below comes from this
        // test's own attach.
        ReleaseShadowImages();
        QVERIFY(!ShadowImage10().Image());
        QVERIFY(AttachShadow(Host(), 0, 10));
        ShowHost();
        QVERIFY(ShadowImage10().Image());
        // A 10 pixel shadow must load its own image and leave the 5 pixel one alone.
        QVERIFY(!ShadowImage5().Image());
        ReleaseShadowImages();
        QVERIFY(!ShadowImage10().Image());
        // Drawn again after the release: reloaded.
        m_host->resize(700, 500);
        // The new size forces a redraw, and that needs the image released above. It must load
        // again and give the same profile, at 700 + 20 by 500 + 20.
        QTRY_COMPARE(RenderedShadowImage(Host()).size(), QSize(720, 520));
        QCOMPARE(CrossSections(RenderedShadowImage(Host()), 10).top, kProfile10);
    }
};

}  // namespace

QTEST_MAIN(ShadowTests)

#include "shadow_tests.moc"
