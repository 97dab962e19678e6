// The plots of a completed single-file run: SVG from the plot scenes without
// Qt; PNG from the renderer module (the ROC plot pixel for pixel as the result
// window shows it), loaded only when a PNG is asked for. Failures raise the
// same errors as the report's file, or the module's.
#pragma once

#include "cli/options.h"

namespace marquelin::cli {

// Writes every plot the options ask for from the analysis state.
void writePlots(const CliOptions& options);

}  // namespace marquelin::cli
