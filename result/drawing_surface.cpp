#include "result/drawing_surface.h"

#include <utility>

#include <QFontMetrics>
#include <QPainter>
#include <QPen>

namespace marquelin {

namespace {

// A proportional Japanese gothic face, close to the one the windows were designed with.
const char* const kFontFamily = "IPAPGothic";

QFont fontOfPixelSize(int pixelSize) {
  QFont font(QString::fromLatin1(kFontFamily));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixelSize);
  font.setStyleStrategy(QFont::NoAntialias);  // pure text pixels, so the rotated caption copies cleanly
  return font;
}

// Sets up a painter the way every primitive needs it: aliased, pen and brush of the surface.
void preparePainter(QPainter& painter, const QColor& penColor, int penWidth, const QColor& brushColor) {
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setRenderHint(QPainter::TextAntialiasing, false);
  QPen pen(penColor);
  pen.setWidth(penWidth);
  pen.setJoinStyle(Qt::MiterJoin);  // square corners on wide frames
  pen.setCapStyle(Qt::SquareCap);
  painter.setPen(pen);
  painter.setBrush(brushColor);
}

}  // namespace

DrawingSurface::DrawingSurface(QSize size) : sizeOfImage_([size] { return size; }) {}

DrawingSurface::DrawingSurface(std::function<QSize()> sizeOfImage) : sizeOfImage_(std::move(sizeOfImage)) {}

QImage& DrawingSurface::bitmap() {
  if (!bitmap_) {
    QImage image(sizeOfImage_(), QImage::Format_RGB32);
    image.fill(Qt::white);
    bitmap_ = std::move(image);
  }
  return *bitmap_;
}

void DrawingSurface::setFontHeight(int height) {
  if (height != fontHeight_) fontPixelSize_ = 0;
  fontHeight_ = height;
}

// The font's pixel size sets the em, not the cell: take the largest size
// whose cell (ascent + descent) is no higher than the requested height.
QFont DrawingSurface::font() const {
  if (fontPixelSize_ == 0) {
    int chosen = 1;
    for (int size = 1; size <= fontHeight_; ++size) {
      if (QFontMetrics(fontOfPixelSize(size)).height() <= fontHeight_) chosen = size;
    }
    const_cast<DrawingSurface*>(this)->fontPixelSize_ = chosen;
  }
  return fontOfPixelSize(fontPixelSize_);
}

void DrawingSurface::Rectangle(int x1, int y1, int x2, int y2) {
  QPainter painter(&bitmap());
  preparePainter(painter, penColor_, penWidth_, brushColor_);
  painter.drawRect(QRect(QPoint(x1, y1), QPoint(x2, y2)).normalized().adjusted(0, 0, -1, -1));
}

void DrawingSurface::Ellipse(int x1, int y1, int x2, int y2) {
  QPainter painter(&bitmap());
  preparePainter(painter, penColor_, penWidth_, brushColor_);
  painter.drawEllipse(QRect(QPoint(x1, y1), QPoint(x2, y2)).normalized().adjusted(0, 0, -1, -1));
}

void DrawingSurface::MoveTo(int x, int y) {
  penX_ = x;
  penY_ = y;
}

void DrawingSurface::LineTo(int x, int y) {
  QPainter painter(&bitmap());
  preparePainter(painter, penColor_, penWidth_, brushColor_);
  painter.drawLine(penX_, penY_, x, y);
  penX_ = x;
  penY_ = y;
}

void DrawingSurface::TextOut(int x, int y, const QString& text) {
  const QFont textFont = font();
  const QFontMetrics metrics(textFont);
  QPainter painter(&bitmap());
  painter.setRenderHint(QPainter::TextAntialiasing, false);
  painter.fillRect(QRect(x, y, metrics.horizontalAdvance(text), fontHeight_), brushColor_);
  painter.setFont(textFont);
  painter.setPen(QColor(Qt::black));
  painter.drawText(QPoint(x, y + metrics.ascent()), text);
}

int DrawingSurface::TextWidth(const QString& text) { return QFontMetrics(font()).horizontalAdvance(text); }

QRgb DrawingSurface::Pixel(int x, int y) {
  const QImage& image = bitmap();
  if (!image.valid(x, y)) return qRgb(255, 255, 255);
  return image.pixel(x, y);
}

void DrawingSurface::SetPixel(int x, int y, QRgb color) {
  QImage& image = bitmap();
  if (image.valid(x, y)) image.setPixel(x, y, color);
}

}  // namespace marquelin
