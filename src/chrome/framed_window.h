// A frameless top-level window that carries its own drop shadow: what the user sees is an inner
// surface, and the margin around it belongs to the window, transparent but for the ring painted
// there. The shadow therefore goes wherever the window system puts the window (also on Wayland,
// where a client cannot place a window of its own beside another), and the margin doubles as the
// resize grip outside the visible edge, as on desktops whose windows draw their own frames.
#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <QWidget>

namespace velmora {

class FramedWindow : public QWidget {
    Q_OBJECT
public:
    explicit FramedWindow(QWidget* parent = nullptr);

    // The visible window: its controls are the surface's children, placed in its coordinates.
    QWidget* Surface() const { return m_surface; }

    // The ring's colour (red in the low byte, 0 = the built-in black) and width; a size below 1
    // takes the shadow away. The surface stays where it is on screen: the window grows or shrinks
    // around it.
    void SetShadow(quint32 colour, int size);
    int ShadowSize() const { return m_shadowSize; }
    quint32 ShadowColour() const { return m_colour; }
    // The margin around the surface now: the shadow's width while the window is shown in its
    // normal state, none when maximised or full screen (the window system sizes the window to the
    // screen then, and the surface fills it).
    int Margin() const { return m_margin; }

    // The surface in screen coordinates: the window as the user sees it.
    QRect SurfaceGeometry() const;
    void SetSurfaceGeometry(const QRect& geometry);
    void MoveSurface(const QPoint& topLeft);
    void ResizeSurface(const QSize& size);
    // The surface's own minimum size; the window's follows it with the margin.
    void SetSurfaceMinimumSize(const QSize& size);
    QSize SurfaceMinimumSize() const { return m_surfaceMinimum; }

    // The ring as the window paints it into its margin, for a window of the given size (empty:
    // the window's own), at the window's pixel ratio; null without a shadow.
    QImage RenderedRing(QSize size = QSize()) const;

protected:
    // Paints the surface's own background; the surface calls it from its paint event.
    virtual void PaintSurface(QPainter& painter, const QRect& rect);
    // The surface's resize event: a new size from a resize, maximise, full screen or margin, and
    // the first show.
    virtual void SurfaceResized() {}

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class FramedSurface;
    int MarginFor(Qt::WindowStates states) const;
    void SetMargin(int margin);
    void LayOutSurface();

    QWidget* m_surface;
    int m_shadowSize = 0;
    quint32 m_colour = 0;
    int m_margin = 0;
    QSize m_surfaceMinimum{0, 0};
};

// The window whose surface `widget` is, or null when it is no framed window's surface.
FramedWindow* FramedWindowOfSurface(const QWidget* widget);

}  // namespace velmora
