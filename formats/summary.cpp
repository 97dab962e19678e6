#include "formats/summary.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

#include "formats/message_text.h"
#include "formats/text_fields.h"

namespace marquelin {

namespace {

const char* const kNamedEstimates[] = {"d_prime", "R", "zroc_slope", "zroc_intercept", "Az", "d_a"};

// The text of "%.10Lg" appended to out, without the format string's parsing,
// the locale or a string of its own; nothing for NaN and infinity.
void putNumber(std::string& out, Extended value) {
  if (!std::isfinite(value)) return;
  if (value == 0) value = 0;  // a negative zero is written 0
  char buffer[64];
  const std::to_chars_result end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 10);
  out.append(buffer, end.ptr);
}

void putOptional(std::string& out, const std::optional<Extended>& value) {
  if (value) putNumber(out, *value);
}

void putInteger(std::string& out, long long value) {
  char buffer[24];
  const std::to_chars_result end = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, end.ptr);
}

std::string number(Extended value) {
  std::string text;
  putNumber(text, value);
  return text;
}

// A criterion that an empty end category removed lies at -Inf or Inf, which
// R's read.csv and pandas read as numbers.
void putCriterion(std::string& out, Extended value) {
  if (std::isinf(value))
    out += value < 0 ? "-Inf" : "Inf";
  else
    putNumber(out, value);
}

const char* boolean(bool value) { return value ? "true" : "false"; }

// The items, " | " between them, as one CSV field.
void putJoinedField(std::string& out, const std::vector<std::string>& items,
                    const std::vector<std::string>& more = {}) {
  const size_t start = out.size();
  for (const std::vector<std::string>* list : {&items, &more})
    for (const std::string& item : *list) {
      if (out.size() > start) out += " | ";
      out += item;
    }
  FinishCsvField(out, start);
}

std::string joinedNumbers(const std::vector<int>& items, const char* separator) {
  std::string text;
  for (int item : items) text += (text.empty() ? "" : separator) + std::to_string(item);
  return text;
}

void putJoinedNumbers(std::string& out, const std::vector<int>& items, const char* separator) {
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += separator;
    putInteger(out, items[i]);
  }
}

const char* modelName(RatingModel model) {
  return model == RatingModel::UnequalVariance ? "unequal-variance" : "equal-variance";
}

const ParameterEstimate* findEstimate(const ModelInference& m, std::string_view name) {
  for (const ParameterEstimate& e : m.estimates)
    if (e.name == name) return &e;
  return nullptr;
}

std::string jsonString(const std::string& raw) { return JsonString(raw); }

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

// The engine and the fit's start, as one CSV field.
void putEngineField(std::string& out, const ModelInference& m) {
  if (m.engine.empty()) return;
  const size_t start = out.size();
  out += m.engine;
  out += " (started from the ";
  if (m.start == "data")
    out += "data";
  else if (m.start == "exact engine")
    out += "exact engine's fit";
  else
    out += m.start;
  out += ')';
  FinishCsvField(out, start);
}

// --- Chosen models (a list other than the default uv,ev) -----------------

// The columns a chosen model's row adds at the end of the CSV.
const char* const kChosenEstimates[] = {"Ro", "Rn", "F", "sigma_F", "lambda", "c_proper", "area"};


const char* modelName(const ModelInference& m) {
  return m.words.empty() || m.words == "unequal-variance" || m.words == "equal-variance" ? modelName(m.model)
                                                                                          : m.words.c_str();
}

void putNullDistribution(std::string& out, const NestedTest& t) {
  out += t.boundaryNull ? "50:50 mixture of chi-square(0) and chi-square(" : "chi-square(";
  putInteger(out, t.df);
  out += t.boundaryNull ? ") (the null value is on the boundary of the parameter space)" : ")";
}

std::string nullDistribution(const NestedTest& t) {
  std::string text;
  putNullDistribution(text, t);
  return text;
}

// The nested tests that involve the model, " | " between them, as one CSV field.
void putNestedField(std::string& out, const Inference& inf, const std::string& model) {
  const size_t start = out.size();
  for (const NestedTest& t : inf.chosen.nestedTests) {
    if (t.larger != model && t.smaller != model) continue;
    if (out.size() > start) out += " | ";
    out += t.smaller;
    out += " in ";
    out += t.larger;
    out += " (";
    out += t.hypothesis;
    out += "): ";
    if (t.statistic) {
      out += "G2 ";
      putNumber(out, *t.statistic);
      out += ", p ";
      putOptional(out, t.p);
      out += " by the ";
      putNullDistribution(out, t);
    } else {
      out += "withheld: ";
      out += t.withheld;
    }
  }
  FinishCsvField(out, start);
}

const ModelComparison* comparisonOf(const Inference& inf, const std::string& model) {
  for (const ModelComparison& c : inf.chosen.comparison)
    if (c.name == model) return &c;
  return nullptr;
}

std::string chosenHeader() {
  std::string out = ",model_short_name";
  for (const char* name : kChosenEstimates) {
    const std::string n = name;
    out += "," + n + "," + n + "_se," + n + "_lower," + n + "_upper," + n + "_profile_lower," + n + "_profile_upper";
  }
  return out + ",bounds,starts,starts_agreed,delta_aic,akaike_weight,nested_tests";
}

void putChosenColumns(std::string& out, const Inference& inf, const ModelInference& m);

std::string jsonChosen(const Inference& inf, const std::string& in) {
  std::string out = in + "\"nested_tests\": [\n";
  for (size_t i = 0; i < inf.chosen.nestedTests.size(); ++i) {
    const NestedTest& t = inf.chosen.nestedTests[i];
    out += in + "  {\"model\": " + jsonString(t.larger) + ", \"nested\": " + jsonString(t.smaller) +
           ", \"hypothesis\": " + jsonString(t.hypothesis) + ", \"g2\": " + jsonNumber(t.statistic) +
           ", \"df\": " + std::to_string(t.df) + ", \"p\": " + jsonNumber(t.p) +
           ", \"null_distribution\": " + jsonString(nullDistribution(t)) + ", \"withheld\": " + jsonText(t.withheld) +
           "}" + (i + 1 < inf.chosen.nestedTests.size() ? "," : "") + "\n";
  }
  out += in + "],\n" + in + "\"model_comparison\": [\n";
  for (size_t i = 0; i < inf.chosen.comparison.size(); ++i) {
    const ModelComparison& c = inf.chosen.comparison[i];
    out += in + "  {\"model\": " + jsonString(c.name) + ", \"aic\": " + jsonNumber(c.aic) +
           ", \"aicc\": " + jsonNumber(c.aicc) + ", \"bic\": " + jsonNumber(c.bic) +
           ", \"delta_aic\": " + jsonNumber(c.deltaAic) + ", \"akaike_weight\": " + jsonNumber(c.akaikeWeight) + "}" +
           (i + 1 < inf.chosen.comparison.size() ? "," : "") + "\n";
  }
  return out + in + "],\n";
}

// --- meta-d' (a list naming meta-d) ---------------------------------------


const char* const kMetaDColumns[] = {"d1", "d1_se", "type1_c", "meta_d", "meta_d_se", "meta_d_lower", "meta_d_upper",
                                     "meta_d_profile_lower", "meta_d_profile_upper", "m_ratio", "m_ratio_withheld",
                                     "m_diff", "meta_type1_criterion", "type2_nll"};

std::string metaDHeader(int criteria) {
  std::string out;
  for (const char* name : kMetaDColumns) out += std::string(",") + name;
  for (int j = 1; j <= criteria; ++j) out += ",type2_c" + std::to_string(j);
  return out;
}

size_t metaDColumnCount(int criteria) { return criteria < 0 ? 0 : std::size(kMetaDColumns) + static_cast<size_t>(criteria); }

// A parameter's six numbers: value, SE, Wald and profile bounds, each after a comma.
void putEstimate(std::string& out, const ParameterEstimate& e) {
  out += ',';
  putNumber(out, e.value);
  for (const std::optional<Extended>* bound :
       {&e.standardError, &e.lower, &e.upper, &e.profileLower, &e.profileUpper}) {
    out += ',';
    putOptional(out, *bound);
  }
}

// The row's meta-d' columns: filled on the meta-d' row, empty on the others.
void putMetaDColumns(std::string& out, const Inference& inf, const ModelInference& m, int criteria) {
  const bool filled = m.name == kMetaDName && inf.chosen.metaD && inf.chosen.metaD->error.empty();
  const ParameterEstimate* meta = filled ? findEstimate(m, "meta_d") : nullptr;
  if (!meta) {
    out.append(metaDColumnCount(criteria), ',');
    return;
  }
  const MetaDFit& f = *inf.chosen.metaD;
  for (const Extended value : {f.typeOne.d, f.typeOne.dStandardError, f.typeOne.c, f.metaD}) {
    out += ',';
    putNumber(out, value);
  }
  for (const std::optional<Extended>* value :
       {&meta->standardError, &meta->lower, &meta->upper, &f.profileLower, &f.profileUpper, &f.mRatio}) {
    out += ',';
    putOptional(out, *value);
  }
  out += ',';
  AppendCsvField(out, f.mRatioWithheld);
  for (const Extended value : {f.mDiff, f.typeOneCriterion, f.nll}) {
    out += ',';
    putNumber(out, value);
  }
  char name[24] = "type2_c";
  for (int j = 1; j <= criteria; ++j) {
    const std::to_chars_result end = std::to_chars(name + 7, name + sizeof name, j);
    const ParameterEstimate* e = findEstimate(m, std::string_view(name, static_cast<size_t>(end.ptr - name)));
    out += ',';
    if (e) putNumber(out, e->value);
  }
}

std::string jsonMetaD(const MetaDFit& f, const std::string& in) {
  std::string out = in + "\"meta_d\": {\n";
  const std::string i2 = in + "  ";
  out += i2 + "\"error\": " + jsonText(f.error) + ",\n";
  out += i2 + "\"conditional_on\": " +
         jsonString("meta-d' and its intervals take d1 and type1_c as given, as the method defines them") + ",\n";
  if (!f.error.empty()) return out + i2 + "\"levels\": " + std::to_string(f.levels) + "\n" + in + "},\n";
  out += i2 + "\"levels\": " + std::to_string(f.levels) + ",\n";
  out += i2 + "\"type1\": {\"hit_rate\": " + jsonNumber(f.typeOne.hitRate) + ", \"false_alarm_rate\": " +
         jsonNumber(f.typeOne.falseAlarmRate) + ", \"d1\": " + jsonNumber(f.typeOne.d) + ", \"d1_se\": " +
         jsonNumber(f.typeOne.dStandardError) + ", \"type1_c\": " + jsonNumber(f.typeOne.c) + "},\n";
  out += i2 + "\"meta_d\": " + jsonNumber(f.metaD) + ",\n";
  out += i2 + "\"meta_d_se\": " + jsonNumber(f.metaDStandardError) + ",\n";
  out += i2 + "\"meta_d_profile_ci95\": " + jsonPair(f.profileLower, f.profileUpper) + ",\n";
  out += i2 + "\"m_ratio\": " + jsonNumber(f.mRatio) + ",\n";
  out += i2 + "\"m_ratio_withheld\": " + jsonText(f.mRatioWithheld) + ",\n";
  out += i2 + "\"m_diff\": " + jsonNumber(f.mDiff) + ",\n";
  out += i2 + "\"meta_type1_criterion\": " + jsonNumber(f.typeOneCriterion) + ",\n";
  out += i2 + "\"type2_criteria\": [";
  for (size_t i = 0; i < f.criteria.size(); ++i)
    out += std::string(i ? ", " : "") + "{\"between\": [" + std::to_string(f.criterionIndex[i]) + ", " +
           std::to_string(f.criterionIndex[i] + 1) + "], \"value\": " + jsonNumber(f.criteria[i]) + "}";
  out += "],\n";
  out += i2 + "\"type2_nll\": " + jsonNumber(f.nll) + ",\n";
  out += i2 + "\"type2_rates\": [\n";
  for (size_t i = 0; i < f.rates.size(); ++i) {
    const TypeTwoRate& r = f.rates[i];
    out += i2 + "  {\"response\": " + jsonString(r.signalSide ? "signal" : "noise") +
           ", \"level\": " + std::to_string(r.level) + ", \"hit_observed\": " + jsonNumber(r.observedHit) +
           ", \"hit_expected\": " + jsonNumber(r.expectedHit) +
           ", \"false_alarm_observed\": " + jsonNumber(r.observedFalseAlarm) +
           ", \"false_alarm_expected\": " + jsonNumber(r.expectedFalseAlarm) + "}" +
           (i + 1 < f.rates.size() ? "," : "") + "\n";
  }
  out += i2 + "],\n";
  out += i2 + "\"flags\": " + jsonStrings(f.flags) + "\n";
  return out + in + "},\n";
}

// ---------------------------------------------------------------------------

std::string jsonModel(const ModelInference& m, const std::string& indent, bool chosen = false) {
  const std::string in = indent + "  ";
  std::string out = indent + "{\n";
  out += in + "\"model\": " + jsonString(modelName(m)) + ",\n";
  if (chosen) {
    out += in + "\"short_name\": " + jsonString(m.name) + ",\n";
    out += in + "\"starts\": " + std::to_string(m.starts) + ",\n";
    out += in + "\"starts_agreed\": " + std::to_string(m.startsAgreed) + ",\n";
    out += in + "\"bounds\": " + jsonStrings(m.bounds) + ",\n";
  }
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
  out += in + "\"notes\": " + jsonStrings(m.notes) + ",\n";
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
  if (!inf.chosen.models.empty()) {
    out += jsonChosen(inf, in);
    if (inf.chosen.metaD) out += jsonMetaD(*inf.chosen.metaD, in);
    out += in + "\"models\": [\n";
    for (size_t i = 0; i < inf.chosen.models.size(); ++i)
      out += jsonModel(inf.chosen.models[i], in + "  ", true) + (i + 1 < inf.chosen.models.size() ? ",\n" : "\n");
    return out + in + "]\n" + indent + "}";
  }
  out += in + "\"models\": [\n";
  out += jsonModel(inf.unequalVariance, in + "  ") + ",\n";
  out += jsonModel(inf.equalVariance, in + "  ") + "\n";
  out += in + "]\n";
  return out + indent + "}";
}

// The summary's own columns, after the grouping columns: the lead, six for each
// named estimate, four for each criterion, then the tail.
const char* const kLeadColumns[] = {
    "file", "model", "status", "error", "program_version", "engine", "merge_empty", "add", "merged_categories",
    "categories", "categories_in_data", "noise_trials", "signal_trials", "trials", "converged", "iterations",
    "evaluations", "gradient_norm", "information_condition_number", "parameters", "nll", "aic", "aicc", "bic",
    "gof_df", "g2", "g2_p", "pearson_chi2", "pearson_p", "p_withheld", "lr_g2", "lr_p", "lr_withheld",
    "empirical_area_trapezoidal"};
const char* const kTailColumns[] = {"intervals_withheld", "covariance_problem", "flag_text", "warnings"};

std::vector<std::string> summaryColumns(int criteria) {
  std::vector<std::string> names(std::begin(kLeadColumns), std::end(kLeadColumns));
  for (const char* name : kNamedEstimates) {
    const std::string n = name;
    for (const char* part : {"", "_se", "_lower", "_upper", "_profile_lower", "_profile_upper"}) names.push_back(n + part);
  }
  for (int j = 1; j <= criteria; ++j) {
    const std::string n = "c" + std::to_string(j);
    for (const char* part : {"", "_se", "_lower", "_upper"}) names.push_back(n + part);
  }
  names.insert(names.end(), std::begin(kTailColumns), std::end(kTailColumns));
  return names;
}

// ok: an interior maximum with every number; flagged: numbers that something
// qualifies (a bound, a ridge, withheld intervals, a failed run of the report's
// engine), named in flag_text or error; failed: no numbers.
const char* status(const SummaryEntry& entry, const ModelInference& m) {
  if (!m.error.empty()) return "failed";
  if (!entry.ok || !m.flags.empty() || m.intervalsWithheld) return "flagged";
  return "ok";
}



}  // namespace

std::vector<std::string> SummaryKeyColumnNames(const std::vector<std::string>& keyColumns, bool metaD) {
  std::vector<std::string> own = summaryColumns(kMaxFittedCategories - 1);
  const std::string more = chosenHeader() + (metaD ? metaDHeader(kMaxFittedCategories - 1) : "");  // ",name,name..."
  for (size_t at = 0; at < more.size();) {
    const size_t next = more.find(',', at + 1);
    own.push_back(more.substr(at + 1, next - at - 1));
    at = next == std::string::npos ? more.size() : next;
  }
  std::vector<std::string> names;
  for (const std::string& column : keyColumns) {
    std::string name = column;
    auto taken = [&](const std::string& n) {
      return std::find(own.begin(), own.end(), n) != own.end() ||
             std::find(names.begin(), names.end(), n) != names.end() ||
             (n != column && std::find(keyColumns.begin(), keyColumns.end(), n) != keyColumns.end());
    };
    while (taken(name)) name = "group_" + name;
    names.push_back(name);
  }
  return names;
}

SummaryColumns WidenSummaryColumns(SummaryColumns columns, const SummaryEntry& entry) {
  if (!entry.inferred) return columns;
  const int criteria = entry.inference.originalCategories - 1;
  columns.criteria = std::max(columns.criteria, criteria);
  if (!entry.inference.chosen.models.empty()) columns.chosen = true;
  if (entry.inference.chosen.metaD) columns.metaCriteria = std::max(columns.metaCriteria, criteria);
  return columns;
}

SummaryColumns SummaryColumnsOf(const std::vector<SummaryEntry>& entries, int categories) {
  SummaryColumns columns;
  columns.criteria = std::max(0, categories - 1);
  for (const SummaryEntry& entry : entries) columns = WidenSummaryColumns(columns, entry);
  return columns;
}

std::string SummaryCsvHeader(const std::vector<std::string>& keyColumns, const SummaryColumns& columns) {
  const std::vector<std::string> names = summaryColumns(columns.criteria);
  std::string out;
  for (const std::string& name : SummaryKeyColumnNames(keyColumns, columns.metaCriteria >= 0)) out += CsvField(name) + ",";
  for (size_t i = 0; i < names.size(); ++i) out += (i ? "," : "") + names[i];
  if (columns.chosen) out += chosenHeader();
  if (columns.metaCriteria >= 0) out += metaDHeader(columns.metaCriteria);
  return out + "\n";
}

void AppendSummaryCsvRows(std::string& out, const SummaryEntry& entry, const std::vector<std::string>& keyColumns,
                          const SummaryColumns& layout) {
  const int criteria = layout.criteria;
  // Every row opens with the group's values and the file.
  auto putLead = [&] {
    for (size_t i = 0; i < keyColumns.size(); ++i) {
      if (i < entry.key.size()) AppendCsvField(out, entry.key[i]);
      out += ',';
    }
    AppendCsvField(out, entry.file);
  };
  if (!entry.inferred) {
    putLead();
    const size_t columns = std::size(kLeadColumns) + 6 * std::size(kNamedEstimates) + 4 * static_cast<size_t>(criteria) +
                           std::size(kTailColumns) + (layout.chosen ? 6 * std::size(kChosenEstimates) + 7 : 0) +
                           metaDColumnCount(layout.metaCriteria);
    out += ",,failed,";
    AppendCsvField(out, entry.error);
    out += ',';
    out += ProgramVersion();
    out.append(columns - 5, ',');
    out += '\n';
    return;
  }
  const Inference& inf = entry.inference;
  const ModelInference* const defaults[] = {&inf.unequalVariance, &inf.equalVariance};
  const size_t count = inf.chosen.models.empty() ? std::size(defaults) : inf.chosen.models.size();
  for (size_t k = 0; k < count; ++k) {
    const ModelInference& m = inf.chosen.models.empty() ? *defaults[k] : inf.chosen.models[k];
    putLead();
    const bool fitted = m.error.empty();
    auto num = [&](Extended v) {
      out += ',';
      if (fitted) putNumber(out, v);
    };
    auto opt = [&](const std::optional<Extended>& v) {
      out += ',';
      putOptional(out, v);
    };
    auto integer = [&](long long v, bool shown) {
      out += ',';
      if (shown) putInteger(out, v);
    };
    auto field = [&](std::string_view raw) {
      out += ',';
      AppendCsvField(out, raw);
    };
    out += ',';
    out += modelName(m);
    out += ',';
    out += status(entry, m);
    out += ',';
    const size_t errorStart = out.size();
    if (!entry.ok) out += entry.error;
    if (!m.error.empty()) {
      if (out.size() > errorStart) out += ". ";
      out += m.error;
    }
    FinishCsvField(out, errorStart);
    out += ',';
    out += ProgramVersion();
    out += ',';
    putEngineField(out, m);
    out += ',';
    out += boolean(inf.options.mergeEmpty);
    out += ',';
    putNumber(out, inf.options.add);
    out += ',';
    putJoinedNumbers(out, inf.mergedCategories, " ");
    integer(inf.categories, true);
    integer(inf.originalCategories, true);
    for (const Extended trials : {inf.noiseTrials, inf.signalTrials, inf.totalTrials}) {
      out += ',';
      putNumber(out, trials);
    }
    out += ',';
    if (fitted) out += boolean(m.converged);
    integer(m.iterations, fitted);
    integer(m.evaluations, fitted);
    num(m.gradientNorm);
    opt(m.conditionNumber);
    integer(m.parameters, true);
    num(m.nll);
    num(m.aic);
    opt(m.aicc);
    num(m.bic);
    integer(m.df, fitted);
    num(m.gSquared);
    opt(m.gSquaredP);
    num(m.pearsonChiSquare);
    opt(m.pearsonP);
    field(m.pWithheld);
    opt(inf.lrStatistic);
    opt(inf.lrP);
    field(inf.lrWithheld);
    out += ',';
    putNumber(out, inf.empiricalArea);
    for (const char* name : kNamedEstimates) {
      const ParameterEstimate* e = findEstimate(m, name);
      if (e)
        putEstimate(out, *e);
      else
        out += ",,,,,,";
    }
    char name[16] = "c";
    for (int j = 1; j <= criteria; ++j) {
      const std::to_chars_result end = std::to_chars(name + 1, name + sizeof name, j);
      const ParameterEstimate* e = findEstimate(m, std::string_view(name, static_cast<size_t>(end.ptr - name)));
      if (!e) {
        out += ",,,,";
        continue;
      }
      out += ',';
      putCriterion(out, e->value);
      opt(e->standardError);
      opt(e->lower);
      opt(e->upper);
    }
    out += ',';
    if (fitted) out += boolean(m.intervalsWithheld);
    field(m.covarianceProblem);
    out += ',';
    putJoinedField(out, m.flags, m.notes);  // the flags, then the notes on merged categories
    out += ',';
    putJoinedField(out, m.warnings);
    if (layout.chosen) putChosenColumns(out, inf, m);
    if (layout.metaCriteria >= 0) putMetaDColumns(out, inf, m, layout.metaCriteria);
    out += '\n';
  }
}

std::string SummaryCsv(const std::vector<SummaryEntry>& entries, const std::vector<std::string>& keyColumns,
                       int categories) {
  const SummaryColumns columns = SummaryColumnsOf(entries, categories);
  std::string out = SummaryCsvHeader(keyColumns, columns);
  for (const SummaryEntry& entry : entries) AppendSummaryCsvRows(out, entry, keyColumns, columns);
  return out;
}

namespace {

void putChosenColumns(std::string& out, const Inference& inf, const ModelInference& m) {
  out += ',';
  out += m.name;
  const bool fitted = m.error.empty();
  for (const char* name : kChosenEstimates) {
    const ParameterEstimate* e = fitted ? findEstimate(m, name) : nullptr;
    if (std::string_view(name) == "area" && fitted && !e) e = findEstimate(m, "Az");
    if (e)
      putEstimate(out, *e);
    else
      out += ",,,,,,";
  }
  const ModelComparison* c = comparisonOf(inf, m.name);
  out += ',';
  putJoinedField(out, m.bounds);
  for (const int count : {m.starts, m.startsAgreed}) {
    out += ',';
    if (fitted) putInteger(out, count);
  }
  out += ',';
  if (c) putNumber(out, c->deltaAic);
  out += ',';
  if (c) putNumber(out, c->akaikeWeight);
  out += ',';
  putNestedField(out, inf, m.name);
}

}  // namespace

std::string SummaryJson(const SummaryEntry& entry) { return jsonEntry(entry, "") + "\n"; }

std::string SummaryJsonItem(const SummaryEntry& entry, const std::vector<std::string>& keyColumns) {
  return jsonEntry(entry, "  ", keyColumns);
}

std::string SummaryJsonArray(const std::vector<SummaryEntry>& entries, const std::vector<std::string>& keyColumns) {
  std::string out = "[\n";
  for (size_t i = 0; i < entries.size(); ++i) out += jsonEntry(entries[i], "  ", keyColumns) + (i + 1 < entries.size() ? ",\n" : "\n");
  return out + "]\n";
}

}  // namespace marquelin
