// A rating model as a value the Newton engine and the inference are handed:
// its parameters (name, domain, the transform the engine steps in), the
// cumulative probabilities G_N(x) and G_S(x) of the noise and signal rows at a
// criterion x with their first and second derivatives in closed form, its
// area under the ROC curve with the area's gradient, and the simpler models
// it reduces to at a parameter value. The parameter vector theta is the
// model's own parameters followed by the criteria c1..c(N-1). From G the
// engine composes the category probabilities P(j) = G(c_j) - G(c_(j-1)), the
// negative log-likelihood, its gradient and Hessian. Models are immutable and
// shared by every thread; a model is found by its short name ("ev", "mixture").
#pragma once

#include <string>
#include <vector>

#include "model/rating_derivatives.h"

namespace marquelin {

// Where a parameter may lie. Parameters with a closed bound (NonNegative,
// UnitInterval) are stepped as they are and may come to rest on the bound:
// such a maximum is an answer, not a failure.
enum class Domain {
  Free,           // the real line
  Positive,       // (0, inf): stepped as its logarithm
  NonNegative,    // [0, inf)
  UnitInterval,   // [0, 1]
  OpenUnit,       // (-1, 1): stepped as its inverse hyperbolic tangent
};

struct ModelParameter {
  std::string name;  // as it appears in every output: letters, digits and underscores
  Domain domain = Domain::Free;
};

// Lower and upper bound of a closed domain (-inf/+inf where there is none).
Extended DomainLower(Domain domain);
Extended DomainUpper(Domain domain);
// Whether the Newton engine holds the parameter inside a closed interval.
bool HasClosedBound(Domain domain);

// How near its degenerate value a parameter of a fit without a maximum must
// lie for the ridge there to be named: a fit that drifts along the ridge
// comes to rest within a few thousandths of it.
constexpr Extended kRidgeReach = 0.05L;

// Number of model parameters that local derivative arrays leave room for.
constexpr int kMaxModelParameters = kMaxParameters - (kMaxFittedCategories - 1);

// G at one criterion x, with its complement Q = 1 - G computed on its own
// (so that both tails keep their relative precision), and derivatives in
// (model parameters..., x): local index kMaxModelParameters is x.
// Real: Extended, or double for the Newton engine's double route.
template <typename Real>
struct CumulativeOf {
  Real G = 0, Q = 1;
  Real d[kMaxModelParameters + 1]{};
  Real dd[kMaxModelParameters + 1][kMaxModelParameters + 1]{};
};
using Cumulative = CumulativeOf<Extended>;
constexpr int kCriterionSlot = kMaxModelParameters;

// A simpler model reached by holding one parameter at a value.
struct NestedReduction {
  std::string smaller;   // the simpler model's short name
  int parameter = 0;     // position of the held parameter in theta
  Extended value = 0;    // its value there
  bool onBoundary = false;  // the value is an end of the parameter's domain
};

class SdtModel {
public:
  virtual ~SdtModel() = default;

  virtual std::string shortName() const = 0;  // on the command line: "uv", "dpsd-rn"
  virtual std::string words() const = 0;      // in sentences: "unequal-variance"
  virtual const std::vector<ModelParameter>& parameters() const = 0;

  int modelParameters() const { return static_cast<int>(parameters().size()); }
  int parameterCount(int32_t N) const { return modelParameters() + N - 1; }

  // G_N (signalRow false) or G_S at the finite criterion x; with derivatives
  // the d and dd arrays are filled. params holds the model's parameters.
  // G(-inf) = 0 and G(+inf) = 1 always: a model that sends some items
  // straight to an end category gives G a jump at the first finite x.
  virtual void cumulative(bool signalRow, const Extended* params, Extended x, bool derivatives,
                          Cumulative& out) const = 0;

  // cumulative() in double precision, for the Newton engine's double route
  // (fits whose numbers feed no report but through a profile's deviance),
  // where the likelihood is negLogLikInDoubleInto's; a model without one
  // claims none.
  virtual bool hasDoubleRoute() const { return false; }
  virtual void cumulativeInDouble(bool /*signalRow*/, const double* /*params*/, double /*x*/, bool /*derivatives*/,
                                  CumulativeOf<double>& /*out*/) const {}

  // The negative log-likelihood with gradient and Hessian in theta. The
  // default composes them from cumulative(); a model may give the same
  // numbers by a faster route of its own.
  virtual void negLogLikInto(const RatingCounts& counts, const Extended* theta, bool derivatives,
                             FixedDerivatives& out) const;
  // The same in double precision for the double route: the composition from
  // cumulativeInDouble, unless the model's own negLogLikInto adds to it.
  virtual void negLogLikInDoubleInto(const RatingCounts& counts, const double* theta, bool derivatives,
                                     FixedDerivativesOf<double>& out) const;

  // The category probabilities of both rows, index 0..N-1.
  virtual void categoryProbabilities(int32_t N, const Extended* theta, std::vector<Extended>& noise,
                                     std::vector<Extended>& signal) const;

  // Area under the ROC curve; gradient (if not null) over the model's parameters.
  virtual Extended area(const Extended* params, Extended* gradient) const = 0;
  // The area's gradient alone, the same numbers as area() gives; a model
  // whose area costs far more than its gradient gives it without the area.
  virtual void areaGradient(const Extended* params, Extended* gradient) const { area(params, gradient); }
  // The same two in double, for the double route of the area's profile:
  // Extended's, rounded, unless the model's Extended area costs far more
  // than a double one (Owen's T) and it gives its own.
  virtual double areaInDouble(const double* params, double* gradient) const;
  virtual void areaGradientInDouble(const double* params, double* gradient) const;

  virtual std::vector<NestedReduction> reductions() const { return {}; }

  // Starts for the fit (whole theta vectors), read off the fitted
  // equal-variance model (d', c1..) and, when it has one, the
  // unequal-variance model (d', ln R, c1..; empty otherwise).
  virtual std::vector<std::vector<Extended>> starts(const std::vector<Extended>& ev,
                                                    const std::vector<Extended>& uv) const;

  // Moves the criteria of a start (theta, N - 1 of them after the model's
  // parameters) into the stretch of the axis where the model places them,
  // keeping their order; the Newton engine calls it on every start. Most
  // models place criteria anywhere and leave them as they are.
  virtual void placeCriteria(Extended* /*theta*/, int32_t /*N*/) const {}

  // Whether the model sends some items of a row straight to the end category
  // on this side (side -1: category 1, +1: category N), so that G keeps a jump
  // there: its limit as the criterion runs off that way differs from
  // G(-inf) = 0 or G(+inf) = 1, and a fit may find its maximum at that limit.
  virtual bool sendsToEnd(int /*side*/) const { return false; }
  // The limit of G_N or G_S as x runs to -inf (side -1) or +inf (side +1),
  // with its complement and its derivatives in the model's parameters (those
  // in x stay 0). The default: 0 and 1, which no parameter moves.
  virtual void endLimit(int side, bool signalRow, const Extended* params, Cumulative& out) const;

  // Where the fit ran off, in words (empty: nowhere); the criteria are judged
  // by the engine.
  virtual std::string runOff(const Extended* params) const;

  // Where params lie on a ridge of equal likelihood (one parameter at the
  // value that leaves another without effect on any probability), in plain
  // words naming the parameter that is not identified there; empty
  // elsewhere. Asked only of a fit whose information is not positive
  // definite or that reached no maximum.
  virtual std::string ridge(const Extended* /*params*/) const { return {}; }
};

// A model whose G is one template over the working precision,
// Derived::cumulativeIn<Real> (Extended, or double for the double route).
template <typename Derived>
class ModelInEitherPrecision : public SdtModel {
public:
  void cumulative(bool signalRow, const Extended* params, Extended x, bool derivatives,
                  Cumulative& out) const final {
    static_cast<const Derived&>(*this).cumulativeIn(signalRow, params, x, derivatives, out);
  }
  bool hasDoubleRoute() const final { return true; }
  void cumulativeInDouble(bool signalRow, const double* params, double x, bool derivatives,
                          CumulativeOf<double>& out) const final {
    static_cast<const Derived&>(*this).cumulativeIn(signalRow, params, x, derivatives, out);
  }
};

// A model's G in the precision of its arguments: cumulative() or cumulativeInDouble().
inline void CumulativeIn(const SdtModel& model, bool signalRow, const Extended* params, Extended x, bool derivatives,
                         Cumulative& out) {
  model.cumulative(signalRow, params, x, derivatives, out);
}
inline void CumulativeIn(const SdtModel& model, bool signalRow, const double* params, double x, bool derivatives,
                         CumulativeOf<double>& out) {
  model.cumulativeInDouble(signalRow, params, x, derivatives, out);
}

// The composed likelihood for any model, whatever its own negLogLikInto does.
void ComposedNegLogLikInto(const SdtModel& model, const RatingCounts& counts, const Extended* theta,
                           bool derivatives, FixedDerivatives& out);
// The same in double precision through cumulativeInDouble (a model with a
// double route only). A category with trials whose probability is at or
// below 1e-100 counts as impossible here.
void ComposedNegLogLikInto(const SdtModel& model, const RatingCounts& counts, const double* theta,
                           bool derivatives, FixedDerivativesOf<double>& out);

// Every model, in the order outputs list them.
const std::vector<const SdtModel*>& AllModels();
// The model of that short name, or nullptr.
const SdtModel* FindModel(const std::string& shortName);
// The Gaussian models as values.
const SdtModel& ModelOf(RatingModel model);

}  // namespace marquelin
