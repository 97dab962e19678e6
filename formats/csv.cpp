// A small reader rather than a library: Debian's header-only CSV parser
// (fast-cpp-csv-parser) takes no line ends inside quoted fields, and libcsv's
// callbacks report no line numbers, which every message of a study table
// needs; the whole grammar is the loop below.
#include "formats/csv.h"

namespace marquelin {

CsvCursor::Step CsvCursor::next(std::string_view text, size_t& pos, bool final, CsvRecord& record) {
  record.fields.clear();
  int line = line_;
  record.line = line;
  std::string field;
  bool fieldQuoted = false;  // the current field was a quoted one, now closed
  size_t i = pos;
  auto endField = [&] {
    record.fields.push_back(std::move(field));
    field.clear();
    fieldQuoted = false;
  };
  // The record is whole: commit the line count and the position.
  auto done = [&] {
    line_ = line;
    pos = i;
    return Step::Record;
  };
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"' && field.empty() && !fieldQuoted) {
      const int startLine = line;
      ++i;
      for (;;) {
        if (i >= text.size()) {
          if (!final) return Step::NeedMore;
          throw CsvError("line " + std::to_string(startLine) + ": a quoted field is never closed");
        }
        if (text[i] == '"') {
          if (i + 1 >= text.size() && !final) return Step::NeedMore;  // a doubled quote, or the closing one?
          if (i + 1 < text.size() && text[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        // A line end inside quotes counts as the reader counts one between
        // records: CR LF, CR or LF is one line.
        if (text[i] == '\r' && i + 1 >= text.size() && !final) return Step::NeedMore;
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) ++line;
        field += text[i++];
      }
      fieldQuoted = true;
      if (i >= text.size() && !final) return Step::NeedMore;
      if (i < text.size() && text[i] != separator_ && text[i] != '\n' && text[i] != '\r')
        throw CsvError("line " + std::to_string(line) + ": text follows a quoted field's closing quote");
    } else if (c == separator_) {
      endField();
      ++i;
    } else if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 >= text.size() && !final) return Step::NeedMore;  // CR alone, or CR LF?
      i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      ++line;
      if (record.fields.empty() && field.empty() && !fieldQuoted) {  // a blank line: no record
        line_ = line;
        pos = i;
        record.line = line;
        continue;
      }
      endField();
      return done();
    } else {
      field += c;
      ++i;
    }
  }
  if (!final) return Step::NeedMore;
  if (!field.empty() || fieldQuoted || !record.fields.empty()) {
    endField();
    return done();
  }
  pos = i;
  return Step::End;
}

std::vector<CsvRecord> ParseCsv(std::string_view text, char separator) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<CsvRecord> records;
  CsvCursor cursor(separator);
  size_t pos = 0;
  CsvRecord record;
  while (cursor.next(text, pos, true, record) == CsvCursor::Step::Record) records.push_back(std::move(record));
  return records;
}

}  // namespace marquelin
