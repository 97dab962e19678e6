// The eigenvalues of a symmetric matrix in Extended precision, for the
// information matrix's condition number: Householder reduction to
// tridiagonal form, then the implicit QL iteration with Wilkinson's shift,
// about 4k^3/3 operations for a k x k matrix once (cyclic Jacobi rotations
// take that several times over, once per sweep). Each eigenvalue is found
// to within a few units of the last place times the matrix's largest
// eigenvalue. Only the lower triangle is read. Nothing when the iteration
// does not settle (not seen; a NaN entry gives that).
#pragma once

#include <optional>
#include <vector>

#include "optimizer/UDefTypeOpt.h"

namespace marquelin {

// The eigenvalues of A (k x k), in no particular order.
std::optional<std::vector<Extended>> SymmetricEigenvalues(const std::vector<std::vector<Extended>>& A);
// The same in double precision: each eigenvalue to a few units of double's
// last place times the largest, so the smallest keeps ten digits up to a
// condition of about 1e5.
std::optional<std::vector<double>> SymmetricEigenvaluesInDouble(const std::vector<std::vector<double>>& A);
// The same of an Extended matrix, each entry first rounded to double.
std::optional<std::vector<double>> SymmetricEigenvaluesInDouble(const std::vector<std::vector<Extended>>& A);

// The smallest and largest eigenvalue alone, as a condition number needs
// them, found as above; nothing is allocated for matrices up to 32 wide.
// Nothing where the lists above are absent, and for an empty matrix.
template <typename Real>
struct EigenvalueRange {
  Real smallest = 0, largest = 0;
};
std::optional<EigenvalueRange<Extended>> SymmetricEigenvalueRange(const std::vector<std::vector<Extended>>& A);
// In double precision, each entry first rounded to double.
std::optional<EigenvalueRange<double>> SymmetricEigenvalueRangeInDouble(const std::vector<std::vector<Extended>>& A);

}  // namespace marquelin
