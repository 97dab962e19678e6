/*
 * Renders fit results (a SummaryEntry, its Inference and each ModelInference) as CSV summary rows
 * and as JSON documents. The CSV side first fixes a layout, SummaryColumns, widened over all
 * entries: the criterion count, the chosen-model columns and the meta-d' columns. The header and
 * every row must be written with that same layout, or rows and header disagree on their field
 * count. Each inferred entry gives one row per model: the default unequal- and equal-variance
 * pair, or the chosen list when it is non-empty. JSON goes through a small Json writer whose <<
 * overloads, picked by wrapper types, turn absent or non-finite numbers and empty texts into null.
 */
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

// Each name here owns six CSV columns (value, SE, Wald bounds, profile bounds), in this order,
// both in summaryColumns and in the row writer.
const char* const kNamedEstimates[] = {"d_prime", "R", "zroc_slope", "zroc_intercept", "Az", "d_a"};

// The text of "%.10Lg" appended to out, without the format string's parsing,
// the locale or a string of its own; nothing for NaN and infinity.
void putNumber(std::string& out, Extended value) {
  // Writing nothing leaves the caller's field empty; the Num writer detects a non-finite value by
  // exactly this: no growth of the buffer.
  if (!std::isfinite(value)) return;
  if (value == 0) value = 0;  // a negative zero is written 0
  AppendTenDigitNumber(out, value);
}

void putOptional(std::string& out, const std::optional<Extended>& value) {
  if (value) putNumber(out, *value);
}

void putInteger(std::string& out, long long value) {
  // 24 bytes hold any long long: at most 19 digits and a sign. to_chars ignores the locale, so the
  // text is the same everywhere.
  char buffer[24];
  const std::to_chars_result end = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, end.ptr);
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
  // Items of both lists are joined in one run, so flags {"a"} and notes {"b"} give "a | b". The
  // separator goes in only when text precedes it, so an empty leading item adds neither text nor
  // separator.
  const size_t start = out.size();
  for (const std::vector<std::string>* list : {&items, &more})
    for (const std::string& item : *list) {
      if (out.size() > start) out += " | ";
      out += item;
    }
  FinishCsvField(out, start);
}

// Plain integers with the given separator; with " " (the CSV use) the digits and spaces form one
// field needing no quoting.
void putJoinedNumbers(std::string& out, const std::vector<int>& items, const char* separator) {
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += separator;
    putInteger(out, items[i]);
  }
}

// Any model that is not UnequalVariance is named equal-variance.
const char* modelName(RatingModel model) {
  return model == RatingModel::UnequalVariance ? "unequal-variance" : "equal-variance";
}

// Linear search by exact name; the first match wins and nullptr means the model has no such
// estimate, which the callers turn into empty fields.
const ParameterEstimate* findEstimate(const ModelInference& m, std::string_view name) {
  for (const ParameterEstimate& e : m.estimates)
    if (e.name == name) return &e;
  return nullptr;
}

// A JSON document written into one buffer: each << appends its piece in place.
struct Json {
  // A reference to the caller's buffer: the writer owns nothing, and the string must outlive it.
  std::string& out;
};

struct Num {  // a number, or null where there is none or it is not finite
  std::optional<Extended> value;
};
struct Str {  // a JSON string
  std::string_view raw;
};
struct Text {  // a JSON string, or null for an empty text
  std::string_view raw;
};
struct Int {
  long long value;
};
struct Strings {  // ["a", "b"]
  const std::vector<std::string>& items;
};
struct Pair {  // [a, b], or null where both are absent
  std::optional<Extended> a, b;
};
struct Rows {  // a matrix, one row a line under indent, or null
  const ParameterMatrix& m;
  std::string_view indent;
};

// The wrapper types below exist only to choose an overload, so the same value can be written as a
// number, a string or null depending on how the caller wraps it.
Json& operator<<(Json& w, std::string_view text) {
  w.out += text;
  return w;
}
Json& operator<<(Json& w, char c) {
  w.out += c;
  return w;
}
Json& operator<<(Json& w, Num n) {
  // putNumber appends nothing for NaN or infinity, so an unchanged size means "null" is due, for
  // both absent and non-finite values.
  const size_t start = w.out.size();
  if (n.value) putNumber(w.out, *n.value);
  if (w.out.size() == start) w.out += "null";
  return w;
}
Json& operator<<(Json& w, Str s) {
  AppendJsonString(w.out, s.raw);
  return w;
}
Json& operator<<(Json& w, Text t) {
  if (t.raw.empty()) return w << "null";
  return w << Str{t.raw};
}
Json& operator<<(Json& w, Int i) {
  putInteger(w.out, i.value);
  return w;
}
Json& operator<<(Json& w, Strings list) {
  w << '[';
  // Items are comma-separated and each is escaped as a JSON string; an empty list gives [].
  for (size_t i = 0; i < list.items.size(); ++i) w << (i ? ", " : "") << Str{list.items[i]};
  return w << ']';
}
Json& operator<<(Json& w, Pair p) {
  // When only one side exists the other is written as null, e.g. [1.2, null].
  if (!p.a && !p.b) return w << "null";
  return w << '[' << Num{p.a} << ", " << Num{p.b} << ']';
}
Json& operator<<(Json& w, Rows r) {
  // The matrix is written as square: each row writes as many entries as there are rows. Rows go
  // one per line under the indent, the closing bracket back at the indent.
  if (r.m.empty()) return w << "null";
  w << "[\n";
  for (size_t i = 0; i < r.m.size(); ++i) {
    w << r.indent << "  [";
    for (size_t j = 0; j < r.m.size(); ++j) w << (j ? ", " : "") << Num{r.m[i][j]};
    w << ']' << (i + 1 < r.m.size() ? "," : "") << '\n';
  }
  return w << r.indent << ']';
}

// The engine and the fit's start, as one CSV field.
void putEngineField(std::string& out, const ModelInference& m) {
  // No engine leaves the field empty, whatever the start.
  if (m.engine.empty()) return;
  const size_t start = out.size();
  out += m.engine;
  out += " (started from the ";
  // Two start values are reworded; any other is copied as it stands, e.g. engine "E" with start
  // "data" gives "E (started from the data)".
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


// A free-text description in words is used unless it is empty or merely repeats a default name, in
// which case the enum decides.
const char* modelName(const ModelInference& m) {
  return m.words.empty() || m.words == "unequal-variance" || m.words == "equal-variance" ? modelName(m.model)
                                                                                          : m.words.c_str();
}

void putNullDistribution(std::string& out, const NestedTest& t) {
  // With boundaryNull the text names the 50:50 mixture and the boundary note, otherwise plain
  // chi-square(df), e.g. "chi-square(1)".
  out += t.boundaryNull ? "50:50 mixture of chi-square(0) and chi-square(" : "chi-square(";
  putInteger(out, t.df);
  out += t.boundaryNull ? ") (the null value is on the boundary of the parameter space)" : ")";
}

// The nested tests that involve the model, " | " between them, as one CSV field.
void putNestedField(std::string& out, const Inference& inf, const std::string& model) {
  const size_t start = out.size();
  // Only tests in which the model is the larger or the smaller one are listed.
  for (const NestedTest& t : inf.chosen.nestedTests) {
    if (t.larger != model && t.smaller != model) continue;
    if (out.size() > start) out += " | ";
    out += t.smaller;
    out += " in ";
    out += t.larger;
    out += " (";
    out += t.hypothesis;
    out += "): ";
    // With a statistic the entry reads "ev in uv (H): G2 x, p y by the chi-square(1)"; without
    // one, the withheld reason replaces the numbers.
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

// Starts with a comma so it can be appended after the last base column: 7 estimates × 6 columns
// plus short name and six tail columns gives 49 columns.
std::string chosenHeader() {
  std::string out = ",model_short_name";
  for (const char* name : kChosenEstimates) {
    const std::string n = name;
    out += "," + n + "," + n + "_se," + n + "_lower," + n + "_upper," + n + "_profile_lower," + n + "_profile_upper";
  }
  return out + ",bounds,starts,starts_agreed,delta_aic,akaike_weight,nested_tests";
}

void putChosenColumns(std::string& out, const Inference& inf, const ModelInference& m);

// Both arrays end with ",\n" because jsonEntry writes further keys (meta_d or models) after them.
void jsonChosen(Json& w, const Inference& inf, std::string_view in) {
  w << in << "\"nested_tests\": [\n";
  for (size_t i = 0; i < inf.chosen.nestedTests.size(); ++i) {
    const NestedTest& t = inf.chosen.nestedTests[i];
    w << in << "  {\"model\": " << Str{t.larger} << ", \"nested\": " << Str{t.smaller}
      << ", \"hypothesis\": " << Str{t.hypothesis} << ", \"g2\": " << Num{t.statistic} << ", \"df\": " << Int{t.df}
      << ", \"p\": " << Num{t.p} << ", \"null_distribution\": \"";
    putNullDistribution(w.out, t);  // plain text: no byte of it needs escaping
    w << "\", \"withheld\": " << Text{t.withheld} << '}' << (i + 1 < inf.chosen.nestedTests.size() ? "," : "") << '\n';
  }
  w << in << "],\n" << in << "\"model_comparison\": [\n";
  for (size_t i = 0; i < inf.chosen.comparison.size(); ++i) {
    const ModelComparison& c = inf.chosen.comparison[i];
    w << in << "  {\"model\": " << Str{c.name} << ", \"aic\": " << Num{c.aic} << ", \"aicc\": " << Num{c.aicc}
      << ", \"bic\": " << Num{c.bic} << ", \"delta_aic\": " << Num{c.deltaAic}
      << ", \"akaike_weight\": " << Num{c.akaikeWeight} << '}' << (i + 1 < inf.chosen.comparison.size() ? "," : "")
      << '\n';
  }
  w << in << "],\n";
}

// --- meta-d' (a list naming meta-d) ---------------------------------------


const char* const kMetaDColumns[] = {"d1", "d1_se", "type1_c", "meta_d", "meta_d_se", "meta_d_lower", "meta_d_upper",
                                     "meta_d_profile_lower", "meta_d_profile_upper", "m_ratio", "m_ratio_withheld",
                                     "m_diff", "meta_type1_criterion", "type2_nll"};

// Also starts with a comma: the 14 fixed meta-d' columns, then type2_c1..type2_cN for N criteria.
std::string metaDHeader(int criteria) {
  std::string out;
  for (const char* name : kMetaDColumns) out += std::string(",") + name;
  for (int j = 1; j <= criteria; ++j) out += ",type2_c" + std::to_string(j);
  return out;
}

// A negative criteria count means no meta-d' columns at all; otherwise 14 plus one per type-2
// criterion, matching metaDHeader.
size_t metaDColumnCount(int criteria) { return criteria < 0 ? 0 : std::size(kMetaDColumns) + static_cast<size_t>(criteria); }

// A parameter's six numbers: value, SE, Wald and profile bounds, each after a comma.
void putEstimate(std::string& out, const ParameterEstimate& e) {
  // The value goes through putNumber, so a non-finite value leaves its field empty like the absent
  // optionals after it.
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
  // Filled only on the row whose short name is the meta-d' model, when the fit has no error and a
  // meta_d estimate exists; every other row gets the same number of empty fields.
  const bool filled = m.name == kMetaDName && inf.chosen.metaD && inf.chosen.metaD->error.empty();
  const ParameterEstimate* meta = filled ? findEstimate(m, "meta_d") : nullptr;
  if (!meta) {
    out.append(metaDColumnCount(criteria), ',');
    return;
  }
  const MetaDFit& f = *inf.chosen.metaD;
  // The order below follows kMetaDColumns exactly; moving one line shifts every later column under
  // the wrong header.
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
  // Estimate names type2_c1, type2_c2, ... are built in place after the 7-character prefix,
  // without a string of their own.
  char name[24] = "type2_c";
  for (int j = 1; j <= criteria; ++j) {
    const std::to_chars_result end = std::to_chars(name + 7, name + sizeof name, j);
    const ParameterEstimate* e = findEstimate(m, std::string_view(name, static_cast<size_t>(end.ptr - name)));
    out += ',';
    // A criterion the fit lacks leaves its field empty, keeping the column count at the layout's
    // width.
    if (e) putNumber(out, e->value);
  }
}

// Writes the meta_d object; both paths end with "},\n" because the models key always follows in
// jsonEntry.
void jsonMetaD(Json& w, const MetaDFit& f, std::string_view in) {
  const std::string i2 = std::string(in) + "  ";
  w << in << "\"meta_d\": {\n";
  w << i2 << "\"error\": " << Text{f.error} << ",\n";
  w << i2 << "\"conditional_on\": "
    << Str{"meta-d' and its intervals take d1 and type1_c as given, as the method defines them"} << ",\n";
  // A failed fit stops after the error and the level count: no type-1 or type-2 numbers are
  // written.
  if (!f.error.empty()) {
    w << i2 << "\"levels\": " << Int{f.levels} << '\n' << in << "},\n";
    return;
  }
  w << i2 << "\"levels\": " << Int{f.levels} << ",\n";
  w << i2 << "\"type1\": {\"hit_rate\": " << Num{f.typeOne.hitRate} << ", \"false_alarm_rate\": "
    << Num{f.typeOne.falseAlarmRate} << ", \"d1\": " << Num{f.typeOne.d} << ", \"d1_se\": "
    << Num{f.typeOne.dStandardError} << ", \"type1_c\": " << Num{f.typeOne.c} << "},\n";
  w << i2 << "\"meta_d\": " << Num{f.metaD} << ",\n";
  w << i2 << "\"meta_d_se\": " << Num{f.metaDStandardError} << ",\n";
  w << i2 << "\"meta_d_profile_ci95\": " << Pair{f.profileLower, f.profileUpper} << ",\n";
  w << i2 << "\"m_ratio\": " << Num{f.mRatio} << ",\n";
  w << i2 << "\"m_ratio_withheld\": " << Text{f.mRatioWithheld} << ",\n";
  w << i2 << "\"m_diff\": " << Num{f.mDiff} << ",\n";
  w << i2 << "\"meta_type1_criterion\": " << Num{f.typeOneCriterion} << ",\n";
  w << i2 << "\"type2_criteria\": [";
  // Each type-2 criterion lies between categories criterionIndex[i] and criterionIndex[i] + 1.
  for (size_t i = 0; i < f.criteria.size(); ++i)
    w << (i ? ", " : "") << "{\"between\": [" << Int{f.criterionIndex[i]} << ", " << Int{f.criterionIndex[i] + 1}
      << "], \"value\": " << Num{f.criteria[i]} << '}';
  w << "],\n";
  w << i2 << "\"type2_nll\": " << Num{f.nll} << ",\n";
  w << i2 << "\"type2_rates\": [\n";
  for (size_t i = 0; i < f.rates.size(); ++i) {
    const TypeTwoRate& r = f.rates[i];
    w << i2 << "  {\"response\": " << Str{r.signalSide ? "signal" : "noise"} << ", \"level\": " << Int{r.level}
      << ", \"hit_observed\": " << Num{r.observedHit} << ", \"hit_expected\": " << Num{r.expectedHit}
      << ", \"false_alarm_observed\": " << Num{r.observedFalseAlarm}
      << ", \"false_alarm_expected\": " << Num{r.expectedFalseAlarm} << '}' << (i + 1 < f.rates.size() ? "," : "")
      << '\n';
  }
  w << i2 << "],\n";
  w << i2 << "\"flags\": " << Strings{f.flags} << '\n';
  w << in << "},\n";
}

// ---------------------------------------------------------------------------

void jsonModel(Json& w, const ModelInference& m, std::string_view indent, bool chosen = false) {
  // Writes one model object without a trailing comma or newline; the caller adds those.
  const std::string in = std::string(indent) + "  ";
  w << indent << "{\n";
  w << in << "\"model\": " << Str{modelName(m)} << ",\n";
  // Only chosen-list models carry a short name, start counts and bounds.
  if (chosen) {
    w << in << "\"short_name\": " << Str{m.name} << ",\n";
    w << in << "\"starts\": " << Int{m.starts} << ",\n";
    w << in << "\"starts_agreed\": " << Int{m.startsAgreed} << ",\n";
    w << in << "\"bounds\": " << Strings{m.bounds} << ",\n";
  }
  w << in << "\"error\": " << Text{m.error} << ",\n";
  w << in << "\"engine\": " << Text{m.engine} << ",\n";
  w << in << "\"start\": " << Text{m.start} << ",\n";
  // A model with an error keeps only its identity and parameter count.
  if (!m.error.empty()) {
    w << in << "\"parameters\": " << Int{m.parameters} << '\n' << indent << '}';
    return;
  }
  w << in << "\"convergence\": {\"converged\": " << boolean(m.converged) << ", \"iterations\": " << Int{m.iterations}
    << ", \"evaluations\": " << Int{m.evaluations} << ", \"gradient_norm\": " << Num{m.gradientNorm}
    << ", \"information_condition_number\": " << Num{m.conditionNumber} << "},\n";
  w << in << "\"parameters\": " << Int{m.parameters} << ",\n";
  w << in << "\"nll\": " << Num{m.nll} << ",\n";
  w << in << "\"aic\": " << Num{m.aic} << ",\n";
  w << in << "\"aicc\": " << Num{m.aicc} << ",\n";
  w << in << "\"bic\": " << Num{m.bic} << ",\n";
  w << in << "\"goodness_of_fit\": {\"df\": " << Int{m.df} << ", \"g2\": " << Num{m.gSquared}
    << ", \"g2_p\": " << Num{m.gSquaredP} << ", \"pearson_chi2\": " << Num{m.pearsonChiSquare}
    << ", \"pearson_p\": " << Num{m.pearsonP} << ", \"p_withheld\": " << Text{m.pWithheld} << "},\n";
  w << in << "\"estimates\": [\n";
  for (size_t i = 0; i < m.estimates.size(); ++i) {
    const ParameterEstimate& e = m.estimates[i];
    w << in << "  {\"name\": " << Str{e.name} << ", \"value\": " << Num{e.value} << ", \"se\": " << Num{e.standardError}
      << ", \"ci95\": " << Pair{e.lower, e.upper} << ", \"profile_ci95\": " << Pair{e.profileLower, e.profileUpper}
      << '}' << (i + 1 < m.estimates.size() ? "," : "") << '\n';
  }
  w << in << "],\n";
  w << in << "\"covariance_parameters\": " << Strings{m.parameterNames} << ",\n";
  w << in << "\"covariance\": " << Rows{m.covariance, in} << ",\n";
  w << in << "\"correlation\": " << Rows{m.correlation, in} << ",\n";
  w << in << "\"cells\": [\n";
  for (size_t i = 0; i < m.cells.size(); ++i) {
    const CellFit& c = m.cells[i];
    w << in << "  {\"row\": " << Str{c.signalRow ? "signal" : "noise"} << ", \"category\": " << Int{c.category}
      << ", \"observed\": " << Num{c.observed} << ", \"expected\": " << Num{c.expected} << '}'
      << (i + 1 < m.cells.size() ? "," : "") << '\n';
  }
  w << in << "],\n";
  w << in << "\"intervals_withheld\": " << boolean(m.intervalsWithheld) << ",\n";
  w << in << "\"covariance_problem\": " << Text{m.covarianceProblem} << ",\n";
  w << in << "\"flags\": " << Strings{m.flags} << ",\n";
  w << in << "\"notes\": " << Strings{m.notes} << ",\n";
  w << in << "\"warnings\": " << Strings{m.warnings} << '\n';
  w << indent << '}';
}

void jsonEntry(Json& w, const SummaryEntry& entry, std::string_view indent,
               const std::vector<std::string>& keyColumns = {}) {
  const std::string in = std::string(indent) + "  ";
  w << indent << "{\n";
  // The group object appears only when key columns are given, as in array items; a missing key
  // value is written as "".
  if (!keyColumns.empty()) {
    w << in << "\"group\": {";
    for (size_t i = 0; i < keyColumns.size(); ++i)
      w << (i ? ", " : "") << Str{keyColumns[i]} << ": " << Str{i < entry.key.size() ? entry.key[i] : ""};
    w << "},\n";
  }
  w << in << "\"file\": " << Str{entry.file} << ",\n";
  w << in << "\"program\": {\"name\": \"marquelin-fit\", \"version\": " << Str{ProgramVersion()} << "},\n";
  w << in << "\"error\": ";
  // An entry that is not ok gives its error text, though it may still carry models, which are then
  // flagged.
  if (entry.ok)
    w << "null";
  else
    w << Str{entry.error};
  w << ",\n";
  // Without inference there are no numbers to write: an empty models array closes the object.
  if (!entry.inferred) {
    w << in << "\"models\": []\n" << indent << '}';
    return;
  }
  const Inference& inf = entry.inference;
  w << in << "\"options\": {\"merge_empty\": " << boolean(inf.options.mergeEmpty) << ", \"add\": "
    << Num{inf.options.add} << "},\n";
  w << in << "\"categories\": " << Int{inf.categories} << ",\n";
  w << in << "\"categories_in_data\": " << Int{inf.originalCategories} << ",\n";
  w << in << "\"merged_categories\": [";
  putJoinedNumbers(w.out, inf.mergedCategories, ", ");
  w << "],\n";
  w << in << "\"criteria_orientation\": " << Str{kCriteriaOrientation} << ",\n";
  w << in << "\"trials\": " << Num{inf.totalTrials} << ",\n";
  w << in << "\"noise_trials\": " << Num{inf.noiseTrials} << ",\n";
  w << in << "\"signal_trials\": " << Num{inf.signalTrials} << ",\n";
  w << in << "\"empirical_area_trapezoidal\": " << Num{inf.empiricalArea} << ",\n";
  w << in << "\"likelihood_ratio_test\": {\"g2\": " << Num{inf.lrStatistic} << ", \"df\": 1, \"p\": " << Num{inf.lrP}
    << ", \"withheld\": " << Text{inf.lrWithheld} << "},\n";
  const std::string modelIndent = in + "  ";
  // A non-empty chosen list replaces the default pair entirely; otherwise the unequal-variance
  // model comes first, then the equal-variance one.
  if (!inf.chosen.models.empty()) {
    jsonChosen(w, inf, in);
    if (inf.chosen.metaD) jsonMetaD(w, *inf.chosen.metaD, in);
    w << in << "\"models\": [\n";
    for (size_t i = 0; i < inf.chosen.models.size(); ++i) {
      jsonModel(w, inf.chosen.models[i], modelIndent, true);
      w << (i + 1 < inf.chosen.models.size() ? ",\n" : "\n");
    }
    w << in << "]\n" << indent << '}';
    return;
  }
  w << in << "\"models\": [\n";
  jsonModel(w, inf.unequalVariance, modelIndent);
  w << ",\n";
  jsonModel(w, inf.equalVariance, modelIndent);
  w << '\n' << in << "]\n" << indent << '}';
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

// The base columns for a given criterion count: 34 lead, 36 for the six estimates, four per
// criterion and four tail, e.g. 90 for four criteria (five categories).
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
  // Precedence: a model error means failed even when the entry is not ok; otherwise any entry
  // error, flag or withheld interval means flagged.
  if (!m.error.empty()) return "failed";
  if (!entry.ok || !m.flags.empty() || m.intervalsWithheld) return "flagged";
  return "ok";
}



}  // namespace

// Key columns get new names wherever they would collide with a summary column. The own names are
// taken at the widest criterion count and always include the chosen-model columns, so renaming
// does not depend on how wide the layout turns out.
std::vector<std::string> SummaryKeyColumnNames(const std::vector<std::string>& keyColumns, bool metaD) {
  std::vector<std::string> own = summaryColumns(kMaxFittedCategories - 1);
  const std::string more = chosenHeader() + (metaD ? metaDHeader(kMaxFittedCategories - 1) : "");  // ",name,name..."
  // Splits the ",a,b,c" header text at each comma; for the last name next is npos, and substr then
  // takes the rest.
  for (size_t at = 0; at < more.size();) {
    const size_t next = more.find(',', at + 1);
    own.push_back(more.substr(at + 1, next - at - 1));
    at = next == std::string::npos ? more.size() : next;
  }
  std::vector<std::string> names;
  for (const std::string& column : keyColumns) {
    std::string name = column;
    // A name is taken if it is an own column, an already chosen key name, or another key column's
    // name. "model" becomes "group_model"; if "group_model" is also a key column, it becomes
    // "group_group_model".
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

// A failed entry leaves the layout unchanged. Otherwise the criterion count grows to the data's
// original count minus one, chosen columns are switched on by any chosen list, and meta-d' columns
// by any meta-d' fit.
SummaryColumns WidenSummaryColumns(SummaryColumns columns, const SummaryEntry& entry) {
  if (!entry.inferred) return columns;
  const int criteria = entry.inference.originalCategories - 1;
  columns.criteria = std::max(columns.criteria, criteria);
  if (!entry.inference.chosen.models.empty()) columns.chosen = true;
  if (entry.inference.chosen.metaD) columns.metaCriteria = std::max(columns.metaCriteria, criteria);
  return columns;
}

// categories gives a floor for the criterion count, so a table with no inferred entry still gets
// the c columns for N categories; 0 or 1 gives none.
SummaryColumns SummaryColumnsOf(const std::vector<SummaryEntry>& entries, int categories) {
  SummaryColumns columns;
  columns.criteria = std::max(0, categories - 1);
  for (const SummaryEntry& entry : entries) columns = WidenSummaryColumns(columns, entry);
  return columns;
}

// The same SummaryColumns must be passed to AppendSummaryCsvRows for every row, or the field
// counts stop matching.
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
    // The row's own column count under this layout, the same sum the header is built from.
    const size_t columns = std::size(kLeadColumns) + 6 * std::size(kNamedEstimates) + 4 * static_cast<size_t>(criteria) +
                           std::size(kTailColumns) + (layout.chosen ? 6 * std::size(kChosenEstimates) + 7 : 0) +
                           metaDColumnCount(layout.metaCriteria);
    out += ",,failed,";
    AppendCsvField(out, entry.error);
    out += ',';
    out += ProgramVersion();
    // file, model, status, error and program_version are already written; each remaining column
    // gets its leading comma.
    out.append(columns - 5, ',');
    out += '\n';
    return;
  }
  const Inference& inf = entry.inference;
  // Same order as the JSON: unequal-variance first.
  const ModelInference* const defaults[] = {&inf.unequalVariance, &inf.equalVariance};
  const size_t count = inf.chosen.models.empty() ? std::size(defaults) : inf.chosen.models.size();
  for (size_t k = 0; k < count; ++k) {
    const ModelInference& m = inf.chosen.models.empty() ? *defaults[k] : inf.chosen.models[k];
    putLead();
    const bool fitted = m.error.empty();
    // Plain numbers are written only for a fitted model; optionals are written whenever they hold
    // a value.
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
    // The entry error and the model error share one field, e.g. "E. M" when both exist.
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
    // Trial counts come from the data, so a failed model still shows them.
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
    // An estimate the model lacks (the equal-variance model has no slope, say) leaves its six
    // fields empty.
    for (const char* name : kNamedEstimates) {
      const ParameterEstimate* e = findEstimate(m, name);
      if (e)
        putEstimate(out, *e);
      else
        out += ",,,,,,";
    }
    char name[16] = "c";
    // Criteria run to the layout's width, not the entry's: with a layout of four criteria and an
    // entry of three categories, c3 and c4 stay empty.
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
    // Chosen and meta-d' columns come last, in the same order as the header adds them.
    if (layout.chosen) putChosenColumns(out, inf, m);
    if (layout.metaCriteria >= 0) putMetaDColumns(out, inf, m, layout.metaCriteria);
    out += '\n';
  }
}

std::string SummaryCsv(const std::vector<SummaryEntry>& entries, const std::vector<std::string>& keyColumns,
                       int categories) {
  // The layout is computed over all entries first, so every row pads to the widest one.
  const SummaryColumns columns = SummaryColumnsOf(entries, categories);
  std::string out = SummaryCsvHeader(keyColumns, columns);
  for (const SummaryEntry& entry : entries) AppendSummaryCsvRows(out, entry, keyColumns, columns);
  return out;
}

namespace {

// Estimates are looked up only for a fitted model; a failed one gets empty fields but still its
// bounds.
void putChosenColumns(std::string& out, const Inference& inf, const ModelInference& m) {
  out += ',';
  out += m.name;
  const bool fitted = m.error.empty();
  for (const char* name : kChosenEstimates) {
    const ParameterEstimate* e = fitted ? findEstimate(m, name) : nullptr;
    // When a model has no "area" estimate, its Az estimate fills the area columns.
    if (std::string_view(name) == "area" && fitted && !e) e = findEstimate(m, "Az");
    if (e)
      putEstimate(out, *e);
    else
      out += ",,,,,,";
  }
  // delta_aic and the Akaike weight come from the comparison entry with the same short name, and
  // stay empty without one.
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

// A standalone document for one entry at top-level indent, with no group object.
std::string SummaryJson(const SummaryEntry& entry) {
  std::string out;
  Json w{out};
  jsonEntry(w, entry, "");
  return out + "\n";
}

// An array element at two spaces' indent with no trailing comma or newline; SummaryJsonArray
// supplies the separators.
void AppendSummaryJsonItem(std::string& out, const SummaryEntry& entry, const std::vector<std::string>& keyColumns) {
  Json w{out};
  jsonEntry(w, entry, "  ", keyColumns);
}

std::string SummaryJsonItem(const SummaryEntry& entry, const std::vector<std::string>& keyColumns) {
  std::string out;
  AppendSummaryJsonItem(out, entry, keyColumns);
  return out;
}

// Items are separated by ",\n"; an empty entry list gives "[\n]\n".
std::string SummaryJsonArray(const std::vector<SummaryEntry>& entries, const std::vector<std::string>& keyColumns) {
  std::string out = "[\n";
  for (size_t i = 0; i < entries.size(); ++i) {
    AppendSummaryJsonItem(out, entries[i], keyColumns);
    out += i + 1 < entries.size() ? ",\n" : "\n";
  }
  return out + "]\n";
}

}  // namespace marquelin
