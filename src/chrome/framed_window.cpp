// The framed window: the surface inside a margin that shows the shadow ring, dropped while the
// window system sizes the window to the screen.
#include "chrome/framed_window.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <cmath>

#include "chrome/shadow_ring.h"

namespace velmora {

// The visible window. Not a widget of its own kind for the frame: presses it leaves unaccepted
// reach the window, and the frame counts its area as the window's own surface.
class FramedSurface : public QWidget {
public:
    explicit FramedSurface(FramedWindow* owner) : QWidget(owner), m_owner(owner) {
        setObjectName(QStringLiteral("surface"));
    }
    FramedWindow* Owner() const { return m_owner; }

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        m_owner->PaintSurface(painter, rect());
    }
    // Delivered as Qt delivers resizes: at once while shown, at the first show otherwise.
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        m_owner->SurfaceResized();
    }

private:
    FramedWindow* m_owner;
};

FramedWindow::FramedWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
    // The margin's pixels are see-through but for the ring; this has to be chosen before the
    // window system's window exists.
    setAttribute(Qt::WA_TranslucentBackground);
    m_surface = new FramedSurface(this);
    m_surface->setGeometry(rect());
}

FramedWindow* FramedWindowOfSurface(const QWidget* widget) {
    const auto* surface = dynamic_cast<const FramedSurface*>(widget);
    return surface != nullptr ? surface->Owner() : nullptr;
}

int FramedWindow::MarginFor(Qt::WindowStates states) const {
    return states & (Qt::WindowMaximized | Qt::WindowFullScreen) ? 0 : m_shadowSize;
}

void FramedWindow::SetShadow(quint32 colour, int size) {
    const QRect surface = SurfaceGeometry();
    m_colour = colour;
    m_shadowSize = std::max(0, size);
    const int margin = MarginFor(windowState());
    if (margin != m_margin) {
        m_margin = margin;
        setMinimumSize(m_surfaceMinimum + QSize(2 * margin, 2 * margin));
        // The window grows around the surface, which stays where the user sees it.
        setGeometry(surface.adjusted(-margin, -margin, margin, margin));
        LayOutSurface();
    }
    update();
}

void FramedWindow::SetMargin(int margin) {
    if (margin == m_margin) {
        return;
    }
    // The window system sizes the window itself on these changes (maximise, full screen and
    // back), so only the surface moves within it.
    m_margin = margin;
    setMinimumSize(m_surfaceMinimum + QSize(2 * margin, 2 * margin));
    LayOutSurface();
    update();
}

QRect FramedWindow::SurfaceGeometry() const {
    return geometry().adjusted(m_margin, m_margin, -m_margin, -m_margin);
}

void FramedWindow::SetSurfaceGeometry(const QRect& geometry) {
    setGeometry(geometry.adjusted(-m_margin, -m_margin, m_margin, m_margin));
    LayOutSurface();
}

void FramedWindow::MoveSurface(const QPoint& topLeft) {
    move(topLeft - QPoint(m_margin, m_margin));
}

void FramedWindow::ResizeSurface(const QSize& size) {
    resize(size + QSize(2 * m_margin, 2 * m_margin));
    LayOutSurface();
}

void FramedWindow::SetSurfaceMinimumSize(const QSize& size) {
    m_surfaceMinimum = size;
    setMinimumSize(size + QSize(2 * m_margin, 2 * m_margin));
}

QImage FramedWindow::RenderedRing(QSize size) const {
    if (m_shadowSize < 1) {
        return QImage();
    }
    if (size.isEmpty()) {
        size = this->size();
    }
    const qreal ratio = devicePixelRatioF();
    QImage image(static_cast<int>(std::ceil(size.width() * ratio)),
                 static_cast<int>(std::ceil(size.height() * ratio)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    PaintShadowRing(painter, m_colour, m_shadowSize, size.width(), size.height());
    return image;
}

void FramedWindow::PaintSurface(QPainter& painter, const QRect& rect) {
    painter.fillRect(rect, palette().window());
}

void FramedWindow::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // The margin starts clear each time: a translucent window keeps no old pixels that count.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect& rect : event->region()) {
        painter.fillRect(rect, Qt::transparent);
    }
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (m_margin > 0) {
        const QRegion ring = QRegion(rect()).subtracted(QRegion(m_surface->geometry()));
        const QRegion area = event->region() & ring;
        if (!area.isEmpty()) {
            PaintShadowRing(painter, m_colour, m_margin, width(), height(), &area);
        }
    }
}

void FramedWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayOutSurface();
}

void FramedWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        SetMargin(MarginFor(windowState()));
    }
}

void FramedWindow::LayOutSurface() {
    const QRect inside = rect().adjusted(m_margin, m_margin, -m_margin, -m_margin);
    if (m_surface->geometry() != inside) {
        m_surface->setGeometry(inside);
    }
}

}  // namespace velmora
