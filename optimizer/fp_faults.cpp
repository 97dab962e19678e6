/*
 * SetExtendedPrecision runs first. Then ClearFpFaults before a computation and CheckFpFaults after
 * it, so a fault is blamed only on the code between them. Because every trap is masked, faults
 * show only as sticky flags and never stop execution.
 */
#include "optimizer/fp_faults.h"

#include <cfenv>
#include <fpu_control.h>

#include "common/errors.h"

namespace marquelin {

void SetExtendedPrecision() {
  fpu_control_t cw;
  _FPU_GETCW(cw);
  // _FPU_EXTENDED sets both precision-control bits, so the field is cleared first and then set.
  cw &= ~(_FPU_EXTENDED | _FPU_DOUBLE | _FPU_SINGLE);  // clear precision control
  cw |= _FPU_EXTENDED;
  // With both rounding bits clear the mode is round-to-nearest.
  cw &= ~(_FPU_RC_DOWN | _FPU_RC_UP | _FPU_RC_ZERO);   // round to nearest
  // Masking all six exceptions makes a fault only set its flag, which CheckFpFaults reads later.
  cw |= _FPU_MASK_IM | _FPU_MASK_DM | _FPU_MASK_ZM | _FPU_MASK_OM | _FPU_MASK_UM | _FPU_MASK_PM;
  _FPU_SETCW(cw);
  std::fesetround(FE_TONEAREST);
}

bool ExtendedPrecisionActive() {
  fpu_control_t cw;
  _FPU_GETCW(cw);
  const bool extended = (cw & _FPU_EXTENDED) == _FPU_EXTENDED;
  // _FPU_RC_NEAREST is zero, so this passes only when both rounding bits are clear.
  const bool nearest = (cw & (_FPU_RC_DOWN | _FPU_RC_UP | _FPU_RC_ZERO)) == _FPU_RC_NEAREST;
  return extended && nearest;
}

void ClearFpFaults() { std::feclearexcept(FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID); }

void CheckFpFaults() {
  const int raised = std::fetestexcept(FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID);
  if (raised == 0) return;
  // Cleared before the throw so the flags do not stay raised into the next check.
  ClearFpFaults();
  // Only one fault is thrown: if overflow and invalid are both raised, the overflow is reported.
  if (raised & FE_OVERFLOW)
    throw FloatingPointFault(FloatingPointFault::Kind::Overflow,
                             "Floating point overflow: a value grew beyond the range of the arithmetic");
  if (raised & FE_DIVBYZERO)
    throw FloatingPointFault(FloatingPointFault::Kind::DivideByZero, "Floating point division by zero");
  throw FloatingPointFault(FloatingPointFault::Kind::Invalid,
                           "Invalid floating point operation: a result is not a number");
}

void RaiseInvalidOperation() { std::feraiseexcept(FE_INVALID); }

}  // namespace marquelin
