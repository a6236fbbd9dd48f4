// Pictures drawn with QPainter at the screen's pixel ratio.
#include "app/pictures.h"

#include <QFont>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <array>
#include <cmath>
#include <cstdint>

namespace velmora {
namespace {

// Builds each picture from lines, paths and fills in logical pixels, keeping nothing between
// calls. The functions that take a ratio get a transparent pixmap from Canvas, which carries that
// ratio, so the drawing code never multiplies by it. DrawCaptionIcon joins a size from
// CaptionIconSize with a colour from InkFor and hands most shapes to a helper that draws inside a
// given rectangle. DrawLogo and DrawProgramIcon share PaintLogo, while PaintWindowSkin paints
// straight onto the caller's painter. Pixmaps need a living QGuiApplication, so these calls come
// after it is created.
const QColor kAccent(0x2f, 0xa4, 0xff);

// Normal leaves the switch for the last return, so a value outside the enumeration gets the same
// grey.
QColor InkFor(PictureState state) {
    switch (state) {
        case PictureState::Hot:
            return QColor(0xff, 0xff, 0xff);
        case PictureState::Pressed:
            return kAccent;
        case PictureState::Normal:
            break;
    }
    return QColor(0xb8, 0xbe, 0xc8);
}

// The cast gives null without an application or with a plain QCoreApplication, and the ratio is
// then 1. QGuiApplication reports the highest ratio among its screens, so a picture is sharp on
// the densest one.
qreal PixelRatio() {
    const auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    return app != nullptr ? std::max<qreal>(1.0, app->devicePixelRatio()) : 1.0;
}

// A transparent pixmap of `size` logical pixels at `ratio` (0: the application's).
QPixmap Canvas(QSize size, qreal ratio) {
    ratio = ratio > 0 ? ratio : PixelRatio();
    // Rounded up so that a fractional ratio does not cut off the last row or column: 13 x 14 at
    // 1.25 is 16.25 x 17.5 and becomes 17 x 18 device pixels.
    QPixmap pixmap(QSize(static_cast<int>(std::ceil(size.width() * ratio)),
                         static_cast<int>(std::ceil(size.height() * ratio))));
    // Set before a painter opens on the pixmap, which is what lets the callers draw in logical
    // pixels. The fill is needed because a new pixmap's contents are undefined.
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// Round caps reach half the pen's width past each end point, so callers keep their lines that far
// inside the picture.
QPen Stroke(const QColor& colour, qreal width = 1.4) {
    QPen pen(colour, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// All parts are fractions of `r`. For the 12 x 12 icon at (6, 6) the roof runs from (6, 12) over
// (12, 6) to (18, 12), the walls from x 8.16 to 15.84, and the filled door stands on the body's
// bottom edge.
void DrawHouse(QPainter& p, const QRectF& r, const QColor& ink) {
    p.setPen(Stroke(ink));
    p.setBrush(Qt::NoBrush);
    QPainterPath roof;
    roof.moveTo(r.left(), r.top() + r.height() * 0.5);
    roof.lineTo(r.center().x(), r.top());
    roof.lineTo(r.right(), r.top() + r.height() * 0.5);
    p.drawPath(roof);
    const QRectF body(r.left() + r.width() * 0.18, r.top() + r.height() * 0.42, r.width() * 0.64,
                      r.height() * 0.58);
    p.drawRect(body);
    p.setBrush(ink);
    p.drawRect(QRectF(body.center().x() - r.width() * 0.09, body.bottom() - body.height() * 0.55,
                      r.width() * 0.18, body.height() * 0.55));
}

// Both strokes of the head start at the shaft's left end and reach 45% of the width back, to the
// top and bottom of `r`; a flatter rectangle therefore gives a narrower head.
void DrawArrowLeft(QPainter& p, const QRectF& r, const QColor& ink) {
    p.setPen(Stroke(ink, 1.6));
    const qreal midY = r.center().y();
    p.drawLine(QPointF(r.right(), midY), QPointF(r.left(), midY));
    p.drawLine(QPointF(r.left(), midY), QPointF(r.left() + r.width() * 0.45, r.top()));
    p.drawLine(QPointF(r.left(), midY), QPointF(r.left() + r.width() * 0.45, r.bottom()));
}

// An icon followed by a short caption, for the two wide buttons.
void DrawLabelled(QPainter& p, QSize size, const QColor& ink, const QString& text, bool home) {
    // Centred in the 24 pixel high buttons: 6 above, 12 of icon, 6 below. It ends at x 18, and the
    // caption starts 4 pixels later at 22.
    const QRectF icon(6, 6, 12, 12);
    if (home) {
        DrawHouse(p, icon, ink);
    } else {
        DrawArrowLeft(p, icon.adjusted(0, 1, 0, -1), ink);
    }
    QFont font = p.font();
    // Pixels rather than points, so the caption keeps its proportion to the icon whatever the
    // screen's DPI setting.
    font.setPixelSize(13);
    p.setFont(font);
    p.setPen(ink);
    p.drawText(QRectF(22, 0, size.width() - 22, size.height()), Qt::AlignVCenter | Qt::AlignLeft,
               text);
}

void DrawClock(QPainter& p, const QRectF& r, const QColor& ink) {
    p.setPen(Stroke(ink));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(r);
    const QPointF c = r.center();
    // The upward hand is the longer one, 28% of the height against 25% of the width, so the clock
    // reads three.
    p.drawLine(c, QPointF(c.x(), r.top() + r.height() * 0.22));
    p.drawLine(c, QPointF(r.right() - r.width() * 0.25, c.y()));
}

void DrawPin(QPainter& p, const QRectF& r, const QColor& ink, bool pinned) {
    p.setPen(Stroke(ink, 1.2));
    if (pinned) {
        // Lying down, pointing left: the window is held in place.
        const qreal y = r.center().y();
        p.setBrush(ink);
        p.drawRect(QRectF(r.left() + r.width() * 0.45, r.top() + r.height() * 0.22,
                          r.width() * 0.35, r.height() * 0.56));
        p.drawLine(QPointF(r.right(), r.top() + 1), QPointF(r.right(), r.bottom() - 1));
        p.drawLine(QPointF(r.left(), y), QPointF(r.left() + r.width() * 0.45, y));
    } else {
        // Upright, from the top down: the cap, the hollow body, the collar at 55% of the height,
        // and the needle to the bottom.
        const qreal x = r.center().x();
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(r.left() + r.width() * 0.22, r.top() + r.height() * 0.2, r.width() * 0.56,
                          r.height() * 0.35));
        p.drawLine(QPointF(r.left() + 1, r.top()), QPointF(r.right() - 1, r.top()));
        p.drawLine(QPointF(r.left(), r.top() + r.height() * 0.55),
                   QPointF(r.right(), r.top() + r.height() * 0.55));
        p.drawLine(QPointF(x, r.top() + r.height() * 0.55), QPointF(x, r.bottom()));
    }
}

void DrawRefresh(QPainter& p, const QRectF& r, const QColor& ink) {
    p.setPen(Stroke(ink, 1.4));
    p.setBrush(Qt::NoBrush);
    // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. This one starts
    // at 60 degrees and sweeps 290, leaving a gap from 350 to 60 at the upper right. The 60 degree
    // end lies a quarter of the width right of the centre and about 7% below the top, which is
    // where the head goes.
    p.drawArc(r, 60 * 16, 290 * 16);
    // The arrow head at the arc's open end.
    const QPointF tip(r.center().x() + r.width() * 0.25, r.top() + r.height() * 0.07);
    p.setBrush(ink);
    QPainterPath head;
    // These offsets are fixed logical pixels and do not grow with `r`; a larger refresh icon needs
    // them changed too.
    head.moveTo(tip + QPointF(2.6, -1.6));
    head.lineTo(tip + QPointF(2.2, 2.8));
    head.lineTo(tip + QPointF(-1.6, 0.6));
    head.closeSubpath();
    p.drawPath(head);
}

}  // namespace

// DrawCaptionIcon sizes its pixmap from this, so the two switches must cover the same icons. One
// without a case here gets 16 x 16, and without a case there stays blank.
QSize CaptionIconSize(CaptionIcon icon) {
    switch (icon) {
        case CaptionIcon::Home:
        case CaptionIcon::Back:
            return {60, 24};
        case CaptionIcon::History:
            return {20, 20};
        case CaptionIcon::Pin:
            return {13, 14};
        case CaptionIcon::Pinned:
            return {14, 13};
        case CaptionIcon::Refresh:
        case CaptionIcon::Close:
            return {14, 14};
        case CaptionIcon::Minimise:
        case CaptionIcon::Maximise:
        case CaptionIcon::Restore:
            return {16, 12};
    }
    return {16, 16};
}

QPixmap DrawCaptionIcon(CaptionIcon icon, PictureState state, qreal ratio) {
    const QSize size = CaptionIconSize(icon);
    QPixmap pixmap = Canvas(size, ratio);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QColor ink = InkFor(state);
    // One pixel in on every side, so that the widest pen, 1.6, with 0.8 on either side of its
    // line, is not clipped at the edge.
    const QRectF box = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(1, 1, -1, -1);
    switch (icon) {
        case CaptionIcon::Home:
        case CaptionIcon::Back:
            // The plate goes down before the label and fills the whole button rather than `box`;
            // pressed is the denser white, 48 of 255 against 28.
            if (state != PictureState::Normal) {
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(255, 255, 255, state == PictureState::Hot ? 28 : 48));
                p.drawRoundedRect(QRectF(0, 0, size.width(), size.height()), 4, 4);
            }
            DrawLabelled(p, size, ink,
                         QString::fromUtf8(icon == CaptionIcon::Home ? "首页" : "返回"),
                         icon == CaptionIcon::Home);
            break;
        case CaptionIcon::History:
            DrawClock(p, box.adjusted(1, 1, -1, -1), ink);
            break;
        case CaptionIcon::Pin:
        case CaptionIcon::Pinned:
            // The pinned pin keeps the accent colour in every state instead of taking `ink`.
            // lighter(100) leaves a colour as it is, and 130 brightens it for hot and pressed
            // alike.
            DrawPin(p, box,
                    icon == CaptionIcon::Pinned
                        ? kAccent.lighter(state == PictureState::Normal ? 100 : 130)
                        : ink,
                    icon == CaptionIcon::Pinned);
            break;
        case CaptionIcon::Refresh:
            DrawRefresh(p, box.adjusted(0.5, 0.5, -0.5, -0.5), ink);
            break;
        case CaptionIcon::Minimise:
            p.setPen(Stroke(ink, 1.6));
            p.drawLine(QPointF(box.left() + 1, box.center().y()),
                       QPointF(box.right() - 1, box.center().y()));
            break;
        case CaptionIcon::Maximise:
            p.setPen(Stroke(ink, 1.3));
            p.setBrush(Qt::NoBrush);
            // In the 16 x 12 picture `box` is 10 high, so this is a square from (3, 1) to (13,
            // 11).
            p.drawRect(QRectF(box.center().x() - 5, box.top(), 10, box.height()));
            break;
        case CaptionIcon::Restore: {
            // Two windows, the one behind showing only its top and right edges.
            p.setPen(Stroke(ink, 1.3));
            p.setBrush(Qt::NoBrush);
            // The front window spans (3, 4) to (10.5, 11) and the back one (5.5, 1) to (13, 8).
            // Together they fill the same 10 x 10 square as the maximise icon, so the button's
            // face does not jump when it changes.
            const QRectF front(box.center().x() - 5, box.top() + 3, 7.5, box.height() - 3);
            const QRectF back = front.translated(2.5, -3);
            p.drawRect(front);
            p.drawLine(QPointF(back.left(), back.top()), QPointF(back.right(), back.top()));
            p.drawLine(QPointF(back.right(), back.top()), QPointF(back.right(), back.bottom()));
            // The last two lines are the short pieces of the back window's bottom and left edges
            // that stick out, each stopping where the front window begins.
            p.drawLine(QPointF(front.right(), back.bottom()), QPointF(back.right(), back.bottom()));
            p.drawLine(QPointF(back.left(), back.top()), QPointF(back.left(), front.top()));
            break;
        }
        case CaptionIcon::Close:
            // Hot and pressed share one red here, in place of the white and accent that InkFor
            // gives.
            p.setPen(Stroke(state == PictureState::Normal ? ink : QColor(0xff, 0x5c, 0x5c), 1.6));
            p.drawLine(box.topLeft() + QPointF(1, 1), box.bottomRight() - QPointF(1, 1));
            p.drawLine(box.topRight() + QPointF(-1, 1), box.bottomLeft() + QPointF(1, -1));
            break;
    }
    return pixmap;
}

// The logo fills `r`; its corners round by a quarter of the shorter side, so the caption's
// 30 x 20 logo and the program's square icons are one picture.
namespace {
void PaintLogo(QPainter& p, const QRectF& r) {
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(r.topLeft(), r.bottomRight());
    fill.setColorAt(0, QColor(0x4f, 0xc3, 0xff));
    fill.setColorAt(1, QColor(0x1a, 0x6d, 0xe0));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    // A 30 x 20 logo gets a radius of 5, a 64 pixel icon 16.
    const qreal radius = std::min(r.width(), r.height()) / 4;
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    // A play triangle in the middle.
    QPainterPath play;
    const QPointF c = r.center();
    // Measured from the height alone, so a wide logo does not stretch the triangle: at 30 x 20 it
    // spans x 11 to 20.5 and y 5 to 15.
    const qreal h = r.height() * 0.5;
    play.moveTo(c.x() - h * 0.4, c.y() - h / 2);
    play.lineTo(c.x() + h * 0.55, c.y());
    play.lineTo(c.x() - h * 0.4, c.y() + h / 2);
    play.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(play);
}
}  // namespace

QPixmap DrawLogo(QSize size, qreal ratio) {
    QPixmap pixmap = Canvas(size, ratio);
    QPainter p(&pixmap);
    PaintLogo(p, QRectF(QPointF(0, 0), QSizeF(size)));
    return pixmap;
}

// Drawn on a plain image with no pixel ratio, so `pixels` are real ones and the size must be above
// 0.
QImage DrawProgramIcon(int pixels) {
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    PaintLogo(p, QRectF(0, 0, pixels, pixels));
    return image;
}

QIcon ProgramIcon() {
    QIcon icon;
    for (const int pixels : kProgramIconSizes) {
        // Each size is drawn afresh rather than scaled from one, so QIcon can pick a close match.
        icon.addPixmap(QPixmap::fromImage(DrawProgramIcon(pixels)));
    }
    return icon;
}

QPixmap DrawPhone(QSize size, qreal ratio) {
    QPixmap pixmap = Canvas(size, ratio);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = InkFor(PictureState::Normal);
    const QRectF r = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(1, 0.5, -1, -0.5);
    p.setPen(Stroke(ink, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r, 2, 2);
    // The slot and the dot sit at fixed distances from the outline's top and bottom; only the
    // outline follows `size`.
    p.drawLine(QPointF(r.center().x() - 1.5, r.top() + 2),
               QPointF(r.center().x() + 1.5, r.top() + 2));
    p.setBrush(ink);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(r.center().x(), r.bottom() - 2.2), 1.0, 1.0);
    return pixmap;
}

QPixmap DrawCodePicture(QSize size, qreal ratio) {
    constexpr int kModules = 25;
    QPixmap pixmap = Canvas(size, ratio);
    QPainter p(&pixmap);
    p.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), Qt::white);
    // Two modules more than the code has, which leaves a white margin of at least one on every
    // side: at 108 x 108 a cell is 4 pixels and the origin (4, 4).
    const qreal cell = std::min(size.width(), size.height()) / qreal(kModules + 2);
    const QPointF origin((size.width() - cell * kModules) / 2,
                         (size.height() - cell * kModules) / 2);
    auto module = [&](int x, int y) {
        p.fillRect(QRectF(origin.x() + x * cell, origin.y() + y * cell, cell, cell), Qt::black);
    };
    auto finder = [&](int x0, int y0) {
        for (int y = 0; y < 7; ++y) {
            for (int x = 0; x < 7; ++x) {
                // The outer ring and the 3 x 3 core are black; the modules between them keep the
                // white background.
                const bool ring = x == 0 || y == 0 || x == 6 || y == 6;
                const bool core = x >= 2 && x <= 4 && y >= 2 && y <= 4;
                if (ring || core) {
                    module(x0 + x, y0 + y);
                }
            }
        }
    };
    finder(0, 0);
    finder(kModules - 7, 0);
    finder(0, kModules - 7);
    // A fixed field from a small linear congruential sequence, so the picture never changes.
    std::uint32_t seed = 0x5EED1234u;
    for (int y = 0; y < kModules; ++y) {
        for (int x = 0; x < kModules; ++x) {
            // Eight modules, not the finder's seven, so a white strip parts each finder from the
            // field: the right one starts at column 18, and column 17 stays empty.
            const bool inFinder =
                (x < 8 && y < 8) || (x >= kModules - 8 && y < 8) || (x < 8 && y >= kModules - 8);
            // Stepped for the finder modules too, so the pattern depends on the loop order and the
            // module count alone. Unsigned overflow wraps by definition, and a high bit is tested
            // because the lowest bits of such a sequence repeat quickly.
            seed = seed * 1664525u + 1013904223u;
            if (!inFinder && (seed >> 28) % 2 == 1) {
                module(x, y);
            }
        }
    }
    return pixmap;
}

void PaintWindowSkin(QPainter& painter, const QRect& rect, int bandHeight) {
    // The gradient runs straight down, ending at the band's foot where the flat body colour takes
    // over. `bandHeight` should lie between 0 and the height of `rect`.
    QLinearGradient band(rect.topLeft(), QPointF(rect.left(), rect.top() + bandHeight));
    band.setColorAt(0, QColor(0x2b, 0x2f, 0x36));
    band.setColorAt(1, QColor(0x1f, 0x22, 0x28));
    painter.fillRect(QRect(rect.left(), rect.top(), rect.width(), bandHeight), band);
    painter.fillRect(
        QRect(rect.left(), rect.top() + bandHeight, rect.width(), rect.height() - bandHeight),
        QColor(0x16, 0x18, 0x1c));
    // A one pixel outline reaches one pixel past its rectangle at the right and bottom, hence the
    // -1. The painter's current brush would fill the interior, so the caller passes a painter
    // without one; the pen stays changed afterwards.
    painter.setPen(QColor(0x3a, 0x3f, 0x48));
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
}

}  // namespace velmora
