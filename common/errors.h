// Errors that a user can cause, as exceptions with a message the user can act
// on. Every window handler catches MarquelinError (and std::exception) at one
// place and shows the message; the command-line program prints it. Messages
// carry no final full stop: the error display adds it where the rule says so.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace marquelin {

class MarquelinError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// An invalid operation, a division by zero or an overflow in the arithmetic.
class FloatingPointFault : public MarquelinError {
public:
  enum class Kind { Overflow, DivideByZero, Invalid };
  FloatingPointFault(Kind kind, const std::string& message) : MarquelinError(message), kind_(kind) {}
  Kind kind() const { return kind_; }

private:
  Kind kind_;
};

// The minimizer stopped at one of its guards: a bracket expansion that never
// turned upward, or the bound on objective evaluations.
class MinimizerLimit : public MarquelinError {
public:
  enum class Kind { UnboundedDirection, EvaluationLimit };
  MinimizerLimit(Kind kind, const std::string& message) : MarquelinError(message), kind_(kind) {}
  Kind kind() const { return kind_; }

private:
  Kind kind_;
};

// A call that breaks a documented precondition of the core (for instance a
// parameter count outside 1..25), refused before anything is touched.
class InvalidArgument : public MarquelinError {
public:
  using MarquelinError::MarquelinError;
};

// The figures of a refusal, as far as its reason has them.
struct RefusedFigures {
  long long count = 0;
  int category = 0;
  bool signalRow = false;
  std::string cellText;
};

// Data refused before anything is estimated or written. what() is the
// English wording; the reason and its figures let each front end word the
// refusal in its own language.
class DataRefused : public MarquelinError {
public:
  enum class Reason {
    TooFewCategories,   // count: the category count, below 2
    TooManyCategories,  // count: the category count, above 24
    FileCategoryCount,  // count: what a frequency data file gives, outside 1..24
    ZeroNoiseTotal,     // the noise frequencies add up to 0
    ZeroSignalTotal,    // the signal frequencies add up to 0
    CellNotStorable,    // category, signalRow, cellText: a cell a data file cannot hold
    NegativeFrequency,  // count, category, signalRow: a frequency below 0
  };
  using Figures = RefusedFigures;
  DataRefused(Reason reason, const std::string& message, Figures figures = {})
      : MarquelinError(message), reason_(reason), figures_(std::move(figures)) {}
  // A refusal whose only figure is a count.
  DataRefused(Reason reason, const std::string& message, long long count)
      : DataRefused(reason, message, Figures{count, 0, false, {}}) {}
  Reason reason() const { return reason_; }
  const Figures& figures() const { return figures_; }

private:
  Reason reason_;
  Figures figures_;
};

}  // namespace marquelin
