// Frame behaviour for windows without a system frame: the hit test that decides between resizing,
// dragging and normal input, and the event filter that acts on it.
#pragma once

#include <QPoint>
#include <QRect>
#include <functional>

class QWidget;

namespace velmora {

// The codes FramelessHitTest answers with (the platform's classic hit-test values).
enum FrameHitCode : int {
    kHitNowhere = 0,
    kHitClient = 1,
    kHitCaption = 2,
    kHitLeft = 10,
    kHitRight = 11,
    kHitTop = 12,
    kHitTopLeft = 13,
    kHitTopRight = 14,
    kHitBottom = 15,
    kHitBottomLeft = 16,
    kHitBottomRight = 17,
};

// Width of the resize strips along every edge; the corners are squares of this size.
inline constexpr int kFrameResizeMargin = 5;
// Height of the band along the top edge that drags the window.
inline constexpr int kFrameCaptionBand = 30;
// How far along an edge a corner's grip reaches from the visible corner, in the margin outside it.
inline constexpr int kFrameCornerGrip = 16;

// windowRect and pointer are in screen coordinates (negative values allowed). The rectangle spans
// x() .. x() + width() and y() .. y() + height(), right and bottom edges exclusive. Returns 17, 16,
// 13, 14, 10, 12, 11, 15, 2 or 1 (see FrameHitCode).
int FramelessHitTest(const QRect& windowRect, const QPoint& pointer);

// The hit test of a window whose visible part, visibleRect, lies `margin` pixels inside its own
// rectangle (a FramedWindow's shadow margin). Inside the visible part it answers as
// FramelessHitTest. In the margin it answers the edge the point lies beyond, or the corner when
// the point lies within kFrameCornerGrip pixels of a visible corner along that edge, so the grip
// reaches out the whole margin and covers nothing of the window. Beyond the margin: kHitNowhere.
int FramedHitTest(const QRect& visibleRect, int margin, const QPoint& pointer);

// Installs the frame behaviour on a top-level window as an event filter: a left press on the
// window's own surface in a resize strip resizes by that edge or corner, a press in the caption
// band drags, and the pointer shape follows the hit code while hovering the window's own surface.
// On a FramedWindow the visible window is its surface (whose own area counts as the window's),
// the caption band and strips are measured from it, and its margin is resize grip all round.
// The window manager does the work (QWindow::startSystemMove/startSystemResize); where it offers
// none, the window is moved or sized by the pointer's delta. Children that take their clicks
// (buttons, the browser view) keep them, also inside the band; presses that a child leaves
// unaccepted, and children marked Qt::WA_TransparentForMouseEvents, count as the window's surface.
// Installing twice has no further effect.
void InstallFramelessWindowProc(QWidget* window);

// A double click with the left button on the window's own surface within `bandHeight` pixels of
// its top (outside the resize strips) runs `action`, as a caption bar maximises and restores. A
// press there only starts a drag once the pointer moves, so the double click is not taken for
// one. Takes effect once InstallFramelessWindowProc has run; a second call replaces the first.
void SetCaptionDoubleClick(QWidget* window, int bandHeight, std::function<void()> action);

// Free move: while on, pressing and dragging on any point of the window's own surface outside the
// resize strips moves the window. Also works before InstallFramelessWindowProc (it installs it).
void SetFreeMove(QWidget* window, bool on);
bool IsFreeMove(const QWidget* window);

}  // namespace velmora
