// Writes a figure scene (formats/figure_scene) as the bytes of a file: PDF
// through Qt's PDF writer (vector, its fonts embedded), PNG (300 dpi unless
// asked otherwise; a picture too large for Qt raises MarquelinError), or
// SVG written from the scene without Qt. The format follows the file name's
// extension (.pdf, .png, .svg, any case); another extension raises
// MarquelinError. Needs a Qt GUI application object for PDF and PNG.
#pragma once

#include <string>

#include "formats/plot_scene.h"

namespace marquelin {

enum class FigureFormat { Pdf, Png, Svg };

constexpr int kFigurePngDpi = 300;
constexpr int kFigureMinDpi = 72, kFigureMaxDpi = 1200;

// The format named by the file's extension; MarquelinError for any other.
FigureFormat FigureFormatOf(const std::string& path);

// The file's bytes. `scene` is in units of 1 / scene.unitsPerCm cm; dpi is
// the PNG's resolution.
std::string FigureBytes(const PlotScene& scene, FigureFormat format, int dpi = kFigurePngDpi);

}  // namespace marquelin
