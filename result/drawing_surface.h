// The drawing surface of an image: a bitmap (QImage, RGB32) with a pen, a
// brush and a font height, and the primitives the plot needs. Painting is
// aliased so every pixel lands where the caller put it. The bitmap is created
// white at the first drawing, with the image's size at that moment; reading or
// writing a pixel outside it reads white and writes nothing.
#pragma once

#include <functional>
#include <optional>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QSize>
#include <QString>

namespace marquelin {

class DrawingSurface {
public:
  // A surface of a fixed size (the command-line program's plot).
  explicit DrawingSurface(QSize size);
  // A surface whose bitmap takes the size that sizeOfImage gives at the first drawing.
  explicit DrawingSurface(std::function<QSize()> sizeOfImage);

  // Drawing state; until changed: black pen of width 1, white brush, black text.
  void setPenColor(const QColor& color) { penColor_ = color; }
  void setPenWidth(int width) { penWidth_ = width; }
  void setBrushColor(const QColor& color) { brushColor_ = color; }
  // Height of a text line's cell in pixels, internal leading included.
  void setFontHeight(int height);
  QColor penColor() const { return penColor_; }
  int penWidth() const { return penWidth_; }
  QColor brushColor() const { return brushColor_; }
  int fontHeight() const { return fontHeight_; }

  // A rectangle or ellipse inside the bounding box (x1, y1)-(x2, y2): outlined
  // with the pen centred on the box's edge pixels, filled with the brush.
  void Rectangle(int x1, int y1, int x2, int y2);
  void Ellipse(int x1, int y1, int x2, int y2);
  // Lines with the pen from the current position; both end pixels are drawn.
  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  // Text with its top-left corner at (x, y), on a background in the brush colour.
  void TextOut(int x, int y, const QString& text);
  int TextWidth(const QString& text);
  QRgb Pixel(int x, int y);
  void SetPixel(int x, int y, QRgb color);

  // Whether anything has been drawn yet (and so the bitmap exists).
  bool hasBitmap() const { return bitmap_.has_value(); }
  // The bitmap; a null image while nothing has been drawn.
  QImage image() const { return bitmap_ ? *bitmap_ : QImage(); }

private:
  QImage& bitmap();
  QFont font() const;

  std::function<QSize()> sizeOfImage_;
  std::optional<QImage> bitmap_;
  QColor penColor_{Qt::black};
  int penWidth_ = 1;
  QColor brushColor_{Qt::white};
  int fontHeight_ = 12;
  int fontPixelSize_ = 0;  // the font's pixel size that gives fontHeight_; 0 until first needed
  int penX_ = 0;           // current position of MoveTo/LineTo
  int penY_ = 0;
};

}  // namespace marquelin
