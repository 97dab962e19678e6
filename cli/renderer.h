// The pictures that need a drawing toolkit (PNG plots), drawn by the renderer
// module that marquelin-fit loads the first time one is asked for: next to the
// program (the build tree), else in the installed library folder's marquelin/.
// A module that cannot be found, loaded or used raises MarquelinError naming
// the output file and what is missing; the program never crashes for it.
#pragma once

#include <string>

#include "model/analysis_state.h"

namespace marquelin::cli {

// The file name of the module, as built and installed.
extern const char* const kRendererModule;

// The bytes of rendererName's picture of state, for the output file outPath
// (named in messages); options are the renderer's own settings.
std::string RenderWithModule(const std::string& rendererName, const TAnalysisState& state, const std::string& outPath,
                             const std::string& options = "");

}  // namespace marquelin::cli
