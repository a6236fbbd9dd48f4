// Look shared by the two side windows: the CJK font and the painted faces.
#pragma once

#include <QFont>
#include <QImage>
#include <QString>

namespace velmora {

// 微软雅黑 where installed, else a CJK font the setup installs, at `pointSize`.
QFont SideWindowFont(int pointSize);
// The playlist tab face, 32 x 100 logical pixels drawn at `ratio` device pixels each: state 0
// normal, 1 hot (under the pointer), 2 pressed.
QImage PlaylistTabFace(int state, qreal ratio = 1.0);
// The 40 x 40 disc drawn under each history item's number, at `ratio` device pixels per pixel.
QImage HistoryBadge(qreal ratio = 1.0);

}  // namespace velmora
