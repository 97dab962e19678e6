#include "formats/summary.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include "formats/message_text.h"

namespace marquelin {

namespace {

constexpr int kMaxCriteriaColumns = 23;  // 24 categories at most
const char* const kNamedEstimates[] = {"d_prime", "R", "zroc_slope", "zroc_intercept", "Az", "d_a"};

std::string number(Extended value) {
  if (!std::isfinite(value)) return "";
  if (value == 0) value = 0;  // a negative zero is written 0
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.10Lg", value);
  return buffer;
}

std::string optionalNumber(const std::optional<Extended>& value) { return value ? number(*value) : ""; }

// Line ends and tabs stay inside quotes; other control bytes (a NUL, which
// many readers stop at) are written as \xNN, as in messages.
std::string csvField(const std::string& raw) {
  const std::string text = EscapeControlBytes(raw, "\t\n\r");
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

std::string joinedNumbers(const std::vector<int>& items, const char* separator) {
  std::string text;
  for (int item : items) text += (text.empty() ? "" : separator) + std::to_string(item);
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

// Bytes that are not UTF-8 become U+FFFD, so the document stays JSON.
std::string jsonString(const std::string& raw) {
  const std::string text = ReplaceInvalidUtf8(raw);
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

std::string jsonText(const std::string& text) { return text.empty() ? "null" : jsonString(text); }

std::string jsonStrings(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + jsonString(items[i]);
  return out + "]";
}

std::string jsonPair(const std::optional<Extended>& a, const std::optional<Extended>& b) {
  if (!a && !b) return "null";
  return "[" + jsonNumber(a) + ", " + jsonNumber(b) + "]";
}

std::string jsonMatrix(const Matrix& m, const std::string& indent) {
  if (m.empty()) return "null";
  std::string out = "[\n";
  for (size_t i = 0; i < m.size(); ++i) {
    out += indent + "  [";
    for (size_t j = 0; j < m[i].size(); ++j) out += (j ? ", " : "") + jsonNumber(m[i][j]);
    out += std::string("]") + (i + 1 < m.size() ? "," : "") + "\n";
  }
  return out + indent + "]";
}

std::string engineWords(const ModelInference& m) {
  if (m.engine.empty()) return "";
  return m.engine + " (started from the " + (m.start == "data" ? "data" : "exact engine's fit") + ")";
}

std::string jsonModel(const ModelInference& m, const std::string& indent) {
  const std::string in = indent + "  ";
  std::string out = indent + "{\n";
  out += in + "\"model\": " + jsonString(modelName(m.model)) + ",\n";
  out += in + "\"error\": " + jsonText(m.error) + ",\n";
  out += in + "\"engine\": " + jsonText(m.engine) + ",\n";
  out += in + "\"start\": " + jsonText(m.start) + ",\n";
  if (!m.error.empty()) return out + in + "\"parameters\": " + std::to_string(m.parameters) + "\n" + indent + "}";
  out += in + "\"convergence\": {\"converged\": " + (m.converged ? "true" : "false") +
         ", \"iterations\": " + std::to_string(m.iterations) + ", \"evaluations\": " + std::to_string(m.evaluations) +
         ", \"gradient_norm\": " + jsonNumber(m.gradientNorm) +
         ", \"information_condition_number\": " + jsonNumber(m.conditionNumber) + "},\n";
  out += in + "\"parameters\": " + std::to_string(m.parameters) + ",\n";
  out += in + "\"nll\": " + jsonNumber(m.nll) + ",\n";
  out += in + "\"aic\": " + jsonNumber(m.aic) + ",\n";
  out += in + "\"aicc\": " + jsonNumber(m.aicc) + ",\n";
  out += in + "\"bic\": " + jsonNumber(m.bic) + ",\n";
  out += in + "\"goodness_of_fit\": {\"df\": " + std::to_string(m.df) + ", \"g2\": " + jsonNumber(m.gSquared) +
         ", \"g2_p\": " + jsonNumber(m.gSquaredP) + ", \"pearson_chi2\": " + jsonNumber(m.pearsonChiSquare) +
         ", \"pearson_p\": " + jsonNumber(m.pearsonP) + ", \"p_withheld\": " + jsonText(m.pWithheld) + "},\n";
  out += in + "\"estimates\": [\n";
  for (size_t i = 0; i < m.estimates.size(); ++i) {
    const ParameterEstimate& e = m.estimates[i];
    out += in + "  {\"name\": " + jsonString(e.name) + ", \"value\": " + jsonNumber(e.value) +
           ", \"se\": " + jsonNumber(e.standardError) + ", \"ci95\": " + jsonPair(e.lower, e.upper) +
           ", \"profile_ci95\": " + jsonPair(e.profileLower, e.profileUpper) + "}" +
           (i + 1 < m.estimates.size() ? "," : "") + "\n";
  }
  out += in + "],\n";
  out += in + "\"covariance_parameters\": " + jsonStrings(m.parameterNames) + ",\n";
  out += in + "\"covariance\": " + jsonMatrix(m.covariance, in) + ",\n";
  out += in + "\"correlation\": " + jsonMatrix(m.correlation, in) + ",\n";
  out += in + "\"cells\": [\n";
  for (size_t i = 0; i < m.cells.size(); ++i) {
    const CellFit& c = m.cells[i];
    out += in + "  {\"row\": " + jsonString(c.signalRow ? "signal" : "noise") + ", \"category\": " +
           std::to_string(c.category) + ", \"observed\": " + jsonNumber(c.observed) +
           ", \"expected\": " + jsonNumber(c.expected) + "}" + (i + 1 < m.cells.size() ? "," : "") + "\n";
  }
  out += in + "],\n";
  out += in + "\"intervals_withheld\": " + (m.intervalsWithheld ? "true" : "false") + ",\n";
  out += in + "\"covariance_problem\": " + jsonText(m.covarianceProblem) + ",\n";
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
  out += in + "\"program\": {\"name\": \"marquelin-fit\", \"version\": " + jsonString(ProgramVersion()) + "},\n";
  out += in + "\"error\": " + (entry.ok ? std::string("null") : jsonString(entry.error)) + ",\n";
  if (!entry.inferred) return out + in + "\"models\": []\n" + indent + "}";
  const Inference& inf = entry.inference;
  out += in + "\"options\": {\"merge_empty\": " + (inf.options.mergeEmpty ? "true" : "false") +
         ", \"add\": " + jsonNumber(inf.options.add) + "},\n";
  out += in + "\"categories\": " + std::to_string(inf.categories) + ",\n";
  out += in + "\"categories_in_data\": " + std::to_string(inf.originalCategories) + ",\n";
  out += in + "\"merged_categories\": [" + joinedNumbers(inf.mergedCategories, ", ") + "],\n";
  out += in + "\"criteria_orientation\": " + jsonString(kCriteriaOrientation) + ",\n";
  out += in + "\"trials\": " + jsonNumber(inf.totalTrials) + ",\n";
  out += in + "\"noise_trials\": " + jsonNumber(inf.noiseTrials) + ",\n";
  out += in + "\"signal_trials\": " + jsonNumber(inf.signalTrials) + ",\n";
  out += in + "\"empirical_area_trapezoidal\": " + jsonNumber(inf.empiricalArea) + ",\n";
  out += in + "\"likelihood_ratio_test\": {\"g2\": " + jsonNumber(inf.lrStatistic) + ", \"df\": 1, \"p\": " +
         jsonNumber(inf.lrP) + ", \"withheld\": " + jsonText(inf.lrWithheld) + "},\n";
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
  out +=
      "file,model,status,error,program_version,engine,merge_empty,add,merged_categories,categories,"
      "categories_in_data,noise_trials,signal_trials,trials,converged,iterations,evaluations,gradient_norm,"
      "information_condition_number,parameters,nll,aic,aicc,bic,gof_df,g2,g2_p,pearson_chi2,pearson_p,p_withheld,"
      "lr_g2,lr_p,lr_withheld,empirical_area_trapezoidal";
  constexpr size_t kLeadingColumns = 34;
  for (const char* name : kNamedEstimates) {
    const std::string n = name;
    out += "," + n + "," + n + "_se," + n + "_lower," + n + "_upper," + n + "_profile_lower," + n + "_profile_upper";
  }
  for (int j = 1; j <= kMaxCriteriaColumns; ++j) {
    const std::string n = "c" + std::to_string(j);
    out += "," + n + "," + n + "_se," + n + "_lower," + n + "_upper";
  }
  out += ",intervals_withheld,covariance_problem,flags,warnings\n";
  const size_t columns = kLeadingColumns + 6 * std::size(kNamedEstimates) + 4 * kMaxCriteriaColumns + 4;

  for (const SummaryEntry& entry : entries) {
    std::string lead;
    for (size_t i = 0; i < keyColumns.size(); ++i) lead += csvField(i < entry.key.size() ? entry.key[i] : "") + ",";
    if (!entry.inferred) {
      std::string row = lead + csvField(entry.file) + ",," + "error," + csvField(entry.error) + "," + ProgramVersion();
      for (size_t i = 5; i < columns; ++i) row += ",";
      out += row + "\n";
      continue;
    }
    const Inference& inf = entry.inference;
    for (const ModelInference* m : {&inf.unequalVariance, &inf.equalVariance}) {
      std::string error = entry.ok ? "" : entry.error;
      if (!m->error.empty()) error += (error.empty() ? "" : ". ") + m->error;
      const bool fitted = m->error.empty();
      auto num = [&](Extended v) { return fitted ? number(v) : std::string(); };
      std::string row = lead + csvField(entry.file) + "," + modelName(m->model) + "," + (error.empty() ? "ok" : "error") +
                        "," + csvField(error) + "," + ProgramVersion() + "," + csvField(engineWords(*m)) + "," +
                        (inf.options.mergeEmpty ? "yes" : "no") + "," + number(inf.options.add) + "," +
                        joinedNumbers(inf.mergedCategories, " ") + "," + std::to_string(inf.categories) + "," +
                        std::to_string(inf.originalCategories) + "," + number(inf.noiseTrials) + "," +
                        number(inf.signalTrials) + "," + number(inf.totalTrials) + "," +
                        (fitted ? (m->converged ? "yes" : "no") : "") + "," +
                        (fitted ? std::to_string(m->iterations) : "") + "," +
                        (fitted ? std::to_string(m->evaluations) : "") + "," + num(m->gradientNorm) + "," +
                        optionalNumber(m->conditionNumber) + "," + std::to_string(m->parameters) + "," +
                        num(m->nll) + "," + num(m->aic) + "," + optionalNumber(m->aicc) + "," + num(m->bic) + "," +
                        (fitted ? std::to_string(m->df) : "") + "," + num(m->gSquared) + "," +
                        optionalNumber(m->gSquaredP) + "," + num(m->pearsonChiSquare) + "," +
                        optionalNumber(m->pearsonP) + "," + csvField(m->pWithheld) + "," +
                        optionalNumber(inf.lrStatistic) + "," + optionalNumber(inf.lrP) + "," +
                        csvField(inf.lrWithheld) + "," + number(inf.empiricalArea);
      for (const char* name : kNamedEstimates) {
        const ParameterEstimate* e = findEstimate(*m, name);
        if (!e) {
          row += ",,,,,,";
          continue;
        }
        row += "," + number(e->value) + "," + optionalNumber(e->standardError) + "," + optionalNumber(e->lower) + "," +
               optionalNumber(e->upper) + "," + optionalNumber(e->profileLower) + "," + optionalNumber(e->profileUpper);
      }
      for (int j = 1; j <= kMaxCriteriaColumns; ++j) {
        const ParameterEstimate* e = findEstimate(*m, "c" + std::to_string(j));
        row += e ? "," + number(e->value) + "," + optionalNumber(e->standardError) + "," + optionalNumber(e->lower) +
                       "," + optionalNumber(e->upper)
                 : ",,,,";
      }
      row += std::string(",") + (fitted ? (m->intervalsWithheld ? "yes" : "no") : "") + "," +
             csvField(m->covarianceProblem) + "," + csvField(joined(m->flags)) + "," + csvField(joined(m->warnings));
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
