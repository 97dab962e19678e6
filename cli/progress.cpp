/*
 * Shows on standard error the progress of reading a table and of fitting its tables. On a terminal
 * it is a bar redrawn in place; otherwise it is plain lines. Reading and update share one throttle
 * clock. draw builds the fitting figures, reading builds the byte figures, and show writes either
 * form.
 */
#include "cli/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "cli/cli_support.h"

namespace marquelin::cli {

namespace {

constexpr int kBarWidth = 30;
constexpr double kPlainInterval = 1.0;     // seconds between plain lines
constexpr double kTerminalInterval = 0.1;  // seconds between redraws of the bar

std::string duration(double seconds) {
  char text[32];
  if (seconds < 60) {
    std::snprintf(text, sizeof text, "%.0f s", seconds);
  } else {
    // For example, 75 seconds gives "1 min 15 s" and 42.4 gives "42 s".
    std::snprintf(text, sizeof text, "%d min %02d s", static_cast<int>(seconds) / 60, static_cast<int>(seconds) % 60);
  }
  return text;
}

}  // namespace

Progress::Progress(size_t total, bool quiet)
    : total_(total), quiet_(quiet), enabled_(!quiet && total > 1), terminal_(isatty(STDERR_FILENO) == 1) {}

void Progress::endReading() {
  // Only a bar drawn on a terminal is wiped; plain lines stay.
  if (!readingShown_ || !terminal_) return;
  std::fprintf(stderr, "\r\033[K");  // the line is free for what follows
  std::fflush(stderr);
}

void Progress::reading(uint64_t done, uint64_t size) {
  if (quiet_ || size == 0) return;
  const double interval = terminal_ ? kTerminalInterval : kPlainInterval;
  if (std::chrono::duration<double>(Clock::now() - lastDrawn_).count() < interval) return;
  lastDrawn_ = Clock::now();
  readingShown_ = true;
  char figures[128];
  std::snprintf(figures, sizeof figures, "reading the table, %.1f of %.1f MB", done / 1e6, size / 1e6);
  // With 5 of 20 MB read, 30 * 5 / 20 fills 7 places; min keeps the bar inside its width.
  show(static_cast<int>(kBarWidth * std::min(done, size) / size), figures, false);
}

double Progress::seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

void Progress::update(size_t done) {
  if (!enabled_) return;
  const double interval = terminal_ ? kTerminalInterval : kPlainInterval;
  // finish skips this throttle, so the closing state is always drawn when enabled.
  if (std::chrono::duration<double>(Clock::now() - lastDrawn_).count() < interval) return;
  draw(done, false);
}

void Progress::finish(size_t done) {
  if (enabled_) draw(done, true);
}

void Progress::draw(size_t done, bool last) {
  lastDrawn_ = Clock::now();
  const double elapsed = seconds();
  const double rate = elapsed > 0 ? done / elapsed : 0;
  char figures[128];
  if (last) {
    std::snprintf(figures, sizeof figures, "%zu/%zu tables in %.1f s, %.1f tables/s", done, total_, elapsed, rate);
  } else {
    // With 100 tables, 20 done at 4 tables/s, 80 / 4 gives "20 s left"; with no rate yet there is
    // no estimate.
    const std::string left = rate > 0 ? duration((total_ - done) / rate) + " left" : "";
    std::snprintf(figures, sizeof figures, "%zu/%zu tables, %.1f tables/s, %s", done, total_, rate, left.c_str());
  }
  show(static_cast<int>(kBarWidth * done / total_), figures, last);
}

void Progress::show(int filled, const char* figures, bool last) {
  if (terminal_) {
    const std::string bar = std::string(filled, '#') + std::string(kBarWidth - filled, '.');
    // \r and a clearing of the rest of the line: the bar redraws in place.
    std::fprintf(stderr, "\r%s: [%s] %s\033[K%s", kProgram, bar.c_str(), figures, last ? "\n" : "");
  } else {
    std::fprintf(stderr, "%s: %s\n", kProgram, figures);
  }
  std::fflush(stderr);
}

}  // namespace marquelin::cli
