// The picture button.
#include "chrome/picture_button.h"

#include <QPainter>
#include <utility>

namespace velmora {

// Draws a button as one of three stored pixmaps, centred and unscaled. The pixmaps are either
// handed over ready-made or produced by a drawer called once per face. Painting first compares the
// ratio the drawer last worked for with the current one, then lets pressed win over hot.
PictureButton::PictureButton(QWidget* parent) : QAbstractButton(parent) {
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

void PictureButton::SetPictures(const QPixmap& normal, const QPixmap& hot, const QPixmap& pressed) {
    // Without this a later change of pixel ratio would replace these pictures with the old
    // drawer's faces.
    m_draw = nullptr;
    m_pictures = {normal, hot, pressed};
    update();
}

void PictureButton::SetFaces(FaceDrawer draw) {
    // The drawer is called at once, so it must not be empty.
    m_draw = std::move(draw);
    DrawFaces();
}

void PictureButton::DrawFaces() {
    m_ratio = devicePixelRatioF();
    m_pictures = {m_draw(Normal, m_ratio), m_draw(Hot, m_ratio), m_draw(Pressed, m_ratio)};
    update();
}

void PictureButton::paintEvent(QPaintEvent* /*event*/) {
    // On a screen of another pixel ratio than the faces were drawn for, they are drawn again.
    if (m_draw && devicePixelRatioF() != m_ratio) {
        DrawFaces();
    }
    QPainter painter(this);
    const QPixmap& picture = isDown()       ? m_pictures[2]
                             : underMouse() ? m_pictures[1]
                                            : m_pictures[0];
    if (!picture.isNull()) {
        const QSizeF size = picture.deviceIndependentSize();
        painter.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2),
                           picture);
    }
}

}  // namespace velmora
