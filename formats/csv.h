// Comma-separated values as RFC 4180 writes them (or separated by another
// character: semicolons, tabs): fields in double quotes may
// hold commas, line ends and doubled quotes; records end in CR LF, LF or CR; a
// UTF-8 byte-order mark before the first field is dropped; blank lines are
// skipped. Each record knows the line it starts on, for messages. Text that
// breaks the quoting (an unclosed quote, text after a closing quote) raises
// CsvError with that line.
#pragma once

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

}  // namespace marquelin
