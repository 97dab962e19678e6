/*
 * Writes per-group condition tests as CSV or a JSON array. ComparisonsWriter writes the header or
 * "[" lazily on the first add. Each add then writes one row per test, or one error row, and hands
 * that group's bytes to the sink in a single call. finish() makes sure the header exists and
 * closes the JSON array. ComparisonsCsv and ComparisonsJson run the same writer into a string
 * buffer.
 */
#include "formats/comparisons.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include "formats/text_fields.h"
#include "model/rating_model.h"

namespace marquelin {

namespace {

// CSV header names and JSON keys at once; fields() must return values in this order and count,
// with error last and empty on test rows.
const char* const kColumns[] = {"model", "test", "conditions", "statistic", "df", "p", "null_distribution",
                                "difference", "difference_se", "difference_lower", "difference_upper",
                                "difference_profile_lower", "difference_profile_upper", "withheld", "error"};

std::string number(const std::optional<Extended>& value) {
  if (!value || !std::isfinite(*value)) return "";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.10Lg", *value);
  return buffer;
}

std::string csvField(const std::string& text) { return CsvField(text); }

std::string jsonString(const std::string& text) { return JsonString(text); }

// The model as the summary's model column names it.
std::string modelWords(const std::string& shortName) {
  // These two names are matched before the model lookup; a name no model knows is written as it
  // stands.
  if (shortName == "empirical") return "empirical (DeLong)";
  if (shortName == "empirical-paired") return "empirical (DeLong, paired)";
  const SdtModel* model = FindModel(shortName);
  return model ? model->words() : shortName;
}

// {"A","B"} gives "A|B"; an empty list gives empty text.
std::string conditionList(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : "|") + name;
  return text;
}

// The fields of one test after the group's, as text (CSV) or JSON values.
std::vector<std::string> fields(const ConditionTest& t, bool json) {
  // In JSON an empty text becomes null, so an empty withheld is null; in CSV it is an empty field.
  auto text = [&](const std::string& s) { return json ? (s.empty() ? std::string("null") : jsonString(s)) : csvField(s); };
  auto num = [&](const std::optional<Extended>& v) {
    const std::string n = number(v);
    return json && n.empty() ? std::string("null") : n;
  };
  return {text(modelWords(t.model)), text(t.test), text(conditionList(t.conditions)), num(t.statistic),
          std::to_string(t.df), num(t.p), text(t.nullDistribution), num(t.difference), num(t.differenceSe),
          num(t.differenceLower), num(t.differenceUpper), num(t.differenceProfileLower),
          num(t.differenceProfileUpper), text(t.withheld), text("")};
}

}  // namespace

ComparisonsWriter::ComparisonsWriter(bool json, std::vector<std::string> keyColumns,
                                     std::function<void(std::string_view)> sink)
    : json_(json), keyColumns_(std::move(keyColumns)), sink_(std::move(sink)) {}

void ComparisonsWriter::add(const ComparisonGroup& g) {
  std::string out;
  // The header goes out with the first group, even one that has no tests.
  if (!started_) {
    started_ = true;
    if (json_) {
      out = "[\n";
    } else {
      for (const std::string& name : keyColumns_) out += csvField(name) + ",";
      for (size_t i = 0; i < std::size(kColumns); ++i) out += std::string(i ? "," : "") + kColumns[i];
      out += "\n";
    }
  }
  if (json_) {
    std::string group = "{";
    // A key shorter than keyColumns_ gets "" for the missing values.
    for (size_t i = 0; i < keyColumns_.size(); ++i)
      group += (i ? ", " : "") + jsonString(keyColumns_[i]) + ": " + jsonString(i < g.key.size() ? g.key[i] : "");
    group += "}";
    // anyRow_ carries across groups, so ",\n" goes before every row but the first in the whole
    // array.
    auto row = [&](const std::string& text) {
      out += (anyRow_ ? ",\n" : "") + text;
      anyRow_ = true;
    };
    if (!g.error.empty()) {
      row("  {\"group\": " + group + ", \"error\": " + jsonString(g.error) + "}");
    } else {
      for (const ConditionTest& t : g.tests) {
        const std::vector<std::string> f = fields(t, true);
        std::string text = "  {\"group\": " + group;
        for (size_t i = 0; i < f.size(); ++i) text += std::string(", \"") + kColumns[i] + "\": " + f[i];
        row(text + "}");
      }
    }
  } else {
    std::string lead;
    for (size_t i = 0; i < keyColumns_.size(); ++i) lead += csvField(i < g.key.size() ? g.key[i] : "") + ",";
    if (!g.error.empty()) {
      // The key fields, then 14 commas, put the error in the 15th column, error, with the other 14
      // fields empty.
      out += lead + std::string(std::size(kColumns) - 1, ',') + csvField(g.error) + "\n";
    } else {
      for (const ConditionTest& t : g.tests) {
        const std::vector<std::string> f = fields(t, false);
        std::string text = lead;
        for (size_t i = 0; i < f.size(); ++i) text += (i ? "," : "") + f[i];
        out += text + "\n";
      }
    }
  }
  // Can be empty, for a CSV group with no tests after the header.
  sink_(out);
}

void ComparisonsWriter::finish() {
  // With no groups, CSV gives the header alone and JSON gives "[\n]\n".
  if (!started_) add(ComparisonGroup{{}, {}, {}});  // the header alone: a group without tests adds no row
  // When rows exist, the leading "\n" ends the last row's line.
  if (json_) sink_(anyRow_ ? "\n]\n" : "]\n");
}

namespace {

std::string comparisonsText(bool json, const std::vector<ComparisonGroup>& groups,
                            const std::vector<std::string>& keyColumns) {
  std::string out;
  ComparisonsWriter writer(json, keyColumns, [&out](std::string_view bytes) { out += bytes; });
  for (const ComparisonGroup& g : groups) writer.add(g);
  writer.finish();
  return out;
}

}  // namespace

std::string ComparisonsCsv(const std::vector<ComparisonGroup>& groups, const std::vector<std::string>& keyColumns) {
  return comparisonsText(false, groups, keyColumns);
}

std::string ComparisonsJson(const std::vector<ComparisonGroup>& groups, const std::vector<std::string>& keyColumns) {
  return comparisonsText(true, groups, keyColumns);
}

}  // namespace marquelin
