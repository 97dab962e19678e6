// Progress of a summary on standard error: on a terminal a bar redrawn in
// place (done/total, tables per second, time left); otherwise a plain line at
// most once a second and one at the end. Silent when quiet or for one table.
#pragma once

#include <chrono>
#include <cstddef>

namespace marquelin::cli {

class Progress {
public:
  Progress(size_t total, bool quiet);
  // Called from one thread only, as often as it likes.
  void update(size_t done);
  // The last state: ends the bar's line or writes the closing plain line.
  void finish(size_t done);

private:
  using Clock = std::chrono::steady_clock;
  double seconds() const;
  void draw(size_t done, bool last);

  size_t total_;
  bool enabled_;
  bool terminal_;
  Clock::time_point start_ = Clock::now();
  Clock::time_point lastDrawn_ = start_;
};

}  // namespace marquelin::cli
