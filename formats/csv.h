// Comma-separated values as RFC 4180 writes them (or separated by another
// character: semicolons, tabs): fields in double quotes may
// hold commas, line ends and doubled quotes; records end in CR LF, LF or CR; a
// UTF-8 byte-order mark before the first field is dropped; blank lines are
// skipped. Each record knows the line it starts on, for messages. Text that
// breaks the quoting (an unclosed quote, text after a closing quote) raises
// CsvError with that line. CsvCursor reads the same records one at a time
// from text that may come in pieces (a file read in blocks), each with the
// bytes it spans.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"

namespace marquelin {

struct CsvRecord {
  std::vector<std::string> fields;
  int line = 0;  // the physical line, from 1, on which the record starts
};

class CsvError : public MarquelinError {
public:
  using MarquelinError::MarquelinError;
};

std::vector<CsvRecord> ParseCsv(std::string_view text, char separator = ',');

// One record at a time. The caller drops a leading byte-order mark itself
// (ParseCsv does). A record is only read once its line end is in the text
// (or final says the text ends): otherwise next() asks for more, consuming
// nothing, and is called again on the same bytes and more.
class CsvCursor {
public:
  enum class Step { Record, NeedMore, End };
  // line: the line on which the text starts.
  explicit CsvCursor(char separator, int line = 1) : separator_(separator), line_(line) {}
  // The next record of text from pos (blank lines skipped): on Record, pos is
  // past its line end; End when nothing but blank lines is left of final text.
  // CsvError as ParseCsv raises it (an unclosed quote only once final).
  Step next(std::string_view text, size_t& pos, bool final, CsvRecord& record);
  int line() const { return line_; }  // the line on which the unread text starts

private:
  char separator_;
  int line_;
};

}  // namespace marquelin
