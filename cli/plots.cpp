#include "cli/plots.h"

#include <memory>

#include "cli/cli_support.h"
#include "common/errors.h"
#include "formats/plot_scene.h"
#include "model/analysis_state.h"

#ifdef MARQUELIN_WITH_PLOT
#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImage>

#include "result/roc_plot.h"
#include "result/scene_painter.h"
#endif

namespace marquelin::cli {

#ifdef MARQUELIN_WITH_PLOT
OffscreenQt::OffscreenQt() {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt's start-up notes (a missing runtime folder and the like) are no business of this program's users.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) printMessage(message.toStdString());
  });
  application_ = std::make_unique<QGuiApplication>(argc_, argv_);
}

OffscreenQt::~OffscreenQt() = default;

namespace {

std::string encodePng(const QImage& image) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) throw MarquelinError("the plot cannot be encoded as PNG");
  return std::string(png.constData(), static_cast<size_t>(png.size()));
}

}  // namespace
#endif

void writePlots(const CliOptions& options) {
#ifdef MARQUELIN_WITH_PLOT
  std::unique_ptr<OffscreenQt> qt;
  const bool needsQt = (options.plotPath && !isSvgPath(*options.plotPath)) ||
                       (options.zrocPath && !isSvgPath(*options.zrocPath));
  if (needsQt) qt = std::make_unique<OffscreenQt>();
#endif
  if (options.plotPath) {
    if (isSvgPath(*options.plotPath)) {
      writeFileBytes(*options.plotPath, SceneToSvg(RocScene(Analysis)));
    } else {
#ifdef MARQUELIN_WITH_PLOT
      writeFileBytes(*options.plotPath, encodePng(RenderRocPlot(Analysis)));
#endif
    }
  }
  if (options.zrocPath) {
    if (isSvgPath(*options.zrocPath)) {
      writeFileBytes(*options.zrocPath, SceneToSvg(ZRocScene(Analysis)));
    } else {
#ifdef MARQUELIN_WITH_PLOT
      writeFileBytes(*options.zrocPath, encodePng(RenderScene(ZRocScene(Analysis))));
#endif
    }
  }
}

}  // namespace marquelin::cli
