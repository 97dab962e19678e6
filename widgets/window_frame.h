// Windows designed by their outer size (frame and title bar included) and
// position. Qt sizes a window by its client area and learns the frame only
// once the window is shown, so the client is fitted, and the window kept on
// the screen, when the frame becomes known.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace marquelin {

// Gives the window its client size now and, once the platform reports the
// frame, shrinks the client so that the frame measures outer. The frame's
// top-left corner stays where it is.
void SetOuterSize(QWidget& window, QSize outer);

// Where a window whose frame is `frame` goes to lie on the area `available`:
// where it is, if it lies there; otherwise moved just far enough, and with its
// top-left corner at the area's along a side where it is larger than the area.
QPoint PositionOnScreen(const QRect& frame, const QRect& available);

// Moves the window's frame to `position`, or just far enough from it to lie on
// the available area of its screen (a large scale factor or a small screen).
// A window not shown yet is placed again once its frame is known.
void PlaceOnScreen(QWidget& window, QPoint position);

}  // namespace marquelin
