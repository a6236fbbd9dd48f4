// The drop shadow of a frameless window: an owned, click-through, translucent tool window larger
// than the host by the shadow size on every side, following the host and drawing a soft ring.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QPainterPath>
#include <QtGlobal>

#include <optional>

class QPainter;
class QRegion;
class QWidget;

namespace velmora {

// Dynamic property names. On the host: the shadow window (QWidget*) and the tracker (QObject*).
// On the shadow window: the colour (quint32) and the ring width (int).
inline constexpr char kShadowProperty[] = "Lumeni.WndShadow";
inline constexpr char kShadowTrackerProperty[] = "Lumeni.WndShadow.Proc";
inline constexpr char kShadowColorProperty[] = "Lumeni.WndShadow.Color";
inline constexpr char kShadowSizeProperty[] = "Lumeni.WndShadow.Size";

// One built-in ring image, decoded from PNG bytes on first use.
class ShadowImage {
public:
    // False for 4 bytes or fewer or bytes that do not decode; the object is then empty.
    bool LoadFromBytes(const QByteArray& png);
    void Release();
    int Width();
    int Height();
    // Null when nothing is loaded.
    const QImage* Image() const { return m_image.isNull() ? nullptr : &m_image; }

private:
    void ReadDimensions();

    QImage m_image;
    int m_width = 0;
    int m_height = 0;
};

// The two built-in images (5- and 10-pixel bands), loaded on first use.
ShadowImage& ShadowImage5();
ShadowImage& ShadowImage10();
// The PNG bytes of the built-in image for band 5 or 10 (empty for any other band): 100 x 100,
// black, alpha falling from the inner edge of the band to the outer one, rounded outer corners,
// transparent inside.
QByteArray BuiltInShadowPng(int band);
// Exit routine: releases both built-in images.
void ReleaseShadowImages();

// colour: red in the low byte, green in the second, blue in the third; 0 = default (black, the
// built-in image for sizes 5 and 10). A size below 1 removes the shadow and returns false; no size
// means 5. A second attach replaces colour and size and keeps one tracker. The host must be a
// top-level window (false otherwise). A FramedWindow paints the ring in its own margin (see
// framed_window.h); any other host gets a click-through tool window around it, which only a
// window system that lets a client place its windows (X11) puts in the right place.
bool AttachShadow(QWidget* host, quint32 colour, std::optional<int> size = std::nullopt);
// The host's shadow window, created on first call; null when host is null or a FramedWindow.
QWidget* ShadowWindowFor(QWidget* host);
// Places, shows or hides the host's shadow; shown defaults to the host's visibility.
void UpdateShadow(QWidget* host, std::optional<bool> shown = std::nullopt);
// Redraws the ring at width x height (0 = the shadow window's own size). The shadow window paints
// it straight onto itself; no full-size image is kept.
void RenderShadow(QWidget* host, int width = 0, int height = 0);
// Draws the ring for the shadow window's colour and size onto a transparent surface.
void DrawShadow(QWidget* shadow, QImage& surface, int width, int height);
// The ring RenderShadow last handed to the host's shadow window, drawn into a fresh image as the
// window paints it (null image when none); for a FramedWindow, the ring in its margin.
QImage RenderedShadowImage(QWidget* host);
// Paints the ring of `size` pixels in `colour` around a width x height rectangle whose outer
// `size` pixels are the ring; with an area, only what falls into it needs to be right.
void PaintShadowRing(QPainter& painter, quint32 colour, int size, int width, int height,
                     const QRegion* area = nullptr);

struct NineSliceMargins {
    int left = 0;
    int top = 0;
    int right = 0;   // source column where the right part begins
    int bottom = 0;  // source row where the bottom part begins
};
// Stretches image into (x, y, width, height) in nine parts: corners keep their size, edges stretch
// along one axis, the centre both ways. Without margins they follow the image size (20 above 80
// pixels, 10 above 50, else 5). Returns the margins used.
NineSliceMargins DrawNineSlice(QPainter& painter, const QImage& image, int x, int y, int width,
                               int height, std::optional<NineSliceMargins> margins = std::nullopt);

// (alpha << 24) | (red << 16) | (green << 8) | blue, with red in colour's low byte.
quint32 MakeArgb(quint32 colour, int alpha);
// Four 90-degree arcs of radius clamped to 1..100, closed; a plain rectangle for radius <= 0.
QPainterPath RoundedRectPath(qreal x, qreal y, qreal width, qreal height, qreal radius);

}  // namespace velmora
