// The figure for chosen models and the type-2 figure of meta-d'. Chosen
// models: each model's ROC curve (1 - G_N(x), 1 - G_S(x)) as x runs over its
// criterion axis, sampled until neighbouring samples lie close on the panel's
// scale (the curves are monotone, so the stretch between two samples lies in
// their bounding box), and the pointwise 95% band of one model by the delta
// method at a fixed false-alarm rate, set on the z(H) scale as the
// unequal-variance band always was. meta-d': for each response side the
// type-2 ROC of an equal-variance observer with noise N(-m/2, 1), signal
// N(m/2, 1) and the type-1 criterion at k, as the confidence criterion t runs
// away from k: on the "signal" side H2 = Q(t - m/2) / Q(k - m/2), F2 =
// Q(t + m/2) / Q(k + m/2) (Q the upper tail), on the "noise" side the mirror
// image; at m = meta-d' (k = meta-d' c1/d'1) and for the ideal observer at
// m = d'1 (k = c1).
#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <iterator>
#include <functional>

#include "common/errors.h"
#include "formats/figure_scene.h"
#include "model/inference.h"
#include "model/normal.h"
#include "model/rating_model.h"
#include "optimizer/fp_faults.h"

namespace marquelin {

namespace {

constexpr int kFirstSamples = 200;         // even steps of a curve before refining
constexpr int kMostSamples = 6000;         // refining stops here
constexpr double kRocStep = 0.004;         // largest gap between samples on the ROC scale
constexpr double kZStep = 0.04;            // and on the z scale
constexpr Extended kAxisEnd = 1e6L;        // as far as any model's criteria reach
constexpr Extended kLimitTolerance = 1e-12L;  // a rate this close to its end value has reached it

double toDouble(Extended v) { return static_cast<double>(v); }

std::string fixed(Extended v, int decimals) { return FigureNumber(v, decimals); }

std::optional<double> zOf(Extended p) {
  if (!(p > 0 && p < 1)) return std::nullopt;
  return toDouble(InverseNormalCDF(p));
}

const SdtModel& modelNamed(const std::string& name) {
  const SdtModel* model = FindModel(name);
  if (!model) throw MarquelinError("the figure has no model called '" + name + "'");
  return *model;
}

// A curve's samples at parameter values t, with a point (x, y) for each.
struct Sample {
  Extended t;
  Extended x, y;
};

// Samples point(t) at even steps over lo..hi, then halves every step whose
// ends lie further apart than `gap` says (gap <= 1: close enough).
std::vector<Sample> sampled(Extended lo, Extended hi, const std::function<std::pair<Extended, Extended>(Extended)>& point,
                            const std::function<double(const Sample&, const Sample&)>& gap) {
  std::vector<Sample> samples;
  for (int i = 0; i <= kFirstSamples; ++i) {
    const Extended t = lo + (hi - lo) * i / kFirstSamples;
    const auto [x, y] = point(t);
    samples.push_back({t, x, y});
  }
  for (bool split = true; split && samples.size() < kMostSamples;) {
    split = false;
    std::vector<Sample> finer{samples.front()};
    for (size_t i = 1; i < samples.size(); ++i) {
      const Sample& a = samples[i - 1];
      const Sample& b = samples[i];
      if (gap(a, b) > 1 && finer.size() + (samples.size() - i) < kMostSamples) {
        const Extended t = (a.t + b.t) / 2;
        if (t > a.t && t < b.t) {
          const auto [x, y] = point(t);
          finer.push_back({t, x, y});
          split = true;
        }
      }
      finer.push_back(b);
    }
    samples = std::move(finer);
  }
  return samples;
}

double rocGap(const Sample& a, const Sample& b) {
  return std::max(std::fabs(toDouble(a.x - b.x)), std::fabs(toDouble(a.y - b.y))) / kRocStep;
}

// On the z scale only the stretch inside the panel (and a little beyond) counts.
std::function<double(const Sample&, const Sample&)> zGap(double low, double high) {
  return [low, high](const Sample& a, const Sample& b) {
    const std::optional<double> ax = zOf(a.x), ay = zOf(a.y), bx = zOf(b.x), by = zOf(b.y);
    auto near = [&](const std::optional<double>& z) { return z && *z > low - 1 && *z < high + 1; };
    if (!(near(ax) || near(bx)) || !(near(ay) || near(by))) return 0.0;
    if (!ax || !ay || !bx || !by) return 2.0;
    return std::max(std::fabs(*ax - *bx), std::fabs(*ay - *by)) / kZStep;
  };
}

// The false-alarm and hit rates of a model at criterion x.
std::pair<Extended, Extended> rocAt(const SdtModel& model, const Extended* params, Extended x) {
  Cumulative noise, signal;
  model.cumulative(false, params, x, false, noise);
  model.cumulative(true, params, x, false, signal);
  return {noise.Q, signal.Q};
}

// The stretch of the criterion axis over which a model's rates move: beyond
// it both rates lie within kLimitTolerance of their end values.
std::pair<Extended, Extended> criterionSpan(const SdtModel& model, const Extended* params) {
  const auto low = rocAt(model, params, -kAxisEnd), high = rocAt(model, params, kAxisEnd);
  auto settled = [&](Extended x, const std::pair<Extended, Extended>& end) {
    const auto r = rocAt(model, params, x);
    return std::fabs(r.first - end.first) <= kLimitTolerance && std::fabs(r.second - end.second) <= kLimitTolerance;
  };
  Extended reach = 8;
  while (reach < kAxisEnd && !(settled(-reach, low) && settled(reach, high))) reach *= 2;
  return {-reach, reach};
}

// The band's half width on the z(H) scale at criterion x: the delta method
// for H at the false-alarm rate held where it is, divided by phi(z(H)).
std::optional<Extended> bandHalfWidth(const SdtModel& model, const Extended* params, const Matrix& covariance,
                                      Extended x) {
  Cumulative noise, signal;
  model.cumulative(false, params, x, true, noise);
  model.cumulative(true, params, x, true, signal);
  const Extended gN = noise.d[kCriterionSlot], gS = signal.d[kCriterionSlot];
  if (!(gN > 0) || !(signal.Q > 0 && signal.Q < 1)) return std::nullopt;
  const size_t E = covariance.size();
  std::vector<Extended> gradient(E);
  for (size_t a = 0; a < E; ++a) gradient[a] = -signal.d[a] + gS / gN * noise.d[a];
  Extended variance = 0;
  for (size_t a = 0; a < E; ++a)
    for (size_t b = 0; b < E; ++b) variance += gradient[a] * covariance[a][b] * gradient[b];
  const Extended zH = InverseNormalCDF(signal.Q);
  return kNormalQuantile975 * std::sqrt(std::max<Extended>(variance, 0)) / NormalDensity(zH);
}

// A curve's rows on the ROC panel, closed at the corners (0, 0) and (1, 1).
void addRocCurve(FigurePanel& panel, FigureKind kind, const std::string& curve, const std::vector<Sample>& samples) {
  panel.rows.push_back({kind, 0, 0.0, {}, {}, {}, {}, curve});
  for (const Sample& s : samples) panel.rows.push_back({kind, toDouble(s.x), toDouble(s.y), {}, {}, {}, {}, curve});
  panel.rows.push_back({kind, 1, 1.0, {}, {}, {}, {}, curve});
}

// A curve's rows on a z panel: the samples with both z inside the panel and a
// little beyond (a monotone curve's samples there run on without a gap).
void addZCurve(FigurePanel& panel, FigureKind kind, const std::string& curve, const std::vector<Sample>& samples) {
  for (const Sample& s : samples) {
    const std::optional<double> zx = zOf(s.x), zy = zOf(s.y);
    if (!zx || !zy || *zx < panel.low - 1 || *zx > panel.high + 1 || *zy < panel.low - 1 || *zy > panel.high + 1)
      continue;
    panel.rows.push_back({kind, *zx, *zy, {}, {}, {}, {}, curve});
  }
}

std::string areaLine(const std::string& name, Extended area, const std::optional<Extended>& se) {
  return "Area " + name + " = " + fixed(area, 3) + (se ? " \u00b1 " + fixed(*se, 3) : std::string());
}

}  // namespace

FigureCurveStyle CurveStyleOf(const std::string& curve) {
  // The Gaussian models keep the colours and dashes of the two-model figure;
  // the others differ from each other and from them in their dash pattern.
  if (curve == "uv") return {{0, 128, 0}, {}};
  if (curve == "ev") return {{0, 0, 255}, {14, 8}};
  if (curve == "dpsd") return {{213, 94, 0}, {22, 6, 4, 6}};
  if (curve == "dpsd-rn") return {{204, 121, 167}, {28, 8}};
  if (curve == "dpsd-uv") return {{0, 0, 0}, {14, 5, 4, 5, 4, 5}};
  if (curve == "mixture") return {{230, 159, 0}, {6, 5}};
  if (curve == "proper") return {{140, 81, 10}, {22, 5, 10, 5}};
  if (curve == "meta-d") return {{0, 128, 0}, {}};
  if (curve == "ideal") return {{0, 0, 255}, {14, 8}};
  return {{90, 90, 90}, {2, 3}};
}

FigureCurveStyle ConditionStyleOf(size_t index) {
  // Black, vermilion, blue, bluish green, reddish purple, orange: their
  // greys differ, and so do their dashes and markers.
  static const FigureCurveStyle kStyles[] = {
      {{0, 0, 0}, {}, FigureMarker::Disc},
      {{213, 94, 0}, {14, 8}, FigureMarker::Square},
      {{0, 114, 178}, {22, 6, 4, 6}, FigureMarker::Ring},
      {{0, 158, 115}, {4, 5}, FigureMarker::Triangle},
      {{204, 121, 167}, {28, 8}, FigureMarker::Box},
      {{230, 159, 0}, {14, 5, 4, 5, 4, 5}, FigureMarker::Diamond},
  };
  constexpr size_t kCount = std::size(kStyles);
  FigureCurveStyle style = kStyles[index % kCount];
  if (index >= kCount) style.colour = {110, 110, 110};
  return style;
}

void ChosenFigureFitOf(const Inference& inference, FigureFit& fit) {
  const ChosenModels& chosen = inference.chosen;
  fit.mergedCategories = inference.mergedCategories;
  fit.added = inference.added;
  const bool metaDChosen = chosen.metaD.has_value();
  if (metaDChosen) {
    if (chosen.models.size() != 1)
      throw MarquelinError("meta-d' has a figure of its own (the type-2 ROC): choose it alone for --figure");
    const MetaDFit& m = *chosen.metaD;
    if (!m.error.empty()) throw MarquelinError(m.error);
    FigureMetaDFit f;
    f.metaD = m.metaD;
    f.typeOneD = m.typeOne.d;
    f.typeOneC = m.typeOne.c;
    f.typeOneCriterion = m.typeOneCriterion;
    f.mRatio = m.mRatio;
    f.flagged = !m.flags.empty() || !m.converged;
    fit.metaD = f;
    fit.mergedCategories.clear();  // meta-d' is fitted to the table as it is
    return;
  }
  for (const ModelInference& m : chosen.models) {
    if (!m.error.empty()) throw MarquelinError(m.error);
    const SdtModel& model = modelNamed(m.name);
    auto estimate = [&](const std::string& name) -> const ParameterEstimate& {
      for (const ParameterEstimate& e : m.estimates)
        if (e.name == name) return e;
      throw MarquelinError("the " + model.words() + " fit gives no " + name);
    };
    FigureModelFit f;
    f.name = m.name;
    // The unequal-variance model reports R, and steps in ln R.
    for (const ModelParameter& p : model.parameters())
      f.parameters.push_back(p.name == "ln_R" ? std::log(estimate("R").value) : estimate(p.name).value);
    f.aic = m.aic;
    const ParameterEstimate& area = estimate(m.name == "uv" || m.name == "ev" ? "Az" : "area");
    f.area = area.value;
    f.areaStandardError = area.standardError;
    f.flagged = FitIsFlagged(m);
    fit.models.push_back(f);
  }
  for (size_t i = 0; i < fit.models.size(); ++i)
    if (fit.models[i].name == "uv") fit.bandModel = i;
  // The band model's covariance over its own parameters; a parameter held on
  // a bound has no row and varies by nothing.
  const ModelInference& band = chosen.models[fit.bandModel];
  if (band.intervalsWithheld || band.covariance.empty()) return;
  const SdtModel& model = modelNamed(band.name);
  const size_t E = static_cast<size_t>(model.modelParameters());
  Matrix covariance(E, std::vector<Extended>(E, 0));
  auto row = [&](const std::string& name) -> std::optional<size_t> {
    for (size_t r = 0; r < band.parameterNames.size(); ++r)
      if (band.parameterNames[r] == name) return r;
    return std::nullopt;
  };
  for (size_t a = 0; a < E; ++a)
    for (size_t b = 0; b < E; ++b) {
      const auto ra = row(model.parameters()[a].name), rb = row(model.parameters()[b].name);
      if (ra && rb) covariance[a][b] = band.covariance[*ra][*rb];
    }
  fit.bandCovariance = covariance;
}

FigureData BuildModelsFigureData(const TAnalysisState& state, const FigureFit& fit) {
  // The points, the z-ROC panel's range and the notes on the data as the
  // two-model figure has them; its curves give way to the chosen models'.
  FigureFit points = fit;
  points.models.clear();
  points.covariance = DPrimeLogRCovariance{};
  points.flaggedNE = points.flaggedEq = false;
  FigureData data = BuildFigureData(state, points);
  for (FigurePanel* panel : {&data.roc, &data.zroc})
    panel->rows.erase(std::remove_if(panel->rows.begin(), panel->rows.end(),
                                     [](const FigureRow& r) { return r.kind != FigureKind::Point; }),
                      panel->rows.end());
  data.statistics.clear();
  ClearFpFaults();

  data.key.push_back({FigureKeyLine::Mark::Data, "Data, 95% CI", ""});
  std::vector<std::string> flagged;
  const bool band = !fit.bandCovariance.empty();
  for (size_t i = 0; i < fit.models.size(); ++i) {
    const FigureModelFit& m = fit.models[i];
    const SdtModel& model = modelNamed(m.name);
    const Extended* params = m.parameters.data();
    if (m.parameters.size() != static_cast<size_t>(model.modelParameters()))
      throw MarquelinError("the figure has the wrong number of parameters for " + m.name);
    const auto [lo, hi] = criterionSpan(model, params);
    // Criteria run from high to low so that both rates rise along the curve.
    auto point = [&](Extended t) { return rocAt(model, params, -t); };
    const std::vector<Sample> roc = sampled(-hi, -lo, point, rocGap);
    const std::vector<Sample> z = sampled(-hi, -lo, point, zGap(data.zroc.low, data.zroc.high));
    addRocCurve(data.roc, FigureKind::ModelCurve, m.name, roc);
    addZCurve(data.zroc, FigureKind::ModelCurve, m.name, z);
    data.key.push_back({FigureKeyLine::Mark::Curve, m.name + " fit, AIC = " + fixed(m.aic, 2), m.name});
    data.statistics.push_back(areaLine(m.name, m.area, m.areaStandardError));
    if (m.flagged) flagged.push_back(m.name);
    if (i != fit.bandModel || !band) continue;
    data.key.push_back({FigureKeyLine::Mark::Band, "95% confidence band", m.name});
    // The band's rows at the samples of each panel, the ROC's closed at its corners.
    auto bandRow = [&](const Sample& s, bool onRocScale) -> std::optional<FigureRow> {
      const std::optional<Extended> half = bandHalfWidth(model, params, fit.bandCovariance, -s.t);
      if (!half || !(s.x > 0 && s.x < 1)) return std::nullopt;
      const Extended zH = InverseNormalCDF(s.y);
      auto onScale = [&](Extended v) { return onRocScale ? toDouble(NormalCDF(v)) : toDouble(v); };
      const double x = onRocScale ? toDouble(s.x) : toDouble(InverseNormalCDF(s.x));
      return FigureRow{FigureKind::Band, x, std::nullopt, {}, {}, onScale(zH - *half), onScale(zH + *half), m.name};
    };
    data.roc.rows.push_back({FigureKind::Band, 0, std::nullopt, {}, {}, 0.0, 0.0, m.name});
    for (const Sample& s : roc)
      if (const auto r = bandRow(s, true)) data.roc.rows.push_back(*r);
    data.roc.rows.push_back({FigureKind::Band, 1, std::nullopt, {}, {}, 1.0, 1.0, m.name});
    for (const Sample& s : z) {
      const std::optional<double> zx = zOf(s.x);
      if (!zx || *zx < data.zroc.low - 1 || *zx > data.zroc.high + 1) continue;
      if (const auto r = bandRow(s, false)) data.zroc.rows.push_back(*r);
    }
  }
  data.key.push_back({FigureKeyLine::Mark::Chance, "Chance", ""});
  if (!flagged.empty()) {
    std::string names;
    for (const std::string& n : flagged) names += (names.empty() ? "" : ", ") + n;
    data.notes.push_back("Flagged: " + names + (flagged.size() == 1 ? " fit" : " fits"));
  }
  if (!band) data.notes.push_back("No band: intervals withheld (" + fit.models[fit.bandModel].name + ")");
  CheckFpFaults();
  return data;
}

FigureData BuildConditionsFigureData(const std::vector<FigureCondition>& conditions) {
  if (conditions.empty()) throw MarquelinError("the figure has no conditions");
  FigureData data;
  std::vector<std::string> flagged;
  // Each condition's points and z range as the figure of its table alone has
  // them; the panel spans the widest.
  for (const FigureCondition& c : conditions) {
    FigureData own = BuildFigureData(c.counts, FigureFit{});
    if (data.conditions.empty()) {
      data.roc = own.roc, data.zroc = own.zroc;
      data.roc.rows.clear(), data.zroc.rows.clear();
      data.roc.notes.clear(), data.zroc.notes.clear();
    }
    if (own.zroc.high > data.zroc.high) {
      data.zroc.low = own.zroc.low, data.zroc.high = own.zroc.high, data.zroc.tickStep = own.zroc.tickStep;
    }
    for (FigurePanel* panel : {&own.roc, &own.zroc}) {
      FigurePanel& into = panel == &own.roc ? data.roc : data.zroc;
      for (FigureRow& r : panel->rows) {
        if (r.kind != FigureKind::Point) continue;
        r.curve = c.name;
        into.rows.push_back(r);
      }
      for (const std::string& note : panel->notes) into.notes.push_back(c.name + ": " + note);
    }
    data.conditions.push_back(c.name);
  }
  ClearFpFaults();
  data.conditionModel = conditions.front().model.name;
  const SdtModel& model = modelNamed(data.conditionModel);
  for (const FigureCondition& c : conditions) {
    const FigureModelFit& m = c.model;
    if (m.name != data.conditionModel || m.parameters.size() != static_cast<size_t>(model.modelParameters()))
      throw MarquelinError("the conditions' fits are not all of the " + model.words() + " model");
    const Extended* params = m.parameters.data();
    const auto [lo, hi] = criterionSpan(model, params);
    auto point = [&](Extended t) { return rocAt(model, params, -t); };
    addRocCurve(data.roc, FigureKind::ModelCurve, c.name, sampled(-hi, -lo, point, rocGap));
    addZCurve(data.zroc, FigureKind::ModelCurve, c.name, sampled(-hi, -lo, point, zGap(data.zroc.low, data.zroc.high)));
    const std::string area = m.name == "uv" || m.name == "ev" ? "Az" : "area";
    data.key.push_back({FigureKeyLine::Mark::Condition,
                        c.name + ": " + area + " = " + fixed(m.area, 3) +
                            (m.areaStandardError ? " \u00b1 " + fixed(*m.areaStandardError, 3) : std::string()),
                        c.name});
    if (m.flagged) flagged.push_back(c.name);
  }
  data.key.push_back({FigureKeyLine::Mark::Chance, "Chance", ""});
  std::string words = model.words();
  if (!words.empty()) words[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(words[0])));
  data.statistics.push_back(words + " model, fitted jointly");
  data.statistics.push_back("Points: data with 95% CI");
  if (!flagged.empty()) {
    std::string names;
    for (const std::string& n : flagged) names += (names.empty() ? "" : ", ") + n;
    data.notes.push_back("Flagged: " + names);
  }
  CheckFpFaults();
  return data;
}

FigureData BuildTypeTwoFigureData(const TAnalysisState& state, const FigureFit& fit) {
  ClearFpFaults();
  const FigureMetaDFit& m = *fit.metaD;
  const int N = state.CategoryCount, K = N / 2;
  if (N % 2 != 0 || K < 2) throw MarquelinError("the type-2 figure needs an even number of categories, at least 4");
  FigureData data;
  FigurePanel* sides[2] = {&data.roc, &data.zroc};
  const char* const names[2] = {"type2_noise", "type2_signal"};
  const char* const labels[2] = {"Type-2 hit rate, \u201cnoise\u201d responses",
                                 "Type-2 hit rate, \u201csignal\u201d responses"};
  for (int side = 0; side < 2; ++side) {
    FigurePanel& panel = *sides[side];
    panel.name = names[side];
    panel.xLabel = "Type-2 false-alarm rate";
    panel.yLabel = labels[side];
    const bool signalSide = side == 1;
    // Points: among the trials given this response, the share of correct
    // (hit) and incorrect ones (false alarm) rated at each level or surer,
    // from the least sure level but one to the surest.
    Extended correct = 0, wrong = 0;
    for (int j = 1; j <= K; ++j) {
      const int category = signalSide ? K + j : j;
      correct += signalSide ? state.SFreq[category] : state.NFreq[category];
      wrong += signalSide ? state.NFreq[category] : state.SFreq[category];
    }
    Extended hits = 0, falseAlarms = 0;
    for (int level = K; level >= 2; --level) {
      const int category = signalSide ? K + level : K + 1 - level;
      hits += signalSide ? state.SFreq[category] : state.NFreq[category];
      falseAlarms += signalSide ? state.NFreq[category] : state.SFreq[category];
      if (!(correct > 0 && wrong > 0)) continue;
      const auto [fLow, fHigh] = WilsonInterval(falseAlarms, wrong);
      const auto [hLow, hHigh] = WilsonInterval(hits, correct);
      panel.rows.push_back({FigureKind::Point, toDouble(falseAlarms / wrong), toDouble(hits / correct), toDouble(fLow),
                            toDouble(fHigh), toDouble(hLow), toDouble(hHigh)});
    }
    if (!(correct > 0 && wrong > 0))
      panel.notes.push_back(std::string("No type-2 points: no ") + (correct > 0 ? "incorrect" : "correct") + " " +
                            (signalSide ? "\u201csignal\u201d" : "\u201cnoise\u201d") + " responses");
    // The curves, t running away from the type-1 criterion k.
    auto curve = [&](FigureKind kind, const char* name, Extended d, Extended k) {
      const Extended hitBase = signalSide ? NormalUpperTail(k - d / 2) : NormalCDF(k + d / 2);
      const Extended faBase = signalSide ? NormalUpperTail(k + d / 2) : NormalCDF(k - d / 2);
      auto point = [&](Extended u) -> std::pair<Extended, Extended> {
        const Extended t = signalSide ? k + u : k - u;
        const Extended h = signalSide ? NormalUpperTail(t - d / 2) : NormalCDF(t + d / 2);
        const Extended f = signalSide ? NormalUpperTail(t + d / 2) : NormalCDF(t - d / 2);
        return {f / faBase, h / hitBase};
      };
      // Surer and surer criteria, until both rates have all but vanished.
      Extended reach = 8;
      while (reach < kAxisEnd && (point(reach).first > kLimitTolerance || point(reach).second > kLimitTolerance))
        reach *= 2;
      std::vector<Sample> samples = sampled(0, reach, point, rocGap);
      std::reverse(samples.begin(), samples.end());
      panel.rows.push_back({kind, 0, 0.0, {}, {}, {}, {}, name});
      for (const Sample& s : samples) panel.rows.push_back({kind, toDouble(s.x), toDouble(s.y), {}, {}, {}, {}, name});
    };
    curve(FigureKind::TypeTwoFit, "meta-d", m.metaD, m.typeOneCriterion);
    curve(FigureKind::TypeTwoIdeal, "ideal", m.typeOneD, m.typeOneC);
  }
  data.key = {{FigureKeyLine::Mark::Data, "Data, 95% CI", ""},
              {FigureKeyLine::Mark::Curve, "Fit, meta-d\u2032 = " + fixed(m.metaD, 3), "meta-d"},
              {FigureKeyLine::Mark::Curve, "Ideal, meta-d\u2032 = d\u2032\u2081 = " + fixed(m.typeOneD, 3), "ideal"},
              {FigureKeyLine::Mark::Chance, "Chance", ""}};
  data.statistics.push_back("c\u2081 = " + fixed(m.typeOneC, 3));
  data.statistics.push_back(m.mRatio ? "M-ratio = " + fixed(*m.mRatio, 3) : std::string("M-ratio withheld"));
  data.statistics.push_back("M-diff = " + fixed(m.metaD - m.typeOneD, 3));
  if (m.flagged) data.notes.push_back("Flagged: meta-d\u2032 fit");
  if (fit.added > 0) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(fit.added));
    data.notes.push_back(std::string(buffer, result.ptr) + " added to every cell");
  }
  CheckFpFaults();
  return data;
}

}  // namespace marquelin

namespace marquelin {

std::string ModelCurveKind(const std::string& model) {
  std::string kind = model;
  std::replace(kind.begin(), kind.end(), '-', '_');
  return kind + "_curve";
}

namespace {

std::string exact(Extended v) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::hex);
  return std::string(buffer, result.ptr);
}

std::vector<std::string> items(const std::string& value) {
  std::vector<std::string> out;
  for (size_t start = 0; start <= value.size();) {
    const size_t comma = std::min(value.find(',', start), value.size());
    out.push_back(value.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

MarquelinError badField(const std::string& key) { return MarquelinError("the figure request has a bad " + key); }

Extended exactNumber(const std::string& key, const std::string& value) {
  Extended v = 0;
  const auto result = std::from_chars(value.data(), value.data() + value.size(), v, std::chars_format::hex);
  if (value.empty() || result.ec != std::errc() || result.ptr != value.data() + value.size()) throw badField(key);
  return v;
}

std::optional<Extended> optionalNumber(const std::string& key, const std::string& value) {
  if (value.empty()) return std::nullopt;
  return exactNumber(key, value);
}

bool flag(const std::string& key, const std::string& value) {
  if (value != "0" && value != "1") throw badField(key);
  return value == "1";
}

}  // namespace

// model=NAME,aic,area,area_se,flagged,parameters...; band_model=index;
// band_covariance=row by row; meta_d=m,d1,c1,k,m_ratio,flagged.
std::string ChosenRequestFields(const FigureFit& fit) {
  std::string out;
  for (const FigureModelFit& m : fit.models) {
    out += "model=" + m.name + "," + exact(m.aic) + "," + exact(m.area) + "," +
           (m.areaStandardError ? exact(*m.areaStandardError) : std::string()) + "," + (m.flagged ? "1" : "0");
    for (const Extended p : m.parameters) out += "," + exact(p);
    out += "\n";
  }
  if (!fit.models.empty()) out += "band_model=" + std::to_string(fit.bandModel) + "\n";
  if (!fit.bandCovariance.empty()) {
    std::string cells;
    for (const auto& row : fit.bandCovariance)
      for (const Extended v : row) cells += (cells.empty() ? "" : ",") + exact(v);
    out += "band_covariance=" + cells + "\n";
  }
  if (fit.metaD) {
    const FigureMetaDFit& m = *fit.metaD;
    out += "meta_d=" + exact(m.metaD) + "," + exact(m.typeOneD) + "," + exact(m.typeOneC) + "," +
           exact(m.typeOneCriterion) + "," + (m.mRatio ? exact(*m.mRatio) : std::string()) + "," +
           (m.flagged ? "1" : "0") + "\n";
  }
  return out;
}

bool ParseChosenRequestField(const std::string& key, const std::string& value, FigureFit& fit) {
  if (key == "model") {
    const std::vector<std::string> parts = items(value);
    if (parts.size() < 5 || !FindModel(parts[0])) throw badField(key);
    FigureModelFit m;
    m.name = parts[0];
    m.aic = exactNumber(key, parts[1]);
    m.area = exactNumber(key, parts[2]);
    m.areaStandardError = optionalNumber(key, parts[3]);
    m.flagged = flag(key, parts[4]);
    for (size_t i = 5; i < parts.size(); ++i) m.parameters.push_back(exactNumber(key, parts[i]));
    if (m.parameters.size() != static_cast<size_t>(FindModel(m.name)->modelParameters())) throw badField(key);
    fit.models.push_back(m);
  } else if (key == "band_model") {
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos || value.size() > 2)
      throw badField(key);
    fit.bandModel = static_cast<size_t>(std::stoi(value));
    if (fit.bandModel >= fit.models.size()) throw badField(key);
  } else if (key == "band_covariance") {
    const std::vector<std::string> parts = items(value);
    if (fit.bandModel >= fit.models.size()) throw badField(key);
    const size_t E = fit.models[fit.bandModel].parameters.size();
    if (parts.size() != E * E) throw badField(key);
    fit.bandCovariance.assign(E, std::vector<Extended>(E));
    for (size_t i = 0; i < parts.size(); ++i) fit.bandCovariance[i / E][i % E] = exactNumber(key, parts[i]);
  } else if (key == "meta_d") {
    const std::vector<std::string> parts = items(value);
    if (parts.size() != 6) throw badField(key);
    FigureMetaDFit m;
    m.metaD = exactNumber(key, parts[0]);
    m.typeOneD = exactNumber(key, parts[1]);
    m.typeOneC = exactNumber(key, parts[2]);
    m.typeOneCriterion = exactNumber(key, parts[3]);
    m.mRatio = optionalNumber(key, parts[4]);
    m.flagged = flag(key, parts[5]);
    fit.metaD = m;
  } else {
    return false;
  }
  return true;
}

}  // namespace marquelin
