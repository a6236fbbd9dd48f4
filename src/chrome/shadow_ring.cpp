// The ring around a window: the built-in band images and the drawing shared by the shadow window
// and the framed window's own margin.
#include "chrome/shadow_ring.h"

#include <QBuffer>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// Paints a soft shadow ring along the inside of a given rectangle, in one of two ways. For colour
// 0 at widths 5 and 10, an alpha table becomes a PNG, which is decoded into a shared ShadowImage
// on first use and stretched over the rectangle in nine parts. Other colours and widths are
// stroked as nested rounded outlines whose alpha grows inwards. The PNG bytes outlive
// ReleaseShadowImages, so painting after a release only has to decode them again.
constexpr int kBuiltInImageSide = 100;
constexpr int kProfile5[] = {15, 31, 53, 79, 111};
constexpr int kProfile10[] = {11, 19, 28, 40, 53, 68, 85, 105, 122, 137};

NineSliceMargins PaintNineSlice(QPainter& painter, const QImage& image, int x, int y, int width,
                                int height, std::optional<NineSliceMargins> margins,
                                const QRegion* area);

// Alpha of the built-in image at distance d (in pixels, 0 = outermost row) from the outer edge,
// interpolated between the profile's rows and fading out beyond the edge in the corners.
double ProfileAlpha(const int* profile, int band, double d) {
    if (d <= -1.0) {
        return 0.0;
    }
    // Fades over one pixel outside the edge: with a first row of 15, d = -0.5 gives 7.5.
    if (d < 0.0) {
        return profile[0] * (1.0 + d);
    }
    // Also keeps profile[i + 1] below within the table: for band 5, i is at most 3.
    if (d >= band - 1) {
        return profile[band - 1];
    }
    const int i = static_cast<int>(d);
    const double t = d - i;
    return profile[i] * (1.0 - t) + profile[i + 1] * t;
}

QImage MakeBuiltInImage(const int* profile, int band) {
    const int side = kBuiltInImageSide;
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // Distances to the nearer side, so one calculation serves all four corners and edges.
            const int fx = std::min(x, side - 1 - x);
            const int fy = std::min(y, side - 1 - y);
            double alpha = 0.0;
            if (fx < band && fy < band) {
                // Corner: the outer edge is a quarter circle of radius band around the inner
                // corner.
                const double dist = std::hypot(band - (fx + 0.5), band - (fy + 0.5));
                // The half pixel makes d count from pixel centres, so corners meet the straight
                // edges. For band 5, fx = 4 and fy = 0 give dist 4.53 and d = -0.03, which rounds
                // to 15 like the edge row beside it; fx = fy = 0 gives d = -1.86, fully
                // transparent.
                alpha = ProfileAlpha(profile, band, band - dist - 0.5);
            } else {
                const int d = std::min(fx, fy);
                alpha = d < band ? profile[d] : 0.0;
            }
            const int a = std::clamp(static_cast<int>(std::lround(alpha)), 0, 255);
            image.setPixel(x, y, qRgba(0, 0, 0, a));
        }
    }
    return image;
}

}  // namespace

bool ShadowImage::LoadFromBytes(const QByteArray& png) {
    // Released first, so a failed load leaves the holder empty instead of keeping the previous
    // picture.
    Release();
    if (png.size() <= 4) {
        return false;
    }
    QImage decoded = QImage::fromData(png);
    if (decoded.isNull()) {
        return false;
    }
    m_image = decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return !m_image.isNull();
}

void ShadowImage::Release() {
    m_image = QImage();
    m_width = 0;
    m_height = 0;
}

int ShadowImage::Width() {
    // A width of 0 means "not read yet"; Release resets it so that the next picture is measured
    // afresh.
    if (!m_image.isNull() && m_width == 0) {
        ReadDimensions();
    }
    return m_width;
}

int ShadowImage::Height() {
    if (!m_image.isNull() && m_width == 0) {
        ReadDimensions();
    }
    return m_height;
}

void ShadowImage::ReadDimensions() {
    if (m_image.isNull() || m_width != 0) {
        return;
    }
    m_width = m_image.width();
    m_height = m_image.height();
    if (m_width == 0 || m_height == 0) {
        Release();
    }
}

ShadowImage& ShadowImage5() {
    static ShadowImage image;
    return image;
}

ShadowImage& ShadowImage10() {
    static ShadowImage image;
    return image;
}

QByteArray BuiltInShadowPng(int band) {
    if (band != 5 && band != 10) {
        return {};
    }
    static QByteArray cached[2];
    QByteArray& bytes = cached[band == 5 ? 0 : 1];
    // Empty bytes mark a band not encoded yet; each band is drawn and encoded once, then served
    // from the cache.
    if (bytes.isEmpty()) {
        const QImage image = MakeBuiltInImage(band == 5 ? kProfile5 : kProfile10, band);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    return bytes;
}

void ReleaseShadowImages() {
    ShadowImage5().Release();
    ShadowImage10().Release();
}

void PaintShadowRing(QPainter& painter, quint32 colour, int s, int width, int height,
                     const QRegion* area) {
    if (s < 1) {
        return;
    }
    // Alpha added per outline, by integer division: s = 3 gives 33, 66, 99 and s = 12 gives 12, 24
    // up to 144.
    const int step = s <= 8 ? 100 / s : 150 / s;
    if (colour == 0 && (s == 5 || s == 10)) {
        ShadowImage& image = s == 5 ? ShadowImage5() : ShadowImage10();
        if (!image.Image()) {
            image.LoadFromBytes(BuiltInShadowPng(s));
        }
        if (const QImage* ring = image.Image()) {
            PaintNineSlice(painter, *ring, 0, 0, width, height, std::nullopt, area);
        }
        return;
    }
    // Everything but the host's own area may be drawn.
    QRegion clip(0, 0, width, height);
    if (width > 2 * s && height > 2 * s) {
        clip -= QRegion(s, s, width - 2 * s, height - 2 * s);
    }
    painter.save();
    painter.setClipRegion(clip);
    painter.setRenderHint(QPainter::Antialiasing);
    // Outline i covers pixel row and column i - 1 exactly: pixel centres sit on half coordinates.
    painter.translate(0.5, 0.5);
    painter.setBrush(Qt::NoBrush);
    for (int i = 1; i <= s; ++i) {
        // Each outline is inset one pixel further on every side. For width 6 the widths run 5, 3,
        // 1, -1, so once one is below 1 all later ones are too and the loop can stop.
        const qreal w = width - 2 * i + 1;
        const qreal h = height - 2 * i + 1;
        if (w < 1 || h < 1) {
            break;
        }
        QPen pen(QColor::fromRgba(MakeArgb(colour, step * i)), 1.0);
        painter.setPen(pen);
        painter.drawPath(RoundedRectPath(i - 1, i - 1, w, h, 4));
    }
    painter.restore();
}

namespace {

NineSliceMargins PaintNineSlice(QPainter& painter, const QImage& image, int x, int y, int width,
                                int height, std::optional<NineSliceMargins> margins,
                                const QRegion* area) {
    const int iw = image.width();
    const int ih = image.height();
    NineSliceMargins m;
    if (margins) {
        m = *margins;
    } else {
        // Both sides must exceed a limit: a 100 x 100 image gets edges of 20, an 80 x 80 one gets
        // 10.
        const int edge = (iw > 80 && ih > 80) ? 20 : (iw > 50 && ih > 50) ? 10 : 5;
        m = {edge, edge, iw - edge, ih - edge};
    }
    // right and bottom are positions in the image, not thicknesses, so the far strips are what
    // remains beyond them.
    const int cw = m.right - m.left;
    const int ch = m.bottom - m.top;
    const int rw = iw - m.right;
    const int bh = ih - m.bottom;
    const int dw = width - m.left - rw;
    const int dh = height - m.top - bh;
    struct Part {
        int dx, dy, dw, dh, sx, sy, sw, sh;
    };
    // Corners keep their size, edge strips stretch along one axis and the centre along both. With
    // a 100 x 100 image on a 210 x 160 target, the 60 x 20 top strip is drawn at 170 x 20.
    const Part parts[] = {
        {x, y, m.left, m.top, 0, 0, m.left, m.top},
        {x + m.left, y, dw, m.top, m.left, 0, cw, m.top},
        {x + width - rw, y, rw, m.top, m.right, 0, rw, m.top},
        {x, y + m.top, m.left, dh, 0, m.top, m.left, ch},
        {x + m.left, y + m.top, dw, dh, m.left, m.top, cw, ch},
        {x + width - rw, y + m.top, rw, dh, m.right, m.top, rw, ch},
        {x, y + height - bh, m.left, bh, 0, m.bottom, m.left, bh},
        {x + m.left, y + height - bh, dw, bh, m.left, m.bottom, cw, bh},
        {x + width - rw, y + height - bh, rw, bh, m.right, m.bottom, rw, bh},
    };
    for (const Part& p : parts) {
        // A target smaller than the corners leaves some parts empty; Qt would read an empty
        // rectangle as "the whole image".
        if (p.dw <= 0 || p.dh <= 0 || p.sw <= 0 || p.sh <= 0) {
            continue;
        }
        const QRect target(p.dx, p.dy, p.dw, p.dh);
        // On the shadow window the centre lies under the host, outside the ring being painted.
        if (area && !area->intersects(target)) {
            continue;
        }
        painter.drawImage(target, image, QRect(p.sx, p.sy, p.sw, p.sh));
    }
    return m;
}

}  // namespace

NineSliceMargins DrawNineSlice(QPainter& painter, const QImage& image, int x, int y, int width,
                               int height, std::optional<NineSliceMargins> margins) {
    return PaintNineSlice(painter, image, x, y, width, height, margins, nullptr);
}

// Swaps the byte order from red lowest to blue lowest: colour 0x332211 with alpha 20 gives
// 0x14112233. Only the low eight bits of alpha count, so 256 would wrap to 0.
quint32 MakeArgb(quint32 colour, int alpha) {
    const quint32 red = colour & 0xFF;
    const quint32 green = (colour >> 8) & 0xFF;
    const quint32 blue = (colour >> 16) & 0xFF;
    return ((static_cast<quint32>(alpha) & 0xFF) << 24) | (red << 16) | (green << 8) | blue;
}

QPainterPath RoundedRectPath(qreal x, qreal y, qreal width, qreal height, qreal radius) {
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    if (radius <= 0) {
        path.addRect(x, y, width, height);
        return path;
    }
    // Positive radii below 1 are raised to 1; only zero or less gives square corners.
    const qreal r = std::clamp<qreal>(radius, 1, 100);
    const qreal d = 2 * r;
    // Qt counts angles anticlockwise on screen, so each clockwise quarter is a sweep of -90.
    path.arcMoveTo(x, y, d, d, 180);
    // arcTo first joins the current point to the arc's start with a line, which supplies the top,
    // right and bottom sides; closeSubpath adds the left one.
    path.arcTo(x, y, d, d, 180, -90);
    path.arcTo(x + width - d, y, d, d, 90, -90);
    path.arcTo(x + width - d, y + height - d, d, d, 0, -90);
    path.arcTo(x, y + height - d, d, d, 270, -90);
    path.closeSubpath();
    return path;
}

}  // namespace velmora
