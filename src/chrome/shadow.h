// The drop shadow of a frameless window: an owned, click-through, translucent tool window larger
// than the host by the shadow size on every side, following the host and drawing a soft ring.
#pragma once

#include "chrome/shadow_ring.h"

#include <QImage>
#include <QtGlobal>

#include <optional>

class QWidget;

namespace velmora {

// Dynamic property names. On the host: the shadow window (QWidget*) and the tracker (QObject*).
// On the shadow window: the colour (quint32) and the ring width (int).
inline constexpr char kShadowProperty[] = "Lumeni.WndShadow";
inline constexpr char kShadowTrackerProperty[] = "Lumeni.WndShadow.Proc";
inline constexpr char kShadowColorProperty[] = "Lumeni.WndShadow.Color";
inline constexpr char kShadowSizeProperty[] = "Lumeni.WndShadow.Size";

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
}  // namespace velmora
