/*
 * Writes a summary as entries arrive. JSON entries are written at once. CSV entries are held until
 * the columns they need reach the expected ones; then the header and the held rows are written.
 * After the header, an entry needing other columns raises MarquelinError. finish writes whatever
 * is still held and closes the document.
 */
#include "formats/summary_stream.h"

#include <algorithm>
#include <utility>

#include "common/errors.h"
#include "formats/message_text.h"

namespace marquelin {

SummaryStream::SummaryStream(bool json, std::vector<std::string> keyColumns, int categories, SummaryColumns expected,
                             std::function<void(std::string_view)> sink)
    : json_(json), keyColumns_(std::move(keyColumns)), expected_(expected), sink_(std::move(sink)) {
  // Five categories give criterion columns c1..c4.
  seen_.criteria = std::max(0, categories - 1);
  if (json_) {
    started_ = true;
    sink_("[\n");
  }
}

void SummaryStream::add(SummaryEntry&& entry) {
  ++entries_;
  if (json_) {
    std::vector<const std::string*> texts = {&entry.file, &entry.error};
    for (const std::string& value : entry.key) texts.push_back(&value);
    for (const std::string* text : texts)
      if (!IsValidUtf8(*text) && nonUtf8_++ == 0) firstNonUtf8_ = *text;
    write(entry);
    return;
  }
  seen_ = WidenSummaryColumns(seen_, entry);
  if (started_) {
    // seen_ only widens, so once the header is out, any difference means a column is missing from
    // it.
    if (!(seen_ == expected_))
      throw MarquelinError("a table needs columns that the summary's header, already written, does not have: "
                           "did a data file change while the summary was made?");
    write(entry);
    return;
  }
  // Nothing is written yet: a wider header than expected is still free.
  expected_.criteria = std::max(expected_.criteria, seen_.criteria);
  expected_.chosen = expected_.chosen || seen_.chosen;
  expected_.metaCriteria = std::max(expected_.metaCriteria, seen_.metaCriteria);
  held_.push_back(std::move(entry));
  if (!(seen_ == expected_)) return;
  started_ = true;
  sink_(SummaryCsvHeader(keyColumns_, seen_));
  for (const SummaryEntry& held : held_) write(held);
  held_.clear();
  held_.shrink_to_fit();
}

void SummaryStream::write(const SummaryEntry& entry) {
  text_.clear();
  if (json_) {
    // entries_ already counts this entry, so only the first is written without a comma.
    if (entries_ > 1) text_ += ",\n";
    AppendSummaryJsonItem(text_, entry, keyColumns_);
  } else {
    AppendSummaryCsvRows(text_, entry, keyColumns_, seen_);
  }
  sink_(text_);
}

void SummaryStream::finish() {
  if (json_) {
    // With no entries the array is "[\n]\n".
    sink_(entries_ > 0 ? "\n]\n" : "]\n");
    return;
  }
  if (!started_) {
    // The entries never asked for the expected header: theirs is narrower.
    started_ = true;
    // The header comes from seen_, which is narrower than expected_.
    sink_(SummaryCsvHeader(keyColumns_, seen_));
    for (const SummaryEntry& held : held_) write(held);
    held_.clear();
  }
}

}  // namespace marquelin
