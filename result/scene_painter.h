// Paints a plot scene (lines, polylines, rectangles, circles, text) onto a
// white image with antialiasing, for the plots that the command-line program
// writes as PNG for papers. Needs a Qt GUI application object.
#pragma once

#include <QImage>

#include "formats/plot_scene.h"

namespace marquelin {

QImage RenderScene(const PlotScene& scene);

}  // namespace marquelin
