// Paints a plot scene (lines, polylines, polygons, rectangles, circles, text)
// with antialiasing: onto a white image for the plots that the command-line
// program writes as PNG, or onto any painter (a PDF page, a figure's image)
// in the painter's current coordinates. Needs a Qt GUI application object.
#pragma once

#include <QImage>

#include "formats/plot_scene.h"

class QPainter;

namespace marquelin {

QImage RenderScene(const PlotScene& scene);

// Paints the shapes in order; the painter's state is restored afterwards.
void PaintScene(QPainter& painter, const PlotScene& scene);

}  // namespace marquelin
