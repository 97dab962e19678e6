/*
 * Streams the summary of many fits. writeSummary fits the entries in input order and hands each
 * one to streamSummary. streamSummary writes the entries as CSV or JSON (JSON for a .json path) to
 * standard output or a file, shows progress, and prints the failures' messages after the bar. A
 * file is committed only after all entries and the stream's end are written.
 */
#include "cli/summary_fits.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <new>

#include "cli/cli_support.h"
#include "cli/progress.h"
#include "formats/io_error.h"
#include "formats/message_text.h"
#include "formats/output_file.h"
#include "formats/summary_fits.h"
#include "formats/summary_stream.h"

namespace marquelin::cli {

BatchEngine batchEngine(const CliOptions& options) {
  return options.exactEngine ? BatchEngine::Exact : BatchEngine::Newton;
}

InferenceOptions inferenceOptions(const CliOptions& options) {
  InferenceOptions inference;
  inference.mergeEmpty = options.mergeEmpty;
  inference.add = options.add;
  inference.models = options.models;
  inference.profile = options.profile;
  return inference;
}

SummaryColumns expectedColumns(const CliOptions& options, int maxCategories) {
  SummaryColumns columns;
  // With at most 6 categories a table has 5 criteria; zero categories clamp to 0 instead of -1.
  columns.criteria = std::max(0, maxCategories - 1);
  columns.chosen = !options.models.empty();
  const bool metaD = std::find(options.models.begin(), options.models.end(), kMetaDName) != options.models.end();
  // -1 means no criteria columns for the model named kMetaDName; showMessages tests for >= 0.
  columns.metaCriteria = metaD ? columns.criteria : -1;
  return columns;
}

namespace {

// JSON is UTF-8: a value of the data that is not is written with U+FFFD in
// place of its bad bytes, and said so once.
void warnOfNonUtf8(const std::string& name, const SummaryStream& stream) {
  const size_t count = stream.nonUtf8Values();
  if (count == 0) return;
  printMessage(name + ": warning: " + std::to_string(count) + " value" + (count == 1 ? " is" : "s are") +
               " not UTF-8 (the first: '" + MessageValue(ReplaceInvalidUtf8(stream.firstNonUtf8())) +
               "'); the JSON summary writes U+FFFD for each byte that is not");
}

}  // namespace

// Returns the number of failed entries, or nothing when the summary itself could not be written;
// failed fits alone still give a count.
std::optional<size_t> streamSummary(const CliOptions& options, size_t count, const SummaryProducer& produce,
                                    const std::function<std::string(const SummaryEntry&)>& failure,
                                    const std::vector<std::string>& keyColumns, int categories,
                                    const SummaryColumns& expected) {
  const std::string& path = *options.summaryPath;
  const std::string name = path == "-" ? std::string("standard output") : path;
  const bool json = hasSuffix(path, ".json");
  std::vector<std::string> messages;  // the failed entries', shown after the progress
  size_t failed = 0;
  bool shown = false;
  // Runs at most once, after the bar has ended, so the messages do not break into it. The warnings
  // about renamed grouping columns apply to CSV only.
  auto showMessages = [&] {
    if (shown) return;
    shown = true;
    for (const std::string& message : messages) printMessage(message);
    if (json) return;
    const bool metaD = expected.metaCriteria >= 0;
    const std::vector<std::string> names = SummaryKeyColumnNames(keyColumns, metaD);
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] != keyColumns[i])
        printMessage("warning: the grouping column '" + keyColumns[i] + "' is written as '" + names[i] +
                     "', as the summary uses its name itself");
  };

  Progress progress(count, options.quiet);
  std::optional<SummaryStream> stream;
  try {
    std::optional<OutputFile> file;
    std::function<void(std::string_view)> sink;
    if (path == "-") {
      // A short write to standard output becomes an I/O error from errno.
      sink = [](std::string_view bytes) {
        if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) throw IoErrorFromErrno(errno);
      };
    } else {
      file.emplace(path);
      sink = [&file](std::string_view bytes) { file->write(bytes); };
    }
    stream.emplace(json, keyColumns, categories, expected, sink);
    try {
      produce([&progress](size_t done) { progress.update(done); },
              [&](SummaryEntry&& entry) {
                // A failed entry is still written to the summary; its message is kept for later.
                if (!entry.ok) {
                  ++failed;
                  messages.push_back(failure(entry));
                }
                stream->add(std::move(entry));
              });
      stream->finish();
    } catch (const std::bad_alloc&) {
      // Running out of memory is handled here: the bar ends at the entries written so far, and the
      // file is never committed.
      progress.finish(std::min(stream->entries(), count));
      showMessages();
      printMessage(name + ": memory ran out while the summary of " + std::to_string(count) +
                   " tables was put together; no file was replaced");
      return std::nullopt;
    }
    // The bar ends first, then the messages print, and only then does the commit run, so a commit
    // failure's message comes after the others.
    progress.finish(count);
    showMessages();
    if (json) warnOfNonUtf8(name, *stream);
    if (file) {
      file->commit();
    } else if (std::fflush(stdout) != 0) {
      throw IoErrorFromErrno(errno);
    }
  } catch (const std::exception& e) {
    // shown means the bar has already ended. stream is empty when the file could not be opened,
    // and then no bar is ended.
    if (!shown && stream) progress.finish(std::min(stream->entries(), count));
    showMessages();
    printMessage(name + ": " + englishText(e));
    return std::nullopt;
  }
  return failed;
}

std::optional<size_t> writeSummary(const CliOptions& options, size_t count,
                                   const std::function<bool(size_t, SummaryEntry&)>& label,
                                   const std::function<void(size_t, TAnalysisState&)>& load,
                                   const std::function<std::string(const SummaryEntry&)>& failure,
                                   const std::vector<std::string>& keyColumns, int categories,
                                   const SummaryColumns& expected) {
  SummaryRun run;
  run.engine = batchEngine(options);
  run.inference = inferenceOptions(options);
  run.jobs = options.jobs;
  return streamSummary(
      options, count,
      [&](const std::function<void(size_t)>& progress, const std::function<void(SummaryEntry&&)>& add) {
        // The producer passes its progress callback into the run, and each fitted entry is moved
        // into the stream as it arrives in order.
        run.progress = progress;
        FitSummaryEntriesInOrder(run, count, label, load, [&](size_t, SummaryEntry& entry) { add(std::move(entry)); });
      },
      failure, keyColumns, categories, expected);
}

}  // namespace marquelin::cli
