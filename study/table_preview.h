// A first look at a study table before it is read: the separator of its
// header line, its columns, its first rows, the format they show (wide: n1..
// and s1.. columns; long with a count column; trial-level: a row per trial)
// and the columns that look like the participant and the condition. Raises
// IoError when the file cannot be read and CsvError on broken quoting.
#pragma once

#include <string>
#include <vector>

namespace marquelin::study {

enum class TableFormat { Long, Trials, Wide };

struct TablePreview {
  char separator = ',';
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;  // the first rows after the header
  TableFormat format = TableFormat::Long;
  std::string participantGuess, conditionGuess;  // empty when no column is named like one
};

constexpr size_t kPreviewRows = 20;

TablePreview PreviewTableText(const std::string& text);
TablePreview PreviewTableFile(const std::string& path);

// The whole file; IoError when it cannot be read.
std::string ReadWholeFile(const std::string& path);

}  // namespace marquelin::study
