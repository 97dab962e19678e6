/*
 * Renders group summary entries as text in two shapes. GroupSummaryJson writes one object per
 * entry, with its key fields, then each model through jsonModel. GroupSummaryCsv writes a header
 * and then one row per quantity through a local row writer that puts the entry's key fields in
 * front of every row. Both shapes share number, which gives 12 significant digits and leaves
 * non-finite values empty. They also share the Wald and profile interval helpers, which turn a
 * missing interval into a NaN pair that prints as null or as an empty field.
 */
#include "formats/group_summary.h"

#include <cmath>
#include <cstdio>

#include "formats/text_fields.h"

namespace marquelin {

namespace {

// Non-finite values print as nothing, which jsonNumber turns into null and CSV leaves as an empty
// field; for example, 1234.56789012345 prints as 1234.56789012.
std::string number(Extended value) {
  if (!std::isfinite(value)) return "";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.12Lg", value);
  return buffer;
}

std::string jsonNumber(Extended value) {
  const std::string text = number(value);
  return text.empty() ? "null" : text;
}

std::string jsonString(const std::string& text) { return JsonString(text); }

// Empty text becomes null, so an absent error or stop reason reads as null rather than as an empty
// string.
std::string jsonText(const std::string& text) { return text.empty() ? "null" : jsonString(text); }

std::string jsonPair(Extended a, Extended b) {
  // A pair is null only when both ends are missing; an interval with one finite end keeps that
  // end, for example [0.5, null].
  if (!std::isfinite(a) && !std::isfinite(b)) return "null";
  return "[" + jsonNumber(a) + ", " + jsonNumber(b) + "]";
}

std::string csvField(const std::string& text) { return CsvField(text); }

const char* bool_(bool value) { return value ? "true" : "false"; }

// This is the two-sided 95% quantile of the standard normal distribution.
constexpr Extended kZ95 = 1.959963984540054L;
const Extended kNan = std::nanl("");

// The Wald interval value +- 1.96 se.
std::pair<Extended, Extended> wald(Extended value, Extended se) {
  // A non-finite se gives no interval. Otherwise, for example, value 1.2 with se 0.1 gives [1.004,
  // 1.396].
  if (!std::isfinite(se)) return {kNan, kNan};
  return {value - kZ95 * se, value + kZ95 * se};
}

std::pair<Extended, Extended> intervalAt(const std::vector<std::optional<std::pair<Extended, Extended>>>& intervals,
                                         size_t i) {
  // An index past the end or an empty slot means that no profile was computed for that quantity.
  if (i < intervals.size() && intervals[i]) return *intervals[i];
  return {kNan, kNan};
}

std::pair<Extended, Extended> profileOf(const GroupSummaryModel& m, size_t i) { return intervalAt(m.profile, i); }

std::string method(const GroupResult& fit) {
  // A single node is reported as the Laplace approximation; 15 nodes reads as "15 nodes".
  return fit.nodes == 1 ? "laplace" : std::to_string(fit.nodes) + " nodes";
}

const std::string& correlationName(const GroupCorrelation& c) { return c.name; }

// The participant's criteria: the group's plus its shift.
std::vector<Extended> criteriaOf(const GroupResult& fit, const GroupParticipantMode& p) {
  std::vector<Extended> c;
  // The criteria are the estimates whose name is c followed by a digit, in estimate order, each
  // moved by the participant's shift: c1 = 0.5 with shift -0.2 gives 0.3.
  for (const GroupParameter& e : fit.estimates)
    if (e.name.size() > 1 && e.name[0] == 'c' && std::isdigit(static_cast<unsigned char>(e.name[1])))
      c.push_back(e.value + p.shift);
  return c;
}

bool unequal(const GroupResult& fit) { return fit.model == RatingModel::UnequalVariance; }

// Without conditions, the only condition name is empty and no suffix is added; a condition A turns
// d_prime into d_prime_A.
std::string conditionSuffix(const std::vector<std::string>& conditions, size_t k) {
  return conditions[k].empty() ? "" : "_" + conditions[k];
}

// in is the indentation prefix: the model's fields are indented one more space, and list items
// three more.
std::string jsonModel(const GroupSummaryEntry& entry, const GroupSummaryModel& m, const std::string& in) {
  std::string out = in + "{\"model\": " + jsonString(m.model) + ", \"error\": " + jsonText(m.error);
  // A failed model carries only its name and its error.
  if (!m.error.empty()) return out + "}";
  const GroupResult& f = m.fit;
  out += ",\n" + in + " \"marginal_nll\": " + jsonNumber(f.marginalNll) + ", \"aic\": " + jsonNumber(f.aic) +
         ", \"bic\": " + jsonNumber(f.bic) + ", \"parameters\": " + std::to_string(f.parameterCount) +
         ", \"trials\": " + jsonNumber(f.trials) + ", \"method\": " + jsonString(method(f)) + ",\n";
  out += in + " \"estimates\": [\n";
  for (size_t i = 0; i < f.estimates.size(); ++i) {
    const GroupParameter& e = f.estimates[i];
    const auto w = wald(e.value, e.se);
    const auto p = profileOf(m, i);
    out += in + "   {\"name\": " + jsonString(e.name) + ", \"value\": " + jsonNumber(e.value) +
           ", \"se\": " + jsonNumber(e.se) + ", \"ci95\": " + jsonPair(w.first, w.second) +
           ", \"profile_ci95\": " + jsonPair(p.first, p.second) + "}" + (i + 1 < f.estimates.size() ? "," : "") + "\n";
  }
  out += in + " ],\n" + in + " \"random_effects\": [\n";
  for (size_t i = 0; i < f.randomEffects.size(); ++i) {
    const GroupRandomEffect& r = f.randomEffects[i];
    const auto w = wald(r.sd, r.se);
    const auto p = intervalAt(m.sdProfile, i);
    // The note depends on whether the variance ended on its boundary.
    std::string note = r.atBoundary ? "the variance is on its boundary (0): the effect was dropped from the fit"
                                    : "a Wald interval of a standard deviation near 0 is poor: read the profile interval";
    out += in + "   {\"name\": " + jsonString(r.name) + ", \"sd\": " + jsonNumber(r.sd) +
           ", \"se\": " + jsonNumber(r.se) + ", \"ci95\": " + jsonPair(w.first, w.second) +
           ", \"profile_ci95\": " + jsonPair(p.first, p.second) +
           ", \"at_boundary\": " + bool_(r.atBoundary) + ", \"note\": " + jsonString(note) + "}" +
           (i + 1 < f.randomEffects.size() ? "," : "") + "\n";
  }
  out += in + " ],\n" + in + " \"correlations\": [\n";
  for (size_t i = 0; i < f.correlations.size(); ++i) {
    const GroupCorrelation& c = f.correlations[i];
    out += in + "   {\"name\": " + jsonString(correlationName(c)) + ", \"value\": " + jsonNumber(c.value) +
           ", \"se\": " + jsonNumber(c.se) + "}" + (i + 1 < f.correlations.size() ? "," : "") + "\n";
  }
  out += in + " ],\n" + in + " \"participants\": [\n";
  for (size_t i = 0; i < f.participants.size(); ++i) {
    const GroupParticipantMode& p = f.participants[i];
    out += in + "   {\"participant\": " + jsonString(p.name);
    for (size_t k = 0; k < p.dPrime.size(); ++k) {
      const std::string s = conditionSuffix(entry.conditions, k);
      out += ", \"d_prime" + s + "\": " + jsonNumber(p.dPrime[k]) + ", \"d_prime" + s + "_se\": " + jsonNumber(p.dPrimeSe[k]);
    }
    if (unequal(f)) out += ", \"R\": " + jsonNumber(p.R) + ", \"R_se\": " + jsonNumber(p.RSe);
    out += ", \"criteria_shift\": " + jsonNumber(p.shift) + ", \"criteria_shift_se\": " + jsonNumber(p.shiftSe) +
           ", \"criteria\": [";
    const std::vector<Extended> c = criteriaOf(f, p);
    for (size_t j = 0; j < c.size(); ++j) out += (j ? ", " : "") + jsonNumber(c[j]);
    out += std::string("], \"degenerate\": ") + bool_(p.degenerate) + ", \"inner_converged\": " +
           bool_(p.innerConverged) + "}" + (i + 1 < f.participants.size() ? "," : "") + "\n";
  }
  out += in + " ],\n" + in + " \"degenerate_participants\": " + std::to_string(f.degenerateParticipants) + ",\n";
  out += in + " \"tests\": [\n";
  // The equality test is written after the LR tests, so the comma rule counts both: every item
  // except the last is followed by a comma.
  size_t count = m.tests.size() + (m.equality ? 1 : 0);
  size_t written = 0;
  // A boundary test names a 50:50 mixture of chi2(df - 1) and chi2(df), so df 4 gives chi2(3) and
  // chi2(4); a conservative test names chi2(df) as a bound.
  for (const GroupTest& t : m.tests)
    out += in + "   {\"larger\": " + jsonString(t.larger) + ", \"smaller\": " + jsonString(t.smaller) +
           ", \"hypothesis\": " + jsonString(t.hypothesis) + ", \"lr\": " + jsonNumber(t.statistic) +
           ", \"df\": " + std::to_string(t.df) + ", \"p\": " + jsonNumber(t.p) + ", \"null_distribution\": " +
           jsonString(t.boundary       ? "50:50 mixture of chi2(" + std::to_string(t.df - 1) + ") and chi2(" +
                                             std::to_string(t.df) + "): a variance on its boundary"
                      : t.conservative ? "chi2(" + std::to_string(t.df) +
                                             "), conservative: several variances on their boundary"
                                       : "chi2(" + std::to_string(t.df) + ")") +
           "}" + (++written < count ? "," : "") + "\n";
  if (m.equality)
    out += in + "   {\"hypothesis\": \"d_prime equal in every condition\", \"wald\": " +
           jsonNumber(m.equality->statistic) + ", \"df\": " + std::to_string(m.equality->df) +
           ", \"p\": " + jsonNumber(m.equality->p) + ", \"null_distribution\": " +
           jsonString("chi2(" + std::to_string(m.equality->df) + ")") + "}\n";
  out += in + " ],\n";
  out += in + " \"convergence\": {\"converged\": " + bool_(f.converged) + ", \"iterations\": " +
         std::to_string(f.iterations) + ", \"gradient_max\": " + jsonNumber(f.gradientNorm) + ", \"stop_reason\": " +
         jsonText(f.stopReason) + ", \"information_singular\": " + bool_(f.informationSingular) +
         ", \"inner_max_iterations\": " + std::to_string(f.innerMaxIterations) +
         ", \"inner_unconverged\": " + std::to_string(f.innerUnconverged) + "}}";
  return out;
}

}  // namespace

std::string GroupSummaryJson(const std::vector<GroupSummaryEntry>& entries, const std::vector<std::string>& keyColumns) {
  std::string out = "[\n";
  for (size_t g = 0; g < entries.size(); ++g) {
    const GroupSummaryEntry& e = entries[g];
    out += "  {";
    // Key fields are written only as far as both the column names and the entry's key reach.
    for (size_t c = 0; c < keyColumns.size() && c < e.key.size(); ++c)
      out += jsonString(keyColumns[c]) + ": " + jsonString(e.key[c]) + ", ";
    out += "\"participants\": " + std::to_string(e.participants) + ", \"conditions\": [";
    for (size_t k = 0; k < e.conditions.size(); ++k) out += (k ? ", " : "") + jsonString(e.conditions[k]);
    // An entry with an error was never fitted, so its models list comes out empty.
    out += "], \"error\": " + jsonText(e.error) + ",\n   \"models\": [\n";
    for (size_t m = 0; m < e.models.size(); ++m)
      out += jsonModel(e, e.models[m], "    ") + (m + 1 < e.models.size() ? "," : "") + "\n";
    out += "   ]}" + std::string(g + 1 < entries.size() ? "," : "") + "\n";
  }
  return out + "]\n";
}

std::string GroupSummaryCsv(const std::vector<GroupSummaryEntry>& entries, const std::vector<std::string>& keyColumns) {
  std::string out;
  // The header has one column per key column followed by the fixed columns, and every row below
  // carries the same number of fields.
  for (const std::string& c : keyColumns) out += csvField(c) + ",";
  out += "model,quantity,name,value,se,ci95_lower,ci95_upper,profile_lower,profile_upper,df,p,error\n";
  for (const GroupSummaryEntry& e : entries) {
    std::string key;
    // key is rebuilt for each entry, with an empty field for a missing key value, and the row
    // lambda puts it in front of every row of that entry.
    for (size_t c = 0; c < keyColumns.size(); ++c) key += csvField(c < e.key.size() ? e.key[c] : "") + ",";
    auto row = [&](const std::string& model, const std::string& quantity, const std::string& name, Extended value,
                   Extended se, std::pair<Extended, Extended> ci, std::pair<Extended, Extended> profile,
                   const std::string& df, Extended p, const std::string& error) {
      // Only model, name and error go through csvField; quantity and df are written as they stand.
      out += key + csvField(model) + "," + quantity + "," + csvField(name) + "," + number(value) + "," + number(se) +
             "," + number(ci.first) + "," + number(ci.second) + "," + number(profile.first) + "," +
             number(profile.second) + "," + df + "," + number(p) + "," + csvField(error) + "\n";
    };
    const std::pair<Extended, Extended> none{kNan, kNan};
    if (!e.error.empty()) {
      // A failed entry produces one error row and no model rows.
      row("", "error", "", kNan, kNan, none, none, "", kNan, e.error);
      continue;
    }
    for (const GroupSummaryModel& m : e.models) {
      if (!m.error.empty()) {
        row(m.model, "error", "", kNan, kNan, none, none, "", kNan, m.error);
        continue;
      }
      const GroupResult& f = m.fit;
      row(m.model, "fit", "marginal_nll", f.marginalNll, kNan, none, none, "", kNan, "");
      row(m.model, "fit", "aic", f.aic, kNan, none, none, "", kNan, "");
      row(m.model, "fit", "bic", f.bic, kNan, none, none, "", kNan, "");
      // Counts pass through the Extended value column, so 3 parameters print as 3.
      row(m.model, "fit", "parameters", f.parameterCount, kNan, none, none, "", kNan, "");
      row(m.model, "fit", "quadrature_nodes", f.nodes, kNan, none, none, "", kNan, "");
      row(m.model, "fit", "degenerate_participants", f.degenerateParticipants, kNan, none, none, "", kNan, "");
      // converged is written as 1 or 0, with the stop reason in the error column.
      row(m.model, "convergence", "converged", f.converged ? 1 : 0, kNan, none, none, "", kNan, f.stopReason);
      row(m.model, "convergence", "iterations", f.iterations, kNan, none, none, "", kNan, "");
      row(m.model, "convergence", "gradient_max", f.gradientNorm, kNan, none, none, "", kNan, "");
      row(m.model, "convergence", "inner_max_iterations", f.innerMaxIterations, kNan, none, none, "", kNan, "");
      row(m.model, "convergence", "inner_unconverged", f.innerUnconverged, kNan, none, none, "", kNan, "");
      for (size_t i = 0; i < f.estimates.size(); ++i) {
        const GroupParameter& p = f.estimates[i];
        row(m.model, "estimate", p.name, p.value, p.se, wald(p.value, p.se), profileOf(m, i), "", kNan, "");
      }
      for (size_t i = 0; i < f.randomEffects.size(); ++i) {
        const GroupRandomEffect& r = f.randomEffects[i];
        // An SD on its boundary is flagged in the error column.
        row(m.model, "sd", r.name, r.sd, r.se, wald(r.sd, r.se), intervalAt(m.sdProfile, i), "",
            kNan, r.atBoundary ? "on its boundary" : "");
      }
      for (const GroupCorrelation& c : f.correlations)
        row(m.model, "correlation", correlationName(c), c.value, c.se, none, none, "", kNan, "");
      for (const GroupParticipantMode& p : f.participants) {
        for (size_t k = 0; k < p.dPrime.size(); ++k)
          row(m.model, "participant_d_prime" + conditionSuffix(e.conditions, k), p.name, p.dPrime[k], p.dPrimeSe[k],
              none, none, "", kNan, "");
        if (unequal(f)) row(m.model, "participant_R", p.name, p.R, p.RSe, none, none, "", kNan, "");
        row(m.model, "participant_criteria_shift", p.name, p.shift, p.shiftSe, none, none, "", kNan, "");
      }
      // The quantity names the null distribution, and the name column joins the smaller model and
      // the hypothesis, separated by a colon.
      for (const GroupTest& t : m.tests)
        row(m.model, t.boundary ? "lr_test_boundary_mixture" : t.conservative ? "lr_test_conservative" : "lr_test",
            t.smaller + ": " + t.hypothesis,
            t.statistic, kNan, none, none, std::to_string(t.df), t.p, "");
      // The Wald test of equal d' follows the LR tests, with its df in the df column.
      if (m.equality)
        row(m.model, "wald_test", "d_prime equal in every condition", m.equality->statistic, kNan, none, none,
            std::to_string(m.equality->df), m.equality->p, "");
    }
  }
  return out;
}

}  // namespace marquelin
