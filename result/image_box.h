// An image control: shows the bitmap of its drawing surface at its top-left
// corner, and nothing (its parent shows through) while nothing has been drawn.
// The surface's bitmap takes the control's size at the first drawing.
#pragma once

#include <QWidget>

#include "result/drawing_surface.h"

class QPaintEvent;

namespace marquelin {

class ImageBox : public QWidget {
public:
  explicit ImageBox(QWidget* parent);

  // The surface to draw on; the control repaints after the current event.
  DrawingSurface& canvas();
  const DrawingSurface& surface() const { return surface_; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  DrawingSurface surface_;
};

}  // namespace marquelin
