// The Qt renderer module of marquelin-fit: the result window's ROC plot and
// the z-ROC plot as PNG, and the figure for papers as PDF or PNG, drawn on Qt's offscreen platform by the same code as
// the window. Loaded on demand through the entry table of renderer_abi.h, so
// the program itself links no Qt. No exception leaves a render call: every
// failure becomes the call's error text.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImage>

#include "common/errors.h"
#include "formats/figure_scene.h"
#include "formats/scene_text.h"
#include "formats/plot_scene.h"
#include "formats/renderer_abi.h"
#include "model/analysis_state.h"
#include "result/figure_writer.h"
#include "result/roc_plot.h"
#include "result/scene_painter.h"

namespace marquelin {
namespace {

// Qt's GUI application object on its offscreen platform, started by the first
// render call and kept for the process, so no display is needed.
class OffscreenQt {
public:
  OffscreenQt() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's start-up notes (a missing runtime folder and the like) are no business of the program's users.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
      if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "marquelin-fit: %s\n", message.toLocal8Bit().constData());
    });
    application_ = std::make_unique<QGuiApplication>(argc_, argv_);
  }

private:
  int argc_ = 1;
  char name_[14] = "marquelin-fit";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QGuiApplication> application_;
};

void startQt() {
  if (!QGuiApplication::instance()) static OffscreenQt qt;
}

void setError(MarquelinRenderResult* result, const std::string& message) {
  std::snprintf(result->error, sizeof result->error, "%s", message.c_str());
}

// Runs encode on the request and hands the bytes it returns over.
template <typename Encode>
int renderBytes(const MarquelinRenderRequest* request, MarquelinRenderResult* result, Encode encode) {
  result->bytes = nullptr;
  result->size = 0;
  result->error[0] = '\0';
  if (request->analysis_state_size != sizeof(TAnalysisState)) {
    setError(result, "the renderer module was built for another version of marquelin-fit");
    return 1;
  }
  try {
    startQt();
    const std::string bytes = encode(*static_cast<const TAnalysisState*>(request->analysis_state), request->options);
    result->bytes = static_cast<unsigned char*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    if (!result->bytes) {
      setError(result, "out of memory");
      return 1;
    }
    std::memcpy(result->bytes, bytes.data(), bytes.size());
    result->size = bytes.size();
    return 0;
  } catch (const std::exception& e) {
    setError(result, e.what());
  } catch (...) {
    setError(result, "the renderer failed");
  }
  return 1;
}

// The figure for papers; options are its request (FigureRequestText): the
// page, the fitted numbers and the PNG's resolution.
int renderFigure(const MarquelinRenderRequest* request, MarquelinRenderResult* result, FigureFormat format) {
  return renderBytes(request, result, [format](const TAnalysisState& state, const char* options) {
    const FigureRequest figure = ParseFigureRequest(options);
    const PlotScene scene = FigureScene(BuildFigureData(state, figure.fit), figure.layout);
    return FigureBytes(scene, format, figure.dpi);
  });
}

int renderFigurePdf(const MarquelinRenderRequest* request, MarquelinRenderResult* result) {
  return renderFigure(request, result, FigureFormat::Pdf);
}

int renderFigurePng(const MarquelinRenderRequest* request, MarquelinRenderResult* result) {
  return renderFigure(request, result, FigureFormat::Png);
}

// A figure already laid out as a scene (a figure of conditions); options are
// its text (SceneRequestText).
int renderScene(const MarquelinRenderRequest* request, MarquelinRenderResult* result, FigureFormat format) {
  return renderBytes(request, result, [format](const TAnalysisState&, const char* options) {
    const SceneRequest scene = ParseSceneRequest(options);
    return FigureBytes(scene.scene, format, scene.dpi);
  });
}

int renderScenePdf(const MarquelinRenderRequest* request, MarquelinRenderResult* result) {
  return renderScene(request, result, FigureFormat::Pdf);
}

int renderScenePng(const MarquelinRenderRequest* request, MarquelinRenderResult* result) {
  return renderScene(request, result, FigureFormat::Png);
}

// Runs draw on the request's analysis state and hands its PNG bytes over.
template <typename Draw>
int renderPng(const MarquelinRenderRequest* request, MarquelinRenderResult* result, Draw draw) {
  return renderBytes(request, result, [&draw](const TAnalysisState& state, const char*) {
    const QImage image = draw(state);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) throw MarquelinError("the plot cannot be encoded as PNG");
    return std::string(png.constData(), static_cast<size_t>(png.size()));
  });
}

int renderRoc(const MarquelinRenderRequest* request, MarquelinRenderResult* result) {
  return renderPng(request, result, [](const TAnalysisState& state) { return RenderRocPlot(state); });
}

int renderZRoc(const MarquelinRenderRequest* request, MarquelinRenderResult* result) {
  return renderPng(request, result, [](const TAnalysisState& state) { return RenderScene(ZRocScene(state)); });
}

void release(unsigned char* bytes) { std::free(bytes); }

const MarquelinRenderer kRenderers[] = {
    {"roc-png", "the ROC plot as the result window shows it, PNG 500 x 500", renderRoc},
    {"zroc-png", "the z-ROC plot, PNG", renderZRoc},
    {"figure-pdf", "the ROC and z-ROC figure for papers, PDF", renderFigurePdf},
    {"figure-png", "the ROC and z-ROC figure for papers, PNG", renderFigurePng},
    {"scene-pdf", "a figure laid out as a scene (conditions), PDF", renderScenePdf},
    {"scene-png", "a figure laid out as a scene (conditions), PNG", renderScenePng},
};

const MarquelinRendererTable kTable = {MARQUELIN_RENDERER_ABI_VERSION, std::size(kRenderers), kRenderers, release};

}  // namespace
}  // namespace marquelin

extern "C" __attribute__((visibility("default"))) const MarquelinRendererTable* marquelin_renderer_table(void) {
  return &marquelin::kTable;
}
