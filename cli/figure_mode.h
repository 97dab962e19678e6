// marquelin-fit's figures for papers: after a single-file run, the two-panel
// ROC and z-ROC figure (--figure) and its coordinates as CSV (--figure-data);
// with --figure-dir, a figure and its CSV for each of several data files,
// named after the file, or for each group of a study table, named after the
// group's values. SVG needs no Qt; PDF and PNG come from the renderer
// module, loaded on demand.
#pragma once

#include <string>

#include "cli/options.h"
#include "formats/output_file.h"
#include "formats/summary_fits.h"

namespace marquelin::cli {

// Writes the figure files the options ask for from the completed run in the
// analysis state; failures raise the same errors as the report's file.
void writeFigure(const CliOptions& options);

// Writes a figure to figurePath and its CSV to dataPath, each where given.
// The numbers are the summary's: the same engine, the same remedies for empty
// cells. PDF and PNG of one table are drawn from the counts in the analysis
// state; a figure of conditions from its scene.
void writeFigureFiles(const CliOptions& options, const SummaryFigure& figure, const std::string* figurePath,
                      const std::string* dataPath, OutputLinks links = OutputLinks::Follow);

// The figure mode: every data file in turn, as the summary runs them. Returns
// the exit status (1 when any file failed); messages name the file.
int runFigureDir(const CliOptions& options);

}  // namespace marquelin::cli
