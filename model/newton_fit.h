// NewtonFit: maximum-likelihood fit of one rating model by safeguarded Newton
// steps with the analytic Hessian (a Levenberg-Marquardt trust region). It
// works on the model's parameters in their transforms (a positive one as its
// logarithm, one in (-1, 1) as its inverse hyperbolic tangent; one with a
// closed bound as it is, projected onto its interval), c1 and the logarithms
// of the criterion increments, so the criteria stay ordered whatever the step. Pure: the
// counts and the start come in, the result goes out; no global state (each
// thread keeps a few spare blocks for results, see FitTheta), so many threads
// may fit at once. It never throws for data it cannot fit: the summary
// says whether it converged and whether the infimum lies on a boundary or a ridge.
#pragma once

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "model/rating_derivatives.h"
#include "model/rating_model.h"

namespace marquelin {

struct NewtonOptions {
  int maxIterations = 100;            // steps tried, accepted or not; an interior maximum takes 5 to 40
  Extended decrementTol = 1e-32L;     // converged when g'H^-1 g / 2 <= this * (1 + |nll|): below rounding, so the steps go on until the gradient stops shrinking
  Extended maxStep = 4;               // largest change of any working parameter in one step
  // For profile likelihoods: a model parameter's position (0: d', 1: ln R of
  // the unequal-variance model) held at its start value; -1 holds nothing.
  int fixedParameter = -1;
  // Unequal variance only: position 0 works as d'/sqrt(1 + R^2), the z-score
  // of Az, so that holding it fixed holds Az fixed while R moves.
  bool areaScale = false;
  // End a fit that creeps along a ridge once its steps gain nothing the nll
  // can show while the Hessian is not positive definite (a criterion running
  // off to infinity, two merging): the nll has reached its supremum to
  // rounding, and further steps only move the drifting parameters. Such a fit
  // ends unconverged, as it would after maxIterations, with the same nll.
  bool endFlatDrift = false;
  // The equal- and unequal-variance models, and the models with a double
  // route of their own (SdtModel::hasDoubleRoute; ignored for any other):
  // steps, likelihood and Hessian in double precision, several times
  // faster. The steps and safeguards are the same; rounding is double's, so
  // the converged point agrees with the Extended fit's to about 1e-14 and the
  // steps stop where double can no longer show a gain. For numbers that feed
  // no report. Where double's arithmetic faults (a range Extended still
  // holds), the fit is run in Extended instead, and the fault flags are left
  // as they were; so it is, for the models beyond the Gaussian two, wherever
  // the double fit reaches no interior maximum.
  bool doublePrecision = false;
  // With doublePrecision, for a model beyond the Gaussian two, for numbers
  // that are reported: a double fit that reaches a maximum (inside, or with
  // parameters resting on a closed bound) is taken on in Extended from its end
  // point to Extended's convergence, so every number is the Extended fit's;
  // where it reaches none, the Extended fit runs from the start. Steps and
  // evaluations count both fits.
  bool polishInExtended = false;
  // With doublePrecision, for a model beyond the Gaussian two: a double fit
  // that used up its few steps goes on in Extended from where it stopped,
  // rather than from the start, where such fits mostly still converge (the
  // area's tilted fits; a constrained fit creeping toward a limit, or a main
  // fit's from a rough start, mostly does not, and the steps are lost).
  bool goOnAfterDouble = false;
  // With doublePrecision, for a model beyond the Gaussian two: the caller
  // takes a fit that uses up the steps it allows on from its end point (the
  // finite fit that goes first beside the fits with a criterion at its
  // limit), so a double fit that uses them all stands, unconverged: an
  // Extended fit on the same path would end there too.
  bool callerGoesOn = false;
  // With doublePrecision, for a model beyond the Gaussian two, with nothing
  // held: a double fit that used up its steps while a parameter with a closed
  // bound crept toward it (the proper binormal d_a toward 0, where shifting
  // every criterion makes up for d_a to first order, so that the likelihood
  // rises along a flat ridge all the way to the bound) is tried with that
  // parameter held on the bound. That fit stands where it reaches a maximum
  // there no lower than where the creeping fit stopped, and the fit held
  // halfway between is no better: the maximum lies on the bound
  // (NewtonSummary::atBound, creptFrom). Elsewhere the fit goes on as without.
  bool tryCreptBound = false;
  // With doublePrecision and goOnAfterDouble, for a model beyond the Gaussian
  // two: a double fit that used up its steps with a parameter of closed bound
  // crept to within 0.01 of it, from farther than 0.02 at the start, ends
  // there unconverged (NewtonSummary::crept) instead of going on in
  // Extended: it crawls along a ridge toward the bound (the proper binormal
  // d_a toward 0), which Extended's steps mostly only continue.
  bool stopWhenCrept = false;
  // With polishInExtended: the nll of a maximum the caller already holds at
  // Extended's convergence (another start's). A double maximum not below it
  // by more than rounding loses to it or ties with it, and is not taken on
  // in Extended (NewtonSummary::notPolished): its numbers are not reported.
  Extended polishBelow = HUGE_VALL;
  // The nll of a better point the caller already holds (a fit with a
  // criterion at its limit): the fit ends once the quadratic model, with a
  // positive definite Hessian, promises no maximum that high (nll - 4 x the
  // Newton decrement above it). Such a fit ends unconverged.
  Extended abandonAbove = HUGE_VALL;
};

// The natural parameters at the end of a fit, a vector like any other. A
// fit takes its block from a few spares its thread keeps, and the block goes
// back there when the vector is destroyed (or moved over), so the many fits
// of a profile search reuse the same blocks rather than asking the heap for
// one each. Copies take blocks of their own.
class FitTheta : public std::vector<Extended> {
public:
  using std::vector<Extended>::vector;
  using std::vector<Extended>::operator=;
  FitTheta() = default;
  FitTheta(std::vector<Extended> values) : std::vector<Extended>(std::move(values)) {}  // as a vector converts
  FitTheta(const FitTheta&) = default;
  FitTheta(FitTheta&&) noexcept = default;
  FitTheta& operator=(const FitTheta&) = default;
  // The block this held goes with other, whose destruction keeps it.
  FitTheta& operator=(FitTheta&& other) noexcept {
    swap(other);
    return *this;
  }
  ~FitTheta();
  // k zeros, in a spare block of the thread's where it has one.
  static FitTheta Spare(size_t k);
};

struct NewtonSummary {
  FitTheta theta;                // natural parameters at the end: (d', ln R, c1..) or (d', c1..)
  Extended nll = 0;              // negative log-likelihood there
  Extended gradientNorm = 0;     // largest |d nll / d theta| there
  // With a held parameter: d nll / d (held working parameter) there, which at
  // a constrained maximum is the slope of the profile nll (0 otherwise).
  Extended heldGradient = 0;
  int iterations = 0;            // steps tried
  int evaluations = 0;           // likelihood evaluations (each with derivatives)
  bool abandoned = false;        // ended by NewtonOptions::abandonAbove
  bool converged = false;        // an interior maximum: positive definite Hessian, decrement below tolerance
  bool atBoundary = false;       // no finite interior maximum: the nll approaches its infimum on a boundary or ridge
  bool inDouble = false;         // the double route's fit answered: nll and gradientNorm are double's
  bool notPolished = false;      // a double maximum left as it is by NewtonOptions::polishBelow
  bool crept = false;            // a double fit ended by NewtonOptions::stopWhenCrept
  std::string boundaryReason;    // what ran off, in words, when atBoundary
  // Model parameters resting on a closed bound of their domain (Ro = 0,
  // lambda = 1): a maximum on the bound, not a failure; they are held there
  // while the likelihood rises only outward.
  std::vector<int> atBound;
  // With a parameter held on the bound a creeping fit headed for
  // (NewtonOptions::tryCreptBound): where that fit stopped, inside, on the
  // ridge that leads there; empty otherwise. Searches that start from the
  // maximum may also start from here, where the ridge branches.
  std::vector<Extended> creptFrom;
};

// start: natural parameters; criteria must not decrease (equal neighbours are
// pulled apart by a hair). Throws InvalidArgument for a start of the wrong size
// or with a value that is not finite, and for counts outside 2..24 categories.
NewtonSummary NewtonFit(const SdtModel& model, const RatingCounts& counts, const std::vector<Extended>& start,
                        const NewtonOptions& options = {});
NewtonSummary NewtonFit(RatingModel model, const RatingCounts& counts, const std::vector<Extended>& start,
                        const NewtonOptions& options = {});

// Where the fit at theta ran off, in the words of NewtonSummary::boundaryReason
// (empty for an interior point).
std::string FitBoundaryReason(const SdtModel& model, const std::vector<Extended>& theta);

}  // namespace marquelin
