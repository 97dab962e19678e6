/*
 * Builds a first look at a delimited table from its text or from a whole file read into memory.
 * The separator comes from the first line alone, and only about the first kPreviewRows + 50 lines
 * go to the CSV parser. The first record gives the column names and up to kPreviewRows later
 * records give the rows. The column names, lowered and trimmed, then choose the format: n1 with s1
 * means Wide, a count-like column means Long, and anything else means Trials. Outside Wide, the
 * participant and condition columns are guessed from fixed lists of names.
 */
#include "study/table_preview.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>

#include "formats/csv.h"
#include "formats/io_error.h"
#include "formats/study_table.h"

namespace marquelin::study {

namespace {

// Each byte goes through unsigned char, so bytes above 127 never reach tolower as negative values.
// Only spaces and tabs are trimmed, so a carriage return stays in the result. Example: " N1\t"
// becomes "n1", and an all-blank text becomes empty.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const size_t first = text.find_first_not_of(" \t");
  const size_t last = text.find_last_not_of(" \t");
  return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// Compares exactly against names that are already lowered, so names must be given in lower case.
bool hasColumn(const std::vector<std::string>& lowered, const std::vector<std::string>& names) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
    return std::find(lowered.begin(), lowered.end(), name) != lowered.end();
  });
}

// The first column whose name is one of names (in any case).
std::string firstNamed(const std::vector<std::string>& columns, const std::vector<std::string>& names) {
  // The order of names sets the priority, not the column order: with the columns "ID" and
  // "Subject", "Subject" wins because subject comes before id in the list. The column's own text
  // is returned, not its lowered form.
  for (const std::string& name : names)
    for (const std::string& column : columns)
      if (lower(column) == name) return column;
  return "";
}

}  // namespace

TablePreview PreviewTableText(const std::string& text) {
  TablePreview preview;
  const size_t lineEnd = text.find('\n');
  // With no newline, find gives npos and substr takes the whole text as the first line.
  preview.separator = DetectSeparator(std::string_view(text).substr(0, lineEnd));
  // Only the first rows are parsed: the cut falls at a line end after them,
  // which can split a quoted field only far below the rows shown.
  size_t cut = 0;
  // Leaves cut at the (kPreviewRows + 50)th newline, which is the 70th with kPreviewRows at 20. A
  // shorter text ends the loop with cut at npos, and then the whole text is parsed.
  for (size_t lines = 0; cut != std::string::npos && lines < kPreviewRows + 50; ++lines) cut = text.find('\n', cut + 1);
  const std::vector<CsvRecord> records =
      ParseCsv(cut == std::string::npos ? std::string_view(text) : std::string_view(text).substr(0, cut + 1),
               preview.separator);
  // Without records the preview keeps its detected separator, no columns or rows, and the Long
  // format.
  if (records.empty()) return preview;
  preview.columns = records[0].fields;
  // Record 0 is the header, so rows start at record 1 and stop at kPreviewRows even when more
  // records were parsed.
  for (size_t i = 1; i < records.size() && preview.rows.size() < kPreviewRows; ++i)
    preview.rows.push_back(records[i].fields);

  std::vector<std::string> lowered;
  for (const std::string& column : preview.columns) lowered.push_back(lower(column));
  // Wide needs both n1 and s1; either one alone falls through to the count-column test.
  if (hasColumn(lowered, {"n1"}) && hasColumn(lowered, {"s1"})) {
    preview.format = TableFormat::Wide;
  } else {
    preview.format = hasColumn(lowered, {"count", "n", "freq", "frequency", "counts", "weight"}) ? TableFormat::Long
                                                                                                : TableFormat::Trials;
    // Guesses are made only in this branch, so a Wide preview keeps both guesses empty.
    preview.participantGuess =
        firstNamed(preview.columns, {"participant", "subject", "observer", "participant_id", "subject_id", "id"});
    preview.conditionGuess = firstNamed(preview.columns, {"condition", "cond", "session"});
  }
  return preview;
}

std::string ReadWholeFile(const std::string& path) {
  // Binary mode passes line ends through unchanged to the parser.
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) throw IoErrorFromOpen(errno, path);
  std::string text;
  char buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  const bool failed = std::ferror(file);
  // errno is saved before fclose, which may change it, so the error raised is the read's.
  const int readError = errno;
  std::fclose(file);
  if (failed) throw IoErrorFromErrno(readError);
  return text;
}

TablePreview PreviewTableFile(const std::string& path) { return PreviewTableText(ReadWholeFile(path)); }

}  // namespace marquelin::study
