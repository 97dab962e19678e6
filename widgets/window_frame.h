// Windows designed by their outer size (frame and title bar included). Qt
// sizes a window by its client area and learns the frame only once the
// window is shown, so the client is fitted when the frame becomes known.
#pragma once

#include <QSize>

class QWidget;

namespace marquelin {

// Gives the window its client size now and, once the platform reports the
// frame, shrinks the client so that the frame measures outer. The frame's
// top-left corner stays where it is.
void SetOuterSize(QWidget& window, QSize outer);

}  // namespace marquelin
