// Errors that a user can cause, as exceptions with a message the user can act
// on. Every window handler catches MarquelinError (and std::exception) at one
// place and shows the message; the command-line program prints it. Messages
// carry no final full stop: the error display adds it where the rule says so.
#pragma once

#include <stdexcept>
#include <string>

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

// Data that the analysis refuses before it starts (too few or too many
// categories, a row whose total is 0).
class DataRefused : public MarquelinError {
public:
  using MarquelinError::MarquelinError;
};

}  // namespace marquelin
