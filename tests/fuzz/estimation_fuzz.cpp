// Fuzz target for the estimation run on arbitrary counts of 2 to 24
// categories, with a small bound on objective evaluations. The run must end
// in a whole report or in one of the core's errors; no report line and no
// caption may hold a NaN or an infinity. Both engines run every input and
// must agree on every line, the caption and the error.
//
// Input: byte 0 picks N (2 + b % 23); byte 1 bit 0 picks the width of each
// count: 16-bit signed (typical tables, zeros, small negatives) or full 32-bit
// signed (extremes). Counts follow noise, signal, category 1 first; missing
// bytes read as 0.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

#include "common/errors.h"
#include "formats/results_report.h"
#include "model/analysis_state.h"
#include "optimizer/fp_faults.h"

namespace {

void fail(const char* what, const std::string& text) {
  std::fprintf(stderr, "estimation: %s: %s\n", what, text.c_str());
  std::abort();
}

bool holdsNanOrInf(const std::string& text) {
  std::string lower;
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("nan") != std::string::npos || lower.find("inf") != std::string::npos;
}

class CheckingWriter final : public marquelin::ReportWriter {
public:
  std::vector<std::string> lines;
  void writeLine(const std::string& line) override {
    if (holdsNanOrInf(line)) fail("report line with NaN or Inf", line);
    lines.push_back(line);
  }
};

struct Outcome {
  std::vector<std::string> lines;
  std::string caption;
  std::string error;  // empty when the run completed
};

// One run on the analysis state as the input left it; the state is restored
// afterwards so the other engine starts from the same place.
Outcome runWith(marquelin::Engine engine) {
  using namespace marquelin;
  const TAnalysisState before = Analysis;
  ClearFpFaults();  // each run starts as in a fresh process
  EstimationOptions options;
  options.limits.maxEvaluations = 20000;
  options.engine = engine;
  CheckingWriter report;
  Outcome outcome;
  try {
    RunEstimation(report, [&](const std::string& text) { outcome.caption = text; }, options);
  } catch (const MarquelinError& e) {
    if (std::strlen(e.what()) == 0) fail("an error without a message", "");
    outcome.error = std::string(typeid(e).name()) + ": " + e.what();
  }
  outcome.lines = report.lines;
  if (holdsNanOrInf(outcome.caption)) fail("caption with NaN or Inf", outcome.caption);
  if (outcome.error.empty() && outcome.lines.size() != static_cast<size_t>(3 * Analysis.CategoryCount + 6))
    fail("a report of the wrong length", std::to_string(outcome.lines.size()));
  Analysis = before;
  return outcome;
}

class ByteSource {
public:
  ByteSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  int32_t count(bool wide) {
    uint32_t bits = 0;
    const int bytes = wide ? 4 : 2;
    for (int k = 0; k < bytes; ++k) bits |= static_cast<uint32_t>(byte()) << (8 * k);
    return wide ? static_cast<int32_t>(bits) : static_cast<int16_t>(bits);
  }

private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  marquelin::SetExtendedPrecision();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace marquelin;
  ByteSource source(data, size);
  Analysis = TAnalysisState{};
  const int n = 2 + source.byte() % 23;
  const bool wide = source.byte() & 1;
  Analysis.CategoryCount = n;
  for (int i = 1; i <= n; ++i) {
    Analysis.NFreq[i] = source.count(wide);
    Analysis.SFreq[i] = source.count(wide);
  }

  const Outcome fast = runWith(Engine::Fast);
  const Outcome baseline = runWith(Engine::Baseline);
  if (fast.error != baseline.error) fail("the engines end differently", fast.error + " | " + baseline.error);
  if (fast.caption != baseline.caption) fail("the engines' captions differ", fast.caption + " | " + baseline.caption);
  if (fast.lines != baseline.lines) fail("the engines' reports differ", "");
  return 0;
}
