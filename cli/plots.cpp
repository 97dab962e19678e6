#include "cli/plots.h"

#include "cli/cli_support.h"
#include "cli/renderer.h"
#include "formats/plot_scene.h"
#include "model/analysis_state.h"

namespace marquelin::cli {

void writePlots(const CliOptions& options) {
  if (options.plotPath) {
    const std::string& path = *options.plotPath;
    const std::string bytes = isSvgPath(path) ? SceneToSvg(RocScene(Analysis)) : RenderWithModule("roc-png", Analysis, path);
    onFile(path, [&] { writeFileBytes(path, bytes); });
  }
  if (options.zrocPath) {
    const std::string& path = *options.zrocPath;
    const std::string bytes = isSvgPath(path) ? SceneToSvg(ZRocScene(Analysis)) : RenderWithModule("zroc-png", Analysis, path);
    onFile(path, [&] { writeFileBytes(path, bytes); });
  }
}

}  // namespace marquelin::cli
