// The pictures of the main window, drawn in code so they stay crisp at any pixel ratio: the
// caption buttons in their normal, hot and pressed states, the logo, the phone picture, the
// advertising panel's code picture and the caption band's skin.
#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSize>

class QPainter;
class QRect;

namespace velmora {

enum class PictureState { Normal, Hot, Pressed };

enum class CaptionIcon {
    Home,
    Back,
    History,
    Pin,
    Pinned,
    Refresh,
    Minimise,
    Maximise,
    Restore,  // the maximise button's face while the window is maximised
    Close
};

// Each picture is drawn at `ratio` device pixels per pixel; 0 means the highest ratio of the
// application's screens.
// The icon at its control's size (the pinned pin is 14 x 13, the unpinned one 13 x 14).
QPixmap DrawCaptionIcon(CaptionIcon icon, PictureState state, qreal ratio = 0);
QSize CaptionIconSize(CaptionIcon icon);
QPixmap DrawLogo(QSize size, qreal ratio = 0);
// The logo as the program's square icon, `pixels` wide, whatever the screen's pixel ratio.
QImage DrawProgramIcon(int pixels);
// The sizes the icon is drawn at, for the window and the desktop's icon theme.
inline constexpr int kProgramIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
// The window icon: the program icon at every size above.
QIcon ProgramIcon();
QPixmap DrawPhone(QSize size, qreal ratio = 0);
// A QR-style code picture: finder squares in three corners and a fixed pseudo-random module field.
QPixmap DrawCodePicture(QSize size, qreal ratio = 0);
// The dark caption band and the body below it.
void PaintWindowSkin(QPainter& painter, const QRect& rect, int bandHeight);

}  // namespace velmora
