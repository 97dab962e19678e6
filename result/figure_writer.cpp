/*
 * Turns a file name into a figure format and renders a PlotScene into the bytes of an SVG, PNG or
 * PDF file. SVG text comes straight from SceneToSvg. PNG and PDF scale a QPainter from scene units
 * to device units and call PaintScene, writing into an in-memory buffer.
 */
#include "result/figure_writer.h"

#include <QBuffer>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "common/errors.h"
#include "result/scene_painter.h"

namespace marquelin {

namespace {

constexpr int kPdfDpi = 1200;  // the PDF's coordinate grid; its drawing stays vector

std::string lowerExtension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a directory, so "out.v2/fig" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

std::string bytesOf(const QByteArray& bytes) {
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace

FigureFormat FigureFormatOf(const std::string& path) {
  const std::string ext = lowerExtension(path);
  if (ext == "pdf") return FigureFormat::Pdf;
  if (ext == "png") return FigureFormat::Png;
  if (ext == "svg") return FigureFormat::Svg;
  throw MarquelinError("the figure file name must end in .pdf, .svg or .png");
}

std::string FigureBytes(const PlotScene& scene, FigureFormat format, int dpi) {
  assert(scene.unitsPerCm > 0);
  // Example: a scene 1500 units wide at 100 units per cm is 15 cm wide.
  const double widthCm = scene.width / scene.unitsPerCm, heightCm = scene.height / scene.unitsPerCm;
  if (format == FigureFormat::Svg) return SceneToSvg(scene);
  if (format == FigureFormat::Png) {
    assert(dpi > 0);
    // At 300 dpi and 100 units per cm this is about 1.181 pixels per unit, and the 15 cm width
    // becomes about 1772 pixels.
    const double pixelsPerUnit = dpi / 2.54 / scene.unitsPerCm;
    QImage image(static_cast<int>(std::lround(widthCm / 2.54 * dpi)), static_cast<int>(std::lround(heightCm / 2.54 * dpi)),
                 QImage::Format_RGB32);
    // QImage is null when the bitmap cannot be allocated, for example at a very large size or dpi.
    if (image.isNull()) {
      char message[160];
      std::snprintf(message, sizeof message, "a figure of %gx%g cm is too large for a PNG at %d dpi", widthCm, heightCm,
                    dpi);
      throw MarquelinError(message);
    }
    image.fill(Qt::white);
    // The PNG stores its resolution per metre: 300 dpi is about 11811 dots per metre.
    image.setDotsPerMeterX(static_cast<int>(std::lround(dpi / 0.0254)));
    image.setDotsPerMeterY(static_cast<int>(std::lround(dpi / 0.0254)));
    {
      QPainter painter(&image);
      painter.scale(pixelsPerUnit, pixelsPerUnit);
      PaintScene(painter, scene);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) throw MarquelinError("the figure cannot be encoded as PNG");
    return bytesOf(bytes);
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter pdf(&buffer);
    pdf.setResolution(kPdfDpi);
    // The page is given in millimetres, and ExactMatch keeps Qt from snapping it to a standard
    // paper size.
    pdf.setPageSize(QPageSize(QSizeF(widthCm * 10, heightCm * 10), QPageSize::Millimeter, QString(),
                              QPageSize::ExactMatch));
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    pdf.setCreator(QStringLiteral("marquelin-fit"));
    pdf.setTitle(QStringLiteral("ROC and z-ROC"));
    QPainter painter;
    if (!painter.begin(&pdf)) throw MarquelinError("the figure cannot be drawn as PDF");
    // At 1200 dpi and 100 units per cm, one unit is about 4.724 device units.
    const double devicePerUnit = kPdfDpi / 2.54 / scene.unitsPerCm;
    painter.scale(devicePerUnit, devicePerUnit);
    PaintScene(painter, scene);
    painter.end();
  }
  // The bytes are read only after the block, once the writer has been destroyed and has finished
  // the PDF.
  return bytesOf(bytes);
}

}  // namespace marquelin
