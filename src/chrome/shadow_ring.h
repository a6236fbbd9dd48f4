// The ring around a window, shared by the shadow window and the framed window's own margin: the
// built-in band images, the ring drawing and the painting helpers it is made of.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QPainterPath>
#include <QtGlobal>

#include <optional>

class QPainter;
class QRegion;

namespace velmora {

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
