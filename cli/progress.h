// Progress of a summary on standard error: on a terminal a bar redrawn in
// place (done/total, tables per second, time left); otherwise a plain line at
// most once a second and one at the end. Silent when quiet or for one table.
// Before the tables, the reading of a study table shows its bytes the same
// way, and leaves no line behind on a terminal.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace marquelin::cli {

class Progress {
public:
  Progress(size_t total, bool quiet);
  // The bytes of the input read so far, before the total of tables is known.
  void reading(uint64_t done, uint64_t size);
  // Clears the reading's bar from a terminal's line.
  void endReading();
  // Called from one thread only, as often as it likes.
  void update(size_t done);
  // The last state: ends the bar's line or writes the closing plain line.
  void finish(size_t done);

private:
  using Clock = std::chrono::steady_clock;
  double seconds() const;
  void draw(size_t done, bool last);
  void show(int filled, const char* figures, bool last);  // filled: of the bar's width

  size_t total_;
  bool quiet_;
  bool enabled_;
  bool terminal_;
  bool readingShown_ = false;
  Clock::time_point start_ = Clock::now();
  Clock::time_point lastDrawn_ = start_;
};

}  // namespace marquelin::cli
