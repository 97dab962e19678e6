// Floating-point faults as errors. The unit sets the x87 unit to extended
// precision with round-to-nearest (all traps masked: faults are found by their
// sticky flags, never by a signal). CheckFpFaults turns a raised overflow,
// division-by-zero or invalid-operation flag into a FloatingPointFault,
// naming overflow before division by zero before invalid operation.
#pragma once

namespace marquelin {

// Precision control to 64-bit significands, rounding to nearest, exceptions
// masked. Called once at the start of each program.
void SetExtendedPrecision();

// True when the x87 precision control is extended and rounding is to nearest.
bool ExtendedPrecisionActive();

// Clears the three fault flags (overflow, division by zero, invalid).
void ClearFpFaults();

// Throws FloatingPointFault if any of the three fault flags is raised; the
// flags are cleared before the throw so a later run starts clean.
void CheckFpFaults();

// Raises the invalid-operation flag, for a NaN that reaches a routine whose
// comparisons would otherwise pass it on quietly.
void RaiseInvalidOperation();

}  // namespace marquelin
