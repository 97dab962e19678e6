// Fuzz target for the CSV reader of study tables. The input is the file's
// text. The reader's records, their start lines and its errors are checked
// against a second reading of RFC 4180 as the reader's header states it,
// written here as an explicit state machine: a quote opens a quoted field
// only at a field's start; inside quotes a doubled quote is one quote and
// line ends are text; CR LF, LF or CR alone ends a record and a line, inside
// quotes a line as well; blank lines are skipped but counted; a UTF-8
// byte-order mark at the start is dropped.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "formats/csv.h"

namespace {

void fail(const std::string& what) {
  std::fprintf(stderr, "csv: %s\n", what.c_str());
  std::abort();
}

struct Reading {
  std::vector<std::vector<std::string>> records;
  std::vector<int> lines;
  std::string error;  // the message of a broken file; empty when it read whole
};

Reading referenceReading(std::string_view text) {
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  enum class State { FieldStart, Unquoted, Quoted, AfterClosingQuote };
  Reading out;
  State state = State::FieldStart;
  int line = 1;
  int recordLine = 1;
  int quoteLine = 0;         // where the open quoted field began
  bool fieldWasQuoted = false;
  std::vector<std::string> fields;
  std::string field;

  // The bytes of the line end at k: 2 for CR LF, 1 for CR or LF, 0 for none.
  auto lineEnd = [&](size_t k) -> size_t {
    if (text[k] == '\n') return 1;
    if (text[k] != '\r') return 0;
    return k + 1 < text.size() && text[k + 1] == '\n' ? 2 : 1;
  };
  auto takeField = [&] {
    fields.push_back(field);
    field.clear();
    fieldWasQuoted = false;
  };
  auto takeRecord = [&] {
    const bool blank = fields.empty() && field.empty() && !fieldWasQuoted;
    takeField();
    if (!blank) {
      out.records.push_back(fields);
      out.lines.push_back(recordLine);
    }
    fields.clear();
  };

  size_t k = 0;
  while (k < text.size()) {
    const char c = text[k];
    const size_t end = lineEnd(k);
    switch (state) {
      case State::FieldStart:
      case State::Unquoted:
        if (c == '"' && state == State::FieldStart) {
          state = State::Quoted;
          quoteLine = line;
          fieldWasQuoted = true;
          ++k;
        } else if (c == ',') {
          takeField();
          state = State::FieldStart;
          ++k;
        } else if (end > 0) {
          takeRecord();
          ++line;
          recordLine = line;
          state = State::FieldStart;
          k += end;
        } else {
          field += c;
          state = State::Unquoted;
          ++k;
        }
        break;
      case State::Quoted:
        if (c == '"') {
          if (k + 1 < text.size() && text[k + 1] == '"') {
            field += '"';
            k += 2;
          } else {
            state = State::AfterClosingQuote;
            ++k;
          }
        } else if (end > 0) {
          field.append(text.substr(k, end));
          ++line;
          k += end;
        } else {
          field += c;
          ++k;
        }
        break;
      case State::AfterClosingQuote:
        if (c == ',') {
          takeField();
          state = State::FieldStart;
          ++k;
        } else if (end > 0) {
          takeRecord();
          ++line;
          recordLine = line;
          state = State::FieldStart;
          k += end;
        } else {
          out.error = "line " + std::to_string(line) + ": text follows a quoted field's closing quote";
          return out;
        }
        break;
    }
  }
  if (state == State::Quoted) {
    out.error = "line " + std::to_string(quoteLine) + ": a quoted field is never closed";
    return out;
  }
  // The last record needs no line end; nothing after the last line end is no record.
  if (state != State::FieldStart || !fields.empty()) takeRecord();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Reading expected = referenceReading(text);
  std::vector<marquelin::CsvRecord> records;
  try {
    records = marquelin::ParseCsv(text);
  } catch (const marquelin::CsvError& e) {
    if (expected.error.empty()) fail(std::string("the reader refuses a sound file: ") + e.what());
    if (expected.error != e.what()) fail("the reader's error '" + std::string(e.what()) + "' is not '" + expected.error + "'");
    return 0;
  }
  if (!expected.error.empty()) fail("the reader takes a broken file: " + expected.error);
  if (records.size() != expected.records.size())
    fail(std::to_string(records.size()) + " records, not " + std::to_string(expected.records.size()));
  for (size_t r = 0; r < records.size(); ++r) {
    if (records[r].fields != expected.records[r]) fail("record " + std::to_string(r) + " has other fields");
    if (records[r].line != expected.lines[r])
      fail("record " + std::to_string(r) + " starts on line " + std::to_string(records[r].line) + ", not " +
           std::to_string(expected.lines[r]));
  }
  return 0;
}
