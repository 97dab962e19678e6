/*
 * Writes the ROC and z-ROC plots of the global Analysis state, each as SVG or PNG depending on its
 * path.
 */
#include "cli/plots.h"

#include "cli/cli_support.h"
#include "cli/renderer.h"
#include "formats/plot_scene.h"
#include "model/analysis_state.h"

namespace marquelin::cli {

void writePlots(const CliOptions& options) {
  if (options.plotPath) {
    const std::string& path = *options.plotPath;
    // An SVG path is drawn from the plot scene in process; any other path goes to the renderer
    // module as PNG.
    writeFileBytes(path, isSvgPath(path) ? SceneToSvg(RocScene(Analysis)) : RenderWithModule("roc-png", Analysis, path));
  }
  if (options.zrocPath) {
    const std::string& path = *options.zrocPath;
    writeFileBytes(path, isSvgPath(path) ? SceneToSvg(ZRocScene(Analysis)) : RenderWithModule("zroc-png", Analysis, path));
  }
}

}  // namespace marquelin::cli
