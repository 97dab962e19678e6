// One field of a CSV table or one JSON string, as every table and document
// of the program writes them: CSV fields quoted only where they must be,
// with control bytes other than tab and line ends written as \xNN; JSON
// strings escaped, with bytes that are not UTF-8 replaced by U+FFFD so the
// document stays JSON.
#pragma once

#include <string>

namespace marquelin {

std::string CsvField(const std::string& raw);
std::string JsonString(const std::string& raw);

}  // namespace marquelin
