// Cholesky factorisation and solves for the small symmetric matrices of the
// Newton engine and the inference: any matrix type indexed A[i][j], of which
// the leading k x k block is used. A factorisation fails, without raising,
// when a pivot is not positive or falls below a given share of the largest
// diagonal entry; the caller words what that means.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

#include "common/extended.h"
#include "model/parameter_matrix.h"

namespace marquelin {

enum class CholeskyOutcome {
  Factored,
  NotPositiveDefinite,  // a pivot at or below 0 (or not a number)
  Singular,             // a pivot at or below singularRatio times the largest diagonal entry
};

// The entries' type of a matrix or vector: the factorisation and the solves
// work in it (Extended, or double for the double-precision Newton engine).
template <typename Matrix>
using MatrixEntry = std::remove_cvref_t<decltype(std::declval<const Matrix&>()[0][0])>;
template <typename Vector>
using VectorEntry = std::remove_cvref_t<decltype(std::declval<const Vector&>()[0])>;

// L L' = the leading k x k block of A; L's entries below and on the diagonal
// are written, those above are left as they were.
template <typename Matrix>
CholeskyOutcome CholeskyFactor(const Matrix& A, size_t k, Matrix& L, Extended singularRatio) {
  using Real = MatrixEntry<Matrix>;
  const Real ratio = static_cast<Real>(singularRatio);
  Real largest = 0;
  for (size_t i = 0; i < k; ++i) largest = std::max(largest, std::fabs(A[i][i]));
  if (!(largest > 0) || !std::isfinite(largest)) return CholeskyOutcome::Singular;
  for (size_t j = 0; j < k; ++j) {
    Real sum = A[j][j];
    for (size_t m = 0; m < j; ++m) sum -= L[j][m] * L[j][m];
    if (!(sum > 0)) return CholeskyOutcome::NotPositiveDefinite;
    if (!(sum > ratio * largest)) return CholeskyOutcome::Singular;
    L[j][j] = std::sqrt(sum);
    for (size_t i = j + 1; i < k; ++i) {
      Real s = A[i][j];
      for (size_t m = 0; m < j; ++m) s -= L[i][m] * L[j][m];
      L[i][j] = s / L[j][j];
    }
  }
  return CholeskyOutcome::Factored;
}

// x with L L' x = b, from a factor of CholeskyFactor; x and b may not alias.
template <typename Matrix, typename Vector>
void CholeskySolve(const Matrix& L, size_t k, const Vector& b, Vector& x) {
  using Real = VectorEntry<Vector>;
  Vector y = b;
  for (size_t i = 0; i < k; ++i) {
    Real s = b[i];
    for (size_t m = 0; m < i; ++m) s -= L[i][m] * y[m];
    y[i] = s / L[i][i];
  }
  for (size_t i = k; i-- > 0;) {
    Real s = y[i];
    for (size_t m = i + 1; m < k; ++m) s -= L[m][i] * x[m];
    x[i] = s / L[i][i];
  }
}

// The inverse of a symmetric positive definite matrix (A.size() x A.size(),
// Extended entries) by its Cholesky factor; empty text on success, else what
// is wrong with the matrix as an information matrix. The factor and the
// solves work in fixed storage (nothing is allocated but the inverse's block,
// and not that where it is large enough already) for matrices up to
// kInvertInPlace wide; unit holds the forward pass.
template <typename Matrix>
std::string InvertPositiveDefinite(const Matrix& A, ParameterMatrix& inverse) {
  constexpr size_t kInvertInPlace = 32;
  const size_t k = A.size();
  auto invert = [&](const auto& matrix, auto& L, auto& unit, auto& column) -> std::string {
    switch (CholeskyFactor(matrix, k, L, 1e-14L)) {
      case CholeskyOutcome::NotPositiveDefinite: return "the information matrix is not positive definite";
      case CholeskyOutcome::Singular: return "the information matrix is singular";
      case CholeskyOutcome::Factored: break;
    }
    inverse.resize(k);
    for (size_t col = 0; col < k; ++col) {
      // CholeskySolve on the unit vector e_col, its arithmetic to the bit:
      // above col the forward pass gives +0 (sums of +0 and products with
      // +0), and those zeros leave every later sum as it was, so it starts
      // at col.
      for (size_t i = 0; i < col; ++i) unit[i] = 0;
      for (size_t i = col; i < k; ++i) {
        Extended s = i == col ? 1 : 0;
        for (size_t m = col; m < i; ++m) s -= L[i][m] * unit[m];
        unit[i] = s / L[i][i];
      }
      for (size_t i = k; i-- > 0;) {
        Extended s = unit[i];
        for (size_t m = i + 1; m < k; ++m) s -= L[m][i] * column[m];
        column[i] = s / L[i][i];
      }
      for (size_t i = 0; i < k; ++i) inverse[i][col] = column[i];
    }
    return "";
  };
  if (k <= kInvertInPlace) {
    using Row = std::array<Extended, kInvertInPlace>;
    std::array<Row, kInvertInPlace> matrix, L;
    for (size_t i = 0; i < k; ++i)
      for (size_t j = 0; j < k; ++j) matrix[i][j] = A[i][j];
    Row unit{}, column{};
    return invert(matrix, L, unit, column);
  }
  std::vector<std::vector<Extended>> L(k, std::vector<Extended>(k, 0));
  std::vector<Extended> unit(k, 0), column(k, 0);
  return invert(A, L, unit, column);
}

}  // namespace marquelin
