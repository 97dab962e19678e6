// Joint fits of one rating model to the tables of several conditions. Each
// condition has the model's own parameter vector (model parameters, then
// c1..c(N-1)); a parameter map says which entries the conditions share (one
// set of criteria, a shared noise row, any named model parameter) and which
// each estimates for itself. The joint negative log-likelihood is the sum of
// the conditions' multinomials, every row counted once (a shared noise row
// once, not once per condition). FitJoint maximises it by Newton steps with a
// Levenberg-Marquardt safeguard, on the same transforms as the single-table
// engine. Pure: nothing here reads or writes global state. Bad input (fewer
// than two conditions, tables of different sizes) raises InvalidArgument;
// data the model cannot fit end in a fit that says so, never in an exception.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/rating_derivatives.h"
#include "model/rating_model.h"

namespace marquelin {

// What the conditions share.
struct JointShare {
  bool criteria = true;  // one set of criteria for every condition (one rating scale)
  // One noise row for every condition, counted once; it implies one set of
  // criteria and shares each model parameter that shapes the noise row.
  bool noise = false;
  // Model parameters held equal across the conditions, by their names in the
  // outputs ("d_prime", "R", "sigma_F"); a name the model lacks is skipped.
  std::vector<std::string> parameters;
};

// A model parameter's name in every output and option: a parameter stepped as
// a logarithm (ln_R) goes by the quantity itself (R).
std::string OutputName(const ModelParameter& parameter);

// Whether the model has a parameter of that output name (or "area").
bool HasOutputName(const SdtModel& model, const std::string& name);

// The map from the joint vector's slots to each condition's theta. Slots are
// ordered so that a criterion's lower neighbour in its set comes first.
struct JointLayout {
  int conditions = 0;
  int N = 0;  // categories of every table
  int E = 0;  // the model's own parameters
  std::vector<std::vector<int>> position;  // position[c][i]: the slot of condition c's theta[i]
  std::vector<int> local;     // slot -> index i in a condition's theta
  std::vector<int> owner;     // slot -> its condition, or -1 when every condition shares it
  std::vector<int> previous;  // slot -> the criterion below it in its set, -1 for c1 and model parameters
  int size() const { return static_cast<int>(local.size()); }
};

struct JointProblem {
  const SdtModel* model = nullptr;
  std::vector<RatingCounts> tables;  // as counted: with a shared noise row, only the first table carries it
  JointLayout layout;
  JointShare share;                  // as applied: names the model lacks removed, noise's implications added
};

// Throws InvalidArgument for fewer than two tables, tables of different N,
// or (with share.noise) noise rows that differ.
JointProblem MakeJointProblem(const SdtModel& model, const std::vector<RatingCounts>& tables, const JointShare& share);

// The joint negative log-likelihood at theta (natural parameters, one per
// slot), with its gradient and Hessian when asked.
LikelihoodDerivatives JointNegLogLik(const JointProblem& problem, const std::vector<Extended>& theta,
                                     bool derivatives);

// Condition c's own theta out of the joint vector.
std::vector<Extended> ConditionTheta(const JointLayout& layout, const std::vector<Extended>& theta, int c);

// A start for the joint fit out of each condition's own fit (whole theta
// vectors): a shared slot takes the conditions' mean.
std::vector<Extended> JointStart(const JointProblem& problem, const std::vector<std::vector<Extended>>& fits);

struct JointFitOptions {
  int maxIterations = 200;        // steps tried, accepted or not
  Extended decrementTol = 1e-30L; // converged when g'H^-1 g / 2 <= this * (1 + |nll|)
  int heldSlot = -1;              // a slot held at its start value (profiles), or -1
  // With `tilted` set, the fit minimises nll - tilt * g(theta) instead: a
  // Lagrange multiplier on a smooth function g of the natural parameters,
  // which gives profiles and constrained fits of any such function. `tilted`
  // returns g, and its gradient and Hessian over the slots where asked.
  std::function<Extended(const std::vector<Extended>& theta, std::vector<Extended>* gradient, Matrix* hessian)> tilted;
  Extended tilt = 0;
};

struct JointFit {
  std::vector<Extended> theta;  // natural parameters, one per slot
  Extended nll = 0;              // with a tilt: the tilted objective nll - tilt * g
  Extended gradientNorm = 0;    // largest |d nll / d theta| over the slots not held
  int iterations = 0, evaluations = 0;
  bool converged = false;       // an interior maximum (slots on a closed bound apart)
  std::vector<int> atBound;     // slots resting on a closed bound of their domain
  std::string boundaryReason;   // where the fit ran off, in words; empty: nowhere
};

// Throws InvalidArgument for a start of the wrong size or not finite.
JointFit FitJoint(const JointProblem& problem, const std::vector<Extended>& start, const JointFitOptions& options = {});

}  // namespace marquelin
