// One field of a CSV table or one JSON string, as every table and document
// of the program writes them: CSV fields quoted only where they must be,
// with control bytes other than tab and line ends written as \xNN; JSON
// strings escaped, with bytes that are not UTF-8 replaced by U+FFFD so the
// document stays JSON. The Append forms add the same bytes to the end of
// out, so a row can be written into one buffer reused from row to row.
#pragma once

#include <string>
#include <string_view>

#include "common/extended.h"

namespace marquelin {

std::string CsvField(std::string_view raw);
std::string JsonString(std::string_view raw);

void AppendCsvField(std::string& out, std::string_view raw);
void AppendJsonString(std::string& out, std::string_view raw);

// Turns the bytes appended to out since `start` into the CSV field of those
// bytes: a field built from parts in place, without a string of its own.
void FinishCsvField(std::string& out, size_t start);

// The text of printf's "%.10Lg" (std::to_chars, general form, 10 significant
// digits) of a finite value, appended to out. Where scaling by an exact
// power of ten settles the ten digits, they are written directly (no printf
// underneath); otherwise std::to_chars formats the value.
void AppendTenDigitNumber(std::string& out, Extended value);

// The direct route alone: appends the text and answers true only where it
// can vouch for it; false (out untouched) within a generous margin of a
// ten-digit rounding tie, for magnitudes outside [1e-17, 1e36), and in a
// rounding direction other than to nearest.
bool AppendTenDigitNumberScaled(std::string& out, Extended value);

}  // namespace marquelin
