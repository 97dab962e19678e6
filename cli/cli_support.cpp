/*
 * Shared helpers for every mode of marquelin-fit: one-line messages on standard error, a
 * case-blind suffix test, writing an output file, and loading a frequency data file. Loading runs
 * the estimation check straight away, so that a refusal which can be traced to a line of the file
 * names that line.
 */
#include "cli/cli_support.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <new>

#include "formats/freq_file.h"
#include "formats/input_file.h"
#include "formats/io_error.h"
#include "formats/message_text.h"
#include "model/estimation.h"

namespace marquelin::cli {

void printMessage(const std::string& message) {
  // The whole line is built first and written with one fwrite. Any control bytes in the message
  // are escaped, so a file name holding them cannot break the line.
  const std::string line = std::string(kProgram) + ": " + EscapeControlBytes(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

bool hasSuffix(const std::string& path, const std::string& suffix) {
  if (path.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i) {
    const char c = path[path.size() - suffix.size() + i];
    // Only the path's characters are lowered, so the suffix must be given in lower case. For
    // example, "FIG.SVG" matches ".svg", but ".SVG" would never match.
    if (std::tolower(static_cast<unsigned char>(c)) != suffix[i]) return false;
  }
  return true;
}

void writeFileBytes(const std::string& path, const std::string& bytes, OutputLinks links) {
  WriteOutputFile(path, bytes, links);
}

void loadDataFile(const std::string& path, TAnalysisState& state) {
  FrequencyLines lines;
  LoadFrequencyFile(path, state, &lines);
  try {
    CheckEstimationData(state);
  } catch (const DataRefused& refused) {
    // When the refusal can be traced to a line of the file, the error is raised again with that
    // line's text in front, keeping its reason and figures.
    const std::string line = FrequencyLineOf(lines, refused);
    if (!line.empty()) throw DataRefused(refused.reason(), line + ": " + refused.what(), refused.figures());
  }
}

}  // namespace marquelin::cli
