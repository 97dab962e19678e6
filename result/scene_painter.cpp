#include "result/scene_painter.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPolygonF>

namespace marquelin {

namespace {

QColor toQColor(const SceneColour& c) { return QColor(c.red, c.green, c.blue); }

QPen penOf(const SceneShape& s) {
  if (s.stroke.none) return Qt::NoPen;
  QPen pen(toQColor(s.stroke));
  pen.setWidthF(s.strokeWidth);
  return pen;
}

QBrush brushOf(const SceneShape& s) { return s.fill.none ? QBrush(Qt::NoBrush) : QBrush(toQColor(s.fill)); }

}  // namespace

QImage RenderScene(const PlotScene& scene) {
  QImage image(scene.width, scene.height, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  for (const SceneShape& s : scene.shapes) {
    painter.setPen(penOf(s));
    painter.setBrush(brushOf(s));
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
      case SceneShape::Kind::Circle:
        painter.drawEllipse(QPointF(s.points[0].first, s.points[0].second), s.radius, s.radius);
        break;
      case SceneShape::Kind::Text: {
        QFont font(QStringLiteral("IPAPGothic"));
        font.setPixelSize(static_cast<int>(s.fontSize));
        painter.setFont(font);
        painter.setPen(toQColor(s.fill));
        const QString text = QString::fromStdString(s.text);
        const qreal ascent = QFontMetricsF(font).ascent();
        painter.save();
        painter.translate(s.points[0].first, s.points[0].second);
        if (s.upward) {
          painter.rotate(-90);
          painter.drawText(QPointF(0, ascent), text);
        } else {
          painter.drawText(QPointF(0, ascent), text);
        }
        painter.restore();
        break;
      }
    }
  }
  return image;
}

}  // namespace marquelin
