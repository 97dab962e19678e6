/*
 * Turns one table's load and fit into a SummaryEntry, catching each error as English text, and
 * runs many such fits on the worker pool, either all at once into a vector or through a ring of
 * slots emitted in input order. FitSummaryEntry resets the shared Analysis state, then loads the
 * table, then fits it. FitSummaryFigure reads that same state, so a table must be loaded into it
 * first. The naming functions turn paths and group keys into file stems.
 */
#include "formats/summary_fits.h"

#include <algorithm>
#include <filesystem>
#include <thread>

#include "formats/input_file.h"
#include "formats/io_error.h"
#include "formats/message_text.h"
#include "model/worker_pool.h"

namespace marquelin {

// Checks run from most to least specific: memory, refused input, then I/O codes, and otherwise the
// exception's own message.
std::string EnglishErrorText(const std::exception& error) {
  if (dynamic_cast<const std::bad_alloc*>(&error)) return "memory ran out";
  if (const auto* refused = dynamic_cast<const InputRefused*>(&error)) return refused->english();
  const auto* io = dynamic_cast<const IoError*>(&error);
  if (!io) return error.what();
  switch (io->code()) {
    case kIoFileNotFound: return "file not found";
    case kIoBadPath: return "invalid path or file name";
    case kIoTooManyOpenFiles: return "too many open files";
    case kIoAccessDenied: return "access denied";
    case kIoDiskFull: return "disk full";
    case kIoNotANumber: return io->detail().empty() ? "a number is not integer text" : io->detail();
    default: return "I/O error " + std::to_string(io->code());
  }
}

void LoadStudyGroup(const StudyGroup& group, int32_t N, TAnalysisState& state) {
  state.CategoryCount = N;
  // The cap keeps a larger N from writing past the state's arrays; the state counts from 1 while
  // the group's lists count from 0, so each list needs at least filled counts.
  const int filled = std::min<int>(N, kMaxCategories);
  for (int i = 1; i <= filled; ++i) {
    state.NFreq[i] = group.noise[static_cast<size_t>(i - 1)];
    state.SFreq[i] = group.signal[static_cast<size_t>(i - 1)];
  }
}

std::string StudyGroupName(const std::vector<std::string>& columns, const std::vector<std::string>& key) {
  std::string name;
  // Columns {participant, condition} with key {3, A} give "participant=3, condition=A"; the
  // shorter of the two lists ends the name.
  for (size_t i = 0; i < columns.size() && i < key.size(); ++i)
    name += (i ? ", " : "") + MessageValue(columns[i]) + "=" + MessageValue(key[i]);
  return name;
}

void FitSummaryEntry(SummaryEntry& entry, BatchEngine engine, const InferenceOptions& inference,
                     const std::function<void(TAnalysisState&)>& load) {
  // A fresh state means nothing from the table fitted before it on this state can reach this fit.
  Analysis = TAnalysisState{};
  try {
    load(Analysis);
  } catch (const std::exception& e) {
    entry.error = EnglishErrorText(e);
    // A load failure leaves ok and inferred false, and no fit is tried.
    return;
  }
  try {
    entry.inference = FitForSummary(engine, inference).inference;
    entry.inferred = true;
    entry.ok = true;
  } catch (const std::exception& e) {
    entry.error = EnglishErrorText(e);
    // Each model on its own, from the data: one failed fit hides neither.
    try {
      InferenceOptions fromData = inference;
      // With exactFitsInState off, the inference is computed from the loaded counts alone; ok
      // stays false, so the entry carries its error beside whatever models could be fitted.
      fromData.exactFitsInState = false;
      entry.inference = ComputeInference(Analysis, fromData);
      entry.inferred = true;
    } catch (const std::exception&) {
      // Data no model can take: the error says it.
    }
  }
}

std::vector<SummaryEntry> FitSummaryEntries(const SummaryRun& run, size_t count,
                                            const std::function<bool(size_t, SummaryEntry&)>& label,
                                            const std::function<void(size_t, TAnalysisState&)>& load,
                                            size_t* worked) {
  // Each worker writes only entries[k], so no lock is needed; entries a cancel never reaches stay
  // default.
  std::vector<SummaryEntry> entries(count);
  const size_t done = RunParallel(
      count, run.jobs,
      [&](size_t k) {
        if (!label(k, entries[k])) return;
        FitSummaryEntry(entries[k], run.engine, run.inference, [&](TAnalysisState& state) { load(k, state); });
      },
      run.progress, run.cancel);
  if (worked) *worked = done;
  return entries;
}

size_t FitSummaryEntriesInOrder(const SummaryRun& run, size_t count,
                                const std::function<bool(size_t, SummaryEntry&)>& label,
                                const std::function<void(size_t, TAnalysisState&)>& load,
                                const std::function<void(size_t, SummaryEntry&)>& emit) {
  // Enough slots that a slow table holds up no thread for long, few enough
  // that the held entries stay a few megabytes.
  const size_t threads = run.jobs > 0 ? static_cast<size_t>(run.jobs) : std::max(1u, std::thread::hardware_concurrency());
  // With 8 threads and 1000 tables this gives 256 slots; 10 tables give 10; a count of 0 still
  // gives one slot, so k % window never divides by zero.
  const size_t window = std::min<size_t>(std::max<size_t>(count, 1), 32 * threads);
  std::vector<SummaryEntry> slots(window);
  return RunInOrder(
      count, run.jobs, window,
      [&](size_t k) {
        // This needs RunInOrder, given window, to start entry k only after entry k - window is
        // emitted, or two live entries would share a slot.
        SummaryEntry& entry = slots[k % window];
        entry = SummaryEntry{};
        if (!label(k, entry)) return;
        FitSummaryEntry(entry, run.engine, run.inference, [&](TAnalysisState& state) { load(k, state); });
      },
      [&](size_t k) {
        emit(k, slots[k % window]);
        // Emptying the slot frees the emitted entry's memory before the slot is reused.
        slots[k % window] = SummaryEntry{};
      },
      run.progress, run.cancel);
}

SummaryFigure FitSummaryFigure(BatchEngine engine, const InferenceOptions& inference) {
  SummaryFigure figure;
  figure.fit = FigureFitOf(FitForSummary(engine, inference).inference);
  // BuildFigureData reads the Analysis state that the fit just used.
  figure.data = BuildFigureData(Analysis, figure.fit);
  return figure;
}

std::string SafeFileName(std::string name) {
  for (char& c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Bytes 0x80 and above pass through, so UTF-8 names keep their letters.
    if (u < 0x20 || u == 0x7f || c == '/' || c == '\\') c = '_';
  }
  if (name.empty() || name == "." || name == "..") name = "figure";
  return name;
}

std::string FigureFileStem(const std::string& path) {
  std::string name = std::filesystem::path(path).filename().string();
  const size_t dot = name.find_last_of('.');
  // dot > 0 keeps ".hidden" whole; "data.tar.gz" becomes "data.tar".
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return SafeFileName(name);
}

std::string GroupFigureName(const StudyGroup& group, const std::string& tablePath) {
  if (group.key.empty()) return FigureFileStem(tablePath);
  std::string name;
  // Key {"P01", "easy"} gives "P01_easy".
  for (size_t i = 0; i < group.key.size(); ++i) name += (i ? "_" : "") + group.key[i];
  // Values that make no file name are refused, naming the group's first line.
  if (name.empty() || name == "." || name == "..")
    throw MarquelinError("line " + std::to_string(group.line) + ": the group's values make the figure name '" + name +
                         "', which names no file");
  return SafeFileName(name);
}

}  // namespace marquelin
