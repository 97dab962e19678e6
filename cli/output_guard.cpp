/*
 * Refuses a run's outputs before any work starts. It gathers every input path and every output
 * path named in the options, then compares each existing regular output with each input by device
 * and inode. It also checks that a summary about to be replaced does not itself read as a
 * frequency data file.
 */
#include "cli/output_guard.h"

#include <sys/stat.h>

#include <vector>

#include "cli/cli_support.h"
#include "formats/freq_file.h"

namespace marquelin::cli {

namespace {

// Whether two names lead to the same file: the same device and inode.
bool sameFile(const struct stat& a, const std::string& b) {
  struct stat other {};
  // A name that cannot be stat'ed, such as a missing input, never matches; a hard link or a
  // symbolic link to the input does.
  return ::stat(b.c_str(), &other) == 0 && a.st_dev == other.st_dev && a.st_ino == other.st_ino;
}

// A .txt file that reads through as a frequency data file.
bool readsAsFrequencyFile(const std::string& path) {
  if (!hasSuffix(path, ".txt")) return false;
  try {
    FrequencyFileReader reader(path);
    const int32_t count = reader.readCount();
    CheckFileCategoryCount(count);
    // Every category is read, so a truncated or malformed file throws and counts as no data file.
    for (int32_t i = 1; i <= count; ++i) reader.readCategory();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

std::string refusedOutput(const CliOptions& options) {
  std::vector<std::string> inputs = options.batchPaths;
  inputs.insert(inputs.end(), options.figureDataPaths.begin(), options.figureDataPaths.end());
  if (!options.dataPath.empty()) inputs.push_back(options.dataPath);
  if (options.tablePath) inputs.push_back(*options.tablePath);

  std::vector<std::string> outputs;
  for (const auto* output : {&options.reportPath, &options.plotPath, &options.zrocPath, &options.figurePath,
                             &options.figureDataPath, &options.summaryPath, &options.comparisonsPath,
                             &options.groupSummaryPath}) {
    // Absent outputs and "-" (standard output) are skipped.
    if (*output && **output != "-") outputs.push_back(**output);
  }
  for (const std::string& output : outputs) {
    struct stat info {};
    if (::stat(output.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;  // a new file, or a stream
    for (const std::string& input : inputs)
      if (sameFile(info, input)) return output + ": this output is the input file " + input + "; choose another name";
  }
  // Only the summary gets this check, and either --force or standard output lifts it.
  if (options.summaryPath && !options.force && *options.summaryPath != "-" && readsAsFrequencyFile(*options.summaryPath))
    return *options.summaryPath + ": the summary would replace this frequency data file (give the summary's name "
                                  "after --summary, or --force to replace the file)";
  return "";
}

}  // namespace marquelin::cli
