/*
 * Turns a plot scene into Qt drawing calls. Each shape's stroke becomes a pen, its fill a brush
 * and its clip a clip rectangle, and then the shape is drawn according to its kind. RenderScene
 * fills a white RGB image and hands a painter on it to PaintScene. PaintScene saves and restores
 * the painter's state around the loop, so a caller's painter is left as it was. Text is placed by
 * its anchor, its alignment and its font's ascent, so the anchor marks the top edge of the text,
 * not its baseline.
 */
#include "result/scene_painter.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPolygonF>

#include <cmath>

namespace marquelin {

namespace {

QColor toQColor(const SceneColour& c) { return QColor(c.red, c.green, c.blue); }

// A shape with no stroke gets no pen, so only its fill is drawn.
QPen penOf(const SceneShape& s) {
  if (s.stroke.none) return Qt::NoPen;
  QPen pen(toQColor(s.stroke));
  pen.setWidthF(s.strokeWidth);
  if (!s.dashes.empty()) {
    // Qt counts dashes in pen widths; flat caps keep them as long as SVG draws them.
    QList<qreal> pattern;
    // Example: dashes of 6 and 3 with a stroke width of 1.5 become a Qt pattern of 4 and 2.
    for (double d : s.dashes) pattern << d / s.strokeWidth;
    pen.setDashPattern(pattern);
    pen.setCapStyle(Qt::FlatCap);
  }
  return pen;
}

QBrush brushOf(const SceneShape& s) {
  if (s.fill.none) return QBrush(Qt::NoBrush);
  QColor colour = toQColor(s.fill);
  // An opacity of exactly 1 keeps the fill opaque. Any other value becomes the colour's alpha, so
  // 0.25 lets three quarters of what lies beneath show through.
  if (s.fillOpacity != 1) colour.setAlphaF(static_cast<float>(s.fillOpacity));
  return QBrush(colour);
}

}  // namespace

QImage RenderScene(const PlotScene& scene) {
  // Format_RGB32 has no alpha channel, so every translucent shape is blended over the white fill.
  QImage image(scene.width, scene.height, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  PaintScene(painter, scene);
  return image;
}

void PaintScene(QPainter& painter, const PlotScene& scene) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  for (const SceneShape& s : scene.shapes) {
    painter.setPen(penOf(s));
    painter.setBrush(brushOf(s));
    // Clipping is set or switched off for each shape, so one shape's clip never carries over to
    // the next.
    if (s.clip) {
      const auto [x1, y1, x2, y2] = *s.clip;
      painter.setClipRect(QRectF(QPointF(x1, y1), QPointF(x2, y2)));
    } else {
      painter.setClipping(false);
    }
    // Rectangle and Line take their corners or ends from points[0] and points[1], and Circle and
    // Text take their centre or anchor from points[0], so each shape must carry that many points.
    switch (s.kind) {
      case SceneShape::Kind::Rectangle:
        painter.drawRect(QRectF(QPointF(s.points[0].first, s.points[0].second),
                                QPointF(s.points[1].first, s.points[1].second)));
        break;
      case SceneShape::Kind::Line:
        painter.drawLine(QPointF(s.points[0].first, s.points[0].second), QPointF(s.points[1].first, s.points[1].second));
        break;
      case SceneShape::Kind::Polyline: {
        QPolygonF polygon;
        for (const auto& [x, y] : s.points) polygon << QPointF(x, y);
        painter.drawPolyline(polygon);
        break;
      }
      case SceneShape::Kind::Polygon: {
        QPolygonF polygon;
        for (const auto& [x, y] : s.points) polygon << QPointF(x, y);
        painter.drawPolygon(polygon);
        break;
      }
      case SceneShape::Kind::Circle:
        painter.drawEllipse(QPointF(s.points[0].first, s.points[0].second), s.radius, s.radius);
        break;
      case SceneShape::Kind::Text: {
        // An empty family falls back to a fixed default family. The size is rounded to whole
        // pixels, so 10.5 becomes 11.
        QFont font(s.fontFamily.empty() ? QStringLiteral("IPAPGothic") : QString::fromStdString(s.fontFamily));
        font.setPixelSize(static_cast<int>(std::lround(s.fontSize)));
        if (s.bold) font.setBold(true);
        painter.setFont(font);
        // Text is drawn in the fill colour, which replaces the stroke pen set above.
        painter.setPen(toQColor(s.fill));
        const QString text = QString::fromStdString(s.text);
        const QFontMetricsF metrics(font);
        const qreal ascent = metrics.ascent();
        qreal shift = 0;  // from the anchor to the text's start, along the text
        // For a text 40 pixels wide, Centre moves its start 20 pixels back along the text and
        // Right moves it 40, so the anchor falls at the text's middle or end.
        if (s.align == SceneShape::Align::Centre) shift = -metrics.horizontalAdvance(text) / 2;
        if (s.align == SceneShape::Align::Right) shift = -metrics.horizontalAdvance(text);
        // The inner save and restore undo the translation and rotation, so the next shape is drawn
        // in the scene's own coordinates again.
        painter.save();
        painter.translate(s.points[0].first, s.points[0].second);
        // The rotation follows the translation, so an upward text turns about its anchor and reads
        // from bottom to top, with its shift measured along that upward direction.
        if (s.upward) {
          painter.rotate(-90);
          painter.drawText(QPointF(shift, ascent), text);
        } else {
          painter.drawText(QPointF(shift, ascent), text);
        }
        painter.restore();
        break;
      }
    }
  }
  painter.restore();
}

}  // namespace marquelin
