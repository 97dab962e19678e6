/*
 * Turns a study table into hierarchical group fits. SplitGroupStudy gathers the table's groups
 * into one GroupData per value of the leading key columns, each a participants-by-conditions grid
 * of rating counts, and GroupFitOptions turns a model name and named random effects into
 * GroupOptions. FitGroupStudy fits each requested model of one split through fitModel. It then has
 * testUnequalVariance compare the stored uv and ev fits. A failing split or model keeps its error
 * text in place of results.
 */
#include "formats/group_study.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "formats/summary_fits.h"
#include "optimizer/fp_faults.h"

namespace marquelin {

namespace {

// Joins the names of the enabled random effects with commas, in index order, and tags d' with
// _by_condition when it varies per condition; the result is empty when no effect is enabled.
std::string effectsWords(const std::array<bool, kRandomEffects>& random, bool byCondition) {
  std::string out;
  for (int e = 0; e < kRandomEffects; ++e)
    if (random[static_cast<size_t>(e)])
      out += (out.empty() ? "" : ",") + std::string(RandomEffectName(e)) +
             (e == kRandomDPrime && byCondition ? "_by_condition" : "");
  return out;
}

std::string modelWords(const std::string& model, const std::array<bool, kRandomEffects>& random, bool byCondition) {
  return model + ", random " + effectsWords(random, byCondition);
}

// One model of one group: the fit, its profiles and its tests against nested group models.
GroupSummaryModel fitModel(const GroupData& data, const std::string& name, const GroupOptions& options) {
  GroupSummaryModel m;
  m.model = name;
  try {
    // Faults are cleared first so that CheckFpFaults at the end sees only this model's faults;
    // anything thrown along the way, that check included, becomes m.error.
    ClearFpFaults();
    m.fit = FitGroup(data, options);
    const int K = static_cast<int>(data.conditions.size());
    const bool uv = options.model == RatingModel::UnequalVariance;
    // There is one slot per estimate, but only the K d' slots are filled and, for uv, ln R at K
    // and R at K+1; every other slot stays empty.
    m.profile.resize(m.fit.estimates.size());
    for (int k = 0; k < K; ++k) m.profile[static_cast<size_t>(k)] = GroupProfileInterval(data, options, m.fit, k);
    if (uv) {
      const auto lnR = GroupProfileInterval(data, options, m.fit, K);
      m.profile[static_cast<size_t>(K)] = lnR;
      // R's bounds are the exponentials of ln R's bounds: ln R in [-0.2, 0.3] gives R in [0.819,
      // 1.350].
      m.profile[static_cast<size_t>(K + 1)] = std::make_pair(std::exp(lnR.first), std::exp(lnR.second));
    }
    for (size_t i = 0; i < m.fit.randomEffects.size(); ++i)
      m.sdProfile.push_back(GroupSdProfileInterval(data, options, m.fit, static_cast<int>(i)));
    // Each kind of random effect dropped in turn: its variances (and
    // covariances) held at 0. A d' per condition drops one variance per
    // condition at once, whose null distribution is a mixture with weights
    // that depend on the information; chi2(df) is its conservative bound.
    for (int e = 0; e < kRandomEffects; ++e) {
      if (!options.random[static_cast<size_t>(e)]) continue;
      GroupOptions smaller = options;
      smaller.random[static_cast<size_t>(e)] = false;
      // A drop that would leave none of the three random-effect flags on is not tested.
      if (!smaller.random[0] && !smaller.random[1] && !smaller.random[2]) continue;
      int dropped = 0, kept = 0;  // rows off their boundary, of this kind and of the others
      std::string hypothesis;
      for (const GroupRandomEffect& r : m.fit.randomEffects) {
        // Every row of this kind is named, whether on its boundary or not, which gives for example
        // sd(a) = sd(b) = 0.
        if (r.effect == e) hypothesis += "sd(" + r.name + ") = ";
        if (!r.atBoundary) ++(r.effect == e ? dropped : kept);
      }
      GroupTest t;
      t.larger = modelWords(name, options.random, options.dPrimeByCondition);
      t.smaller = modelWords(name, smaller.random, options.dPrimeByCondition);
      t.hypothesis = hypothesis + "0";
      // The count is one variance per dropped row plus, with a full covariance, that row's
      // covariances with the other dropped rows and with the kept ones: dropped 2 and kept 1 give
      // 2 + 1 + 2 = 5.
      t.df = dropped + (options.fullCovariance ? dropped * (dropped - 1) / 2 + dropped * kept : 0);
      t.boundary = dropped <= 1;
      t.conservative = dropped > 1;
      // Every row of this kind already sits at 0, so there is no refit and the test records LR 0,
      // p 1.
      if (dropped == 0) {
        t.df = 1;
        t.statistic = 0;
        t.p = 1;
      } else {
        const GroupResult s = FitGroup(data, smaller);
        // The statistic is twice the rise in marginal negative log-likelihood, floored at 0 so
        // that a smaller fit ending slightly lower never yields a negative statistic.
        t.statistic = std::max(Extended(0), 2 * (s.marginalNll - m.fit.marginalNll));
        t.p = GroupTestP(t.statistic, t.df, t.boundary);
      }
      m.tests.push_back(t);
    }
    if (K > 1) m.equality = GroupDPrimeEquality(data, m.fit);
    CheckFpFaults();
  } catch (const std::exception& e) {
    m.error = EnglishErrorText(e);
  }
  return m;
}

// The equal-variance group model is the unequal-variance one with ln R = 0 and
// no random R: when both were fitted that way, uv's entry gets the test.
void testUnequalVariance(std::vector<GroupSummaryModel>& models, const GroupOptions& uvOptions) {
  auto uv = std::find_if(models.begin(), models.end(), [](const auto& m) { return m.model == "uv"; });
  auto ev = std::find_if(models.begin(), models.end(), [](const auto& m) { return m.model == "ev"; });
  if (uv == models.end() || ev == models.end() || !uv->error.empty() || !ev->error.empty()) return;
  // Effects are read from the rows the fits produced, not from the options, so nesting is judged
  // on what was fitted: ev must have exactly uv's effects minus R.
  std::array<bool, kRandomEffects> uvRandom{}, evRandom{};
  for (const auto& r : uv->fit.randomEffects) uvRandom[static_cast<size_t>(r.effect)] = true;
  for (const auto& r : ev->fit.randomEffects) evRandom[static_cast<size_t>(r.effect)] = true;
  std::array<bool, kRandomEffects> expected = uvRandom;
  expected[kRandomLogR] = false;
  if (expected != evRandom) return;
  GroupTest t;
  t.larger = modelWords("uv", uvRandom, uvOptions.dPrimeByCondition);
  t.smaller = modelWords("ev", evRandom, uvOptions.dPrimeByCondition);
  t.hypothesis = uvRandom[kRandomLogR] ? "ln R = 0 and sd(R) = 0" : "ln R = 0";
  int others = 0;  // rows of the uv fit off their boundary, other than R's
  for (const auto& r : uv->fit.randomEffects) others += r.effect != kRandomLogR && !r.atBoundary ? 1 : 0;
  t.boundary = uvRandom[kRandomLogR] && uv->fit.active[kRandomLogR];
  // A random R that is still active adds its variance and, with a full covariance, its covariances
  // with the other live rows: 2 other rows give df 1 + 1 + 2 = 4. Otherwise df is 1.
  t.df = 1 + (t.boundary ? 1 + (uvOptions.fullCovariance ? others : 0) : 0);
  t.statistic = std::max(Extended(0), 2 * (ev->fit.marginalNll - uv->fit.marginalNll));
  t.p = GroupTestP(t.statistic, t.df, t.boundary);
  uv->tests.push_back(t);
}

}  // namespace

// Splits keep the order in which their key first appears. Each group's key must hold byCount + 1
// values, or byCount + 2 with conditions.
std::vector<GroupStudySplit> SplitGroupStudy(const StudyTable& table, size_t byCount, bool conditions) {
  std::vector<GroupStudySplit> splits;
  for (const StudyGroup& g : table.groups) {
    const std::vector<std::string> key(g.key.begin(), g.key.begin() + static_cast<long>(byCount));
    auto it = std::find_if(splits.begin(), splits.end(), [&](const GroupStudySplit& s) { return s.key == key; });
    if (it == splits.end()) {
      splits.push_back({key, {}, {}});
      it = splits.end() - 1;
      it->data.N = table.categories;
    }
    GroupStudySplit& s = *it;
    const std::string& participant = g.key[byCount];
    const std::string condition = conditions ? g.key[byCount + 1] : "";
    // Only a split's first bad group is kept, named by its key columns; that group's counts are
    // still copied below.
    if (!g.error.empty() && s.error.empty())
      s.error = table.keyColumns[byCount] + "=" + participant +
                (conditions ? ", " + table.keyColumns[byCount + 1] + "=" + condition : "") + ": " + g.error;
    auto c = std::find(s.data.conditions.begin(), s.data.conditions.end(), condition);
    // A new condition appends an empty table to each existing participant, which keeps the grid
    // rectangular. For example, p1 in c1 followed by (p2, c2) gives p1 the row [t, empty] and adds
    // a p2 row of two tables, the second one filled.
    if (c == s.data.conditions.end()) {
      s.data.conditions.push_back(condition);
      for (auto& row : s.data.tables) row.emplace_back();
      c = s.data.conditions.end() - 1;
    }
    auto p = std::find(s.data.participants.begin(), s.data.participants.end(), participant);
    if (p == s.data.participants.end()) {
      s.data.participants.push_back(participant);
      s.data.tables.emplace_back(s.data.conditions.size());
      p = s.data.participants.end() - 1;
    }
    // A repeated participant and condition overwrites the earlier counts; a pair never seen keeps
    // its empty table.
    RatingCounts& t = s.data.tables[static_cast<size_t>(p - s.data.participants.begin())]
                                   [static_cast<size_t>(c - s.data.conditions.begin())];
    t.N = table.categories;
    // RatingCounts are indexed from 1, while the group's count columns are indexed from 0.
    for (int j = 1; j <= table.categories; ++j) {
      t.noise[static_cast<size_t>(j)] = g.noise[static_cast<size_t>(j - 1)];
      t.signal[static_cast<size_t>(j)] = g.signal[static_cast<size_t>(j - 1)];
    }
  }
  return splits;
}

GroupOptions GroupFitOptions(const std::string& model, const std::vector<std::string>& randomEffects,
                             bool diagonal, int nodes) {
  GroupOptions fit;
  const bool uv = model == "uv";
  fit.model = uv ? RatingModel::UnequalVariance : RatingModel::EqualVariance;
  fit.fullCovariance = !diagonal;
  fit.nodes = nodes;
  if (randomEffects.empty()) {
    // With no named effects, d' and the criteria are random, and R is random only for uv.
    fit.random = {true, uv, true};
    return fit;
  }
  fit.random = {false, false, false};
  for (const std::string& effect : randomEffects) {
    // Any name starting with d_prime picks d', R picks ln R, and any other name picks the
    // criteria.
    fit.random[effect.starts_with("d_prime") ? kRandomDPrime : effect == "R" ? kRandomLogR : kRandomCriteria] = true;
    if (effect == "d_prime_by_condition") fit.dPrimeByCondition = true;
  }
  if (!uv) fit.random[kRandomLogR] = false;  // the equal-variance model has no R to vary
  return fit;
}

GroupSummaryEntry FitGroupStudy(const GroupStudySplit& split, const std::vector<std::string>& models,
                                const std::function<GroupOptions(const std::string& model)>& optionsOf) {
  GroupSummaryEntry entry;
  entry.key = split.key;
  entry.conditions = split.data.conditions;
  entry.participants = static_cast<int>(split.data.participants.size());
  entry.error = split.error;
  if (!entry.error.empty()) return entry;
  GroupOptions uvOptions;
  for (const std::string& name : models) {
    const GroupOptions options = optionsOf(name);
    // These options are kept for the uv-against-ev test; when no uv is named, that test finds no
    // uv entry and adds nothing.
    if (name == "uv") uvOptions = options;
    entry.models.push_back(fitModel(split.data, name, options));
  }
  testUnequalVariance(entry.models, uvOptions);
  return entry;
}

}  // namespace marquelin
