#include "formats/summary.h"

#include <cmath>
#include <cstdio>
#include <optional>

namespace marquelin {

namespace {

constexpr int kMaxCriteriaColumns = 23;  // 24 categories at most
const char* const kNamedEstimates[] = {"d'", "R", "slope", "Az", "d_a"};

std::string number(Extended value) {
  if (!std::isfinite(value)) return "";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.10Lg", value);
  return buffer;
}

std::string optionalNumber(const std::optional<Extended>& value) { return value ? number(*value) : ""; }

std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : " | ") + item;
  return text;
}

const char* modelName(RatingModel model) {
  return model == RatingModel::UnequalVariance ? "unequal-variance" : "equal-variance";
}

const ParameterEstimate* findEstimate(const ModelInference& m, const std::string& name) {
  for (const ParameterEstimate& e : m.estimates)
    if (e.name == name) return &e;
  return nullptr;
}

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
          out += buffer;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string jsonNumber(const std::optional<Extended>& value) {
  const std::string text = value ? number(*value) : "";
  return text.empty() ? "null" : text;
}

std::string jsonStrings(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + jsonString(items[i]);
  return out + "]";
}

std::string jsonModel(const ModelInference& m, const std::string& indent) {
  const std::string in = indent + "  ";
  std::string out = indent + "{\n";
  out += in + "\"model\": " + jsonString(modelName(m.model)) + ",\n";
  out += in + "\"parameters\": " + std::to_string(m.parameters) + ",\n";
  out += in + "\"nll\": " + jsonNumber(m.nll) + ",\n";
  out += in + "\"aic\": " + jsonNumber(m.aic) + ",\n";
  out += in + "\"aicc\": " + jsonNumber(m.aicc) + ",\n";
  out += in + "\"bic\": " + jsonNumber(m.bic) + ",\n";
  out += in + "\"goodness_of_fit\": {\"df\": " + std::to_string(m.df) + ", \"g2\": " + jsonNumber(m.gSquared) +
         ", \"g2_p\": " + jsonNumber(m.gSquaredP) + ", \"pearson_chi2\": " + jsonNumber(m.pearsonChiSquare) +
         ", \"pearson_p\": " + jsonNumber(m.pearsonP) + "},\n";
  out += in + "\"estimates\": [\n";
  for (size_t i = 0; i < m.estimates.size(); ++i) {
    const ParameterEstimate& e = m.estimates[i];
    out += in + "  {\"name\": " + jsonString(e.name) + ", \"value\": " + jsonNumber(e.value) +
           ", \"se\": " + jsonNumber(e.standardError) + ", \"ci95\": " +
           (e.lower ? "[" + jsonNumber(e.lower) + ", " + jsonNumber(e.upper) + "]" : std::string("null")) + "}" +
           (i + 1 < m.estimates.size() ? "," : "") + "\n";
  }
  out += in + "],\n";
  out += in + "\"cells\": [\n";
  for (size_t i = 0; i < m.cells.size(); ++i) {
    const CellFit& c = m.cells[i];
    out += in + "  {\"row\": " + jsonString(c.signalRow ? "signal" : "noise") + ", \"category\": " +
           std::to_string(c.category) + ", \"observed\": " + std::to_string(c.observed) +
           ", \"expected\": " + jsonNumber(c.expected) + "}" + (i + 1 < m.cells.size() ? "," : "") + "\n";
  }
  out += in + "],\n";
  out += in + "\"intervals_withheld\": " + (m.intervalsWithheld ? "true" : "false") + ",\n";
  out += in + "\"covariance_problem\": " +
         (m.covarianceProblem.empty() ? std::string("null") : jsonString(m.covarianceProblem)) + ",\n";
  out += in + "\"flags\": " + jsonStrings(m.flags) + ",\n";
  out += in + "\"warnings\": " + jsonStrings(m.warnings) + "\n";
  return out + indent + "}";
}

std::string jsonEntry(const SummaryEntry& entry, const std::string& indent,
                      const std::vector<std::string>& keyColumns = {}) {
  const std::string in = indent + "  ";
  std::string out = indent + "{\n";
  if (!keyColumns.empty()) {
    out += in + "\"group\": {";
    for (size_t i = 0; i < keyColumns.size(); ++i)
      out += (i ? ", " : "") + jsonString(keyColumns[i]) + ": " + jsonString(i < entry.key.size() ? entry.key[i] : "");
    out += "},\n";
  }
  out += in + "\"file\": " + jsonString(entry.file) + ",\n";
  if (!entry.ok) return out + in + "\"error\": " + jsonString(entry.error) + "\n" + indent + "}";
  const Inference& inf = entry.inference;
  out += in + "\"categories\": " + std::to_string(inf.categories) + ",\n";
  out += in + "\"trials\": " + jsonNumber(inf.totalTrials) + ",\n";
  out += in + "\"likelihood_ratio_test\": {\"g2\": " + jsonNumber(inf.lrStatistic) + ", \"df\": 1, \"p\": " +
         jsonNumber(inf.lrP) + "},\n";
  out += in + "\"models\": [\n";
  out += jsonModel(inf.unequalVariance, in + "  ") + ",\n";
  out += jsonModel(inf.equalVariance, in + "  ") + "\n";
  out += in + "]\n";
  return out + indent + "}";
}

}  // namespace

std::string SummaryCsv(const std::vector<SummaryEntry>& entries, const std::vector<std::string>& keyColumns) {
  std::string out;
  for (const std::string& name : keyColumns) out += csvField(name) + ",";
  out += "file,model,status,error,categories,trials,parameters,nll,aic,aicc,bic,gof_df,g2,g2_p,"
                    "pearson_chi2,pearson_p,lr_g2,lr_p";
  for (const char* name : kNamedEstimates) {
    const std::string n = name;
    out += "," + n + "," + n + "_se," + n + "_lower," + n + "_upper";
  }
  for (int j = 1; j <= kMaxCriteriaColumns; ++j) {
    const std::string n = "c" + std::to_string(j);
    out += "," + n + "," + n + "_se";
  }
  out += ",intervals_withheld,flags,warnings\n";

  const size_t columns = 18 + 4 * std::size(kNamedEstimates) + 2 * kMaxCriteriaColumns + 3;
  for (const SummaryEntry& entry : entries) {
    std::string lead;
    for (size_t i = 0; i < keyColumns.size(); ++i) lead += csvField(i < entry.key.size() ? entry.key[i] : "") + ",";
    if (!entry.ok) {
      std::string row = lead + csvField(entry.file) + ",," + "error," + csvField(entry.error);
      for (size_t i = 4; i < columns; ++i) row += ",";
      out += row + "\n";
      continue;
    }
    const Inference& inf = entry.inference;
    for (const ModelInference* m : {&inf.unequalVariance, &inf.equalVariance}) {
      std::string row = lead + csvField(entry.file) + "," + modelName(m->model) + ",ok,," + std::to_string(inf.categories) +
                        "," + number(inf.totalTrials) + "," + std::to_string(m->parameters) + "," + number(m->nll) +
                        "," + number(m->aic) + "," + optionalNumber(m->aicc) + "," + number(m->bic) + "," +
                        std::to_string(m->df) + "," + number(m->gSquared) + "," + optionalNumber(m->gSquaredP) + "," +
                        number(m->pearsonChiSquare) + "," + optionalNumber(m->pearsonP) + "," +
                        number(inf.lrStatistic) + "," + number(inf.lrP);
      for (const char* name : kNamedEstimates) {
        const ParameterEstimate* e = findEstimate(*m, name);
        if (!e) {
          row += ",,,,";
          continue;
        }
        row += "," + number(e->value) + "," + optionalNumber(e->standardError) + "," + optionalNumber(e->lower) + "," +
               optionalNumber(e->upper);
      }
      for (int j = 1; j <= kMaxCriteriaColumns; ++j) {
        const ParameterEstimate* e = findEstimate(*m, "c" + std::to_string(j));
        row += e ? "," + number(e->value) + "," + optionalNumber(e->standardError) : ",,";
      }
      row += std::string(",") + (m->intervalsWithheld ? "yes" : "no") + "," + csvField(joined(m->flags)) + "," +
             csvField(joined(m->warnings));
      out += row + "\n";
    }
  }
  return out;
}

std::string SummaryJson(const SummaryEntry& entry) { return jsonEntry(entry, "") + "\n"; }

std::string SummaryJsonArray(const std::vector<SummaryEntry>& entries, const std::vector<std::string>& keyColumns) {
  std::string out = "[\n";
  for (size_t i = 0; i < entries.size(); ++i) out += jsonEntry(entries[i], "  ", keyColumns) + (i + 1 < entries.size() ? ",\n" : "\n");
  return out + "]\n";
}

}  // namespace marquelin
