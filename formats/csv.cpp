// A small reader rather than a library: Debian's header-only CSV parser
// (fast-cpp-csv-parser) takes no line ends inside quoted fields, and libcsv's
// callbacks report no line numbers, which every message of a study table
// needs; the whole grammar is the loop below.
#include "formats/csv.h"

namespace marquelin {

std::vector<CsvRecord> ParseCsv(std::string_view text, char separator) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<CsvRecord> records;
  CsvRecord record;
  std::string field;
  int line = 1;
  record.line = line;
  bool fieldQuoted = false;  // the current field was a quoted one, now closed
  size_t i = 0;
  auto endField = [&] {
    record.fields.push_back(std::move(field));
    field.clear();
    fieldQuoted = false;
  };
  auto endRecord = [&] {
    const bool blank = record.fields.empty() && field.empty() && !fieldQuoted;  // a blank line: no record
    endField();
    if (!blank) records.push_back(std::move(record));
    record = CsvRecord{};
    record.line = line;
  };
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"' && field.empty() && !fieldQuoted) {
      const int startLine = line;
      ++i;
      for (;;) {
        if (i >= text.size()) throw CsvError("line " + std::to_string(startLine) + ": a quoted field is never closed");
        if (text[i] == '"') {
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
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) ++line;
        field += text[i++];
      }
      fieldQuoted = true;
      if (i < text.size() && text[i] != separator && text[i] != '\n' && text[i] != '\r')
        throw CsvError("line " + std::to_string(line) + ": text follows a quoted field's closing quote");
    } else if (c == separator) {
      endField();
      ++i;
    } else if (c == '\r' || c == '\n') {
      i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      ++line;
      endRecord();
    } else {
      field += c;
      ++i;
    }
  }
  if (!field.empty() || fieldQuoted || !record.fields.empty()) endRecord();
  return records;
}

}  // namespace marquelin
