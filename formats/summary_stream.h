// A summary written entry by entry, in input order, with the bytes that
// SummaryCsv or SummaryJsonArray give the whole list. A CSV's header depends
// on its entries (their categories, chosen models and meta-d' tables); the
// stream is told the columns to expect, holds the entries until those it has
// seen fix that header, and from then on writes each entry as it comes. An
// entry that would widen a header already written raises MarquelinError.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/summary.h"

namespace marquelin {

class SummaryStream {
public:
  // json: a JSON array, otherwise CSV with criterion columns up to
  // categories; expected: the widest columns the entries may ask for (the
  // stream waits for them, so wider is safe but holds more); sink takes the
  // bytes in order.
  SummaryStream(bool json, std::vector<std::string> keyColumns, int categories, SummaryColumns expected,
                std::function<void(std::string_view)> sink);

  void add(SummaryEntry&& entry);
  // Writes what is held and the end of the document.
  void finish();

  size_t entries() const { return entries_; }
  // JSON only: the values not UTF-8 (written with U+FFFD), and the first of them.
  size_t nonUtf8Values() const { return nonUtf8_; }
  const std::string& firstNonUtf8() const { return firstNonUtf8_; }

private:
  void write(const SummaryEntry& entry);

  bool json_;
  std::vector<std::string> keyColumns_;
  SummaryColumns expected_;               // the header waited for
  SummaryColumns seen_;                   // the columns the entries so far need
  bool started_ = false;                  // the header is written: the columns are fixed
  std::vector<SummaryEntry> held_;        // entries waiting for the header
  std::function<void(std::string_view)> sink_;
  std::string text_;                      // an entry's bytes, reused from entry to entry
  size_t entries_ = 0;                    // entries added
  size_t nonUtf8_ = 0;
  std::string firstNonUtf8_;
};

}  // namespace marquelin
