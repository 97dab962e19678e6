/*
 * A widget that paints its DrawingSurface's bitmap.
 */
#include "result/image_box.h"

#include <QPainter>

namespace marquelin {

// The surface asks for the widget's size only when first drawn on.
ImageBox::ImageBox(QWidget* parent) : QWidget(parent), surface_([this] { return size(); }) {}

DrawingSurface& ImageBox::canvas() {
  update();
  return surface_;
}

void ImageBox::paintEvent(QPaintEvent*) {
  if (!surface_.hasBitmap()) return;
  QPainter painter(this);
  painter.drawImage(0, 0, surface_.image());
}

}  // namespace marquelin
