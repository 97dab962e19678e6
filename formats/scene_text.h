// A figure's scene as text, for the renderer module that draws PDF and PNG
// files from it: the page, the PNG resolution, and one line per shape with
// every field, numbers exact (hexadecimal floating point), so that the module
// paints the very shapes the SVG writer writes. Malformed text raises
// MarquelinError.
#pragma once

#include <string>

#include "formats/plot_scene.h"

namespace marquelin {

struct SceneRequest {
  PlotScene scene;
  int dpi = 300;  // of a PNG
};

std::string SceneRequestText(const SceneRequest& request);
SceneRequest ParseSceneRequest(const std::string& text);

}  // namespace marquelin
