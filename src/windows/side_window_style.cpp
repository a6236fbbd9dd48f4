// The side windows' font choice and the faces painted in code instead of embedded pictures.
#include "windows/side_window_style.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <map>

namespace velmora {

// Supplies the side windows with a font and two painted images. The font family is looked up among
// the installed ones on the first call and kept for the life of the process; the tab face writes
// its caption in that font. Both images are painted in logical coordinates on a canvas enlarged by
// the pixel ratio, so a caller passes its own ratio and draws the result at logical size.
QFont SideWindowFont(int pointSize) {
    static const QString family = [] {
        const QStringList families = QFontDatabase::families();
        const QStringList wanted = {
            QString::fromUtf8("微软雅黑"),      QStringLiteral("Microsoft YaHei"),
            QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei"),
            QStringLiteral("Noto Sans CJK TC"), QStringLiteral("WenQuanYi Zen Hei"),
        };
        for (const QString& name : wanted) {
            if (families.contains(name, Qt::CaseInsensitive)) {
                return name;
            }
        }
        // An empty name leaves QFont's default family in place below.
        return QString();
    }();
    QFont font;
    if (!family.isEmpty()) {
        font.setFamily(family);
    }
    font.setPointSize(pointSize);
    return font;
}

QImage PlaylistTabFace(int state, qreal ratio) {
    ratio = std::max<qreal>(1.0, ratio);
    // Rounded up so a fractional ratio loses no edge: at 1.1, 35.2 columns become 36.
    QImage face(static_cast<int>(std::ceil(32 * ratio)), static_cast<int>(std::ceil(100 * ratio)),
                QImage::Format_ARGB32_Premultiplied);
    face.setDevicePixelRatio(ratio);
    // A new QImage holds uninitialised pixels, so it is cleared before painting.
    face.fill(Qt::transparent);
    QPainter p(&face);
    p.setRenderHint(QPainter::Antialiasing);
    static constexpr int kAlpha[] = {140, 180, 215};
    const int alpha = kAlpha[state < 0 || state > 2 ? 0 : state];
    // Rounded on the left only: the right side meets the list column.
    const qreal r = 8;
    QPainterPath path;
    path.moveTo(32, 0);
    path.lineTo(r, 0);
    path.quadTo(0, 0, 0, r);
    path.lineTo(0, 100 - r);
    path.quadTo(0, 100, r, 100);
    path.lineTo(32, 100);
    path.closeSubpath();
    p.fillPath(path, QColor(0, 0, 0, alpha));

    p.setPen(QColor(220, 220, 220, state == 2 ? 255 : 230));
    p.setFont(SideWindowFont(9));
    const QString caption = QString::fromUtf8("播放列表");
    const QFontMetrics metrics(p.font());
    const int line = metrics.height();
    // Centres the column of characters: with a line height of 15, four take 60, so y starts at 20,
    // or 21 when pressed.
    int y = (100 - line * static_cast<int>(caption.size())) / 2 + (state == 2 ? 1 : 0);
    for (const QChar ch : caption) {
        p.drawText(QRect(state == 2 ? 1 : 0, y, 32, line), Qt::AlignCenter, QString(ch));
        y += line;
    }
    return face;
}

QImage HistoryBadge(qreal ratio) {
    ratio = std::max<qreal>(1.0, ratio);
    // Items are drawn often and at one ratio or two: each ratio's disc is drawn once.
    static std::map<qreal, QImage> drawn;
    QImage& badge = drawn[ratio];
    // operator[] inserts a null image for a new ratio, which marks it as not yet drawn.
    if (badge.isNull()) {
        const int side = static_cast<int>(std::ceil(40 * ratio));
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(46, 58, 78));
        // The half-pixel inset keeps the antialiased rim inside the 40-pixel square.
        p.drawEllipse(QRectF(0.5, 0.5, 39, 39));
        badge = image;
    }
    return badge;
}

}  // namespace velmora
