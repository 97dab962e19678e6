// Householder tridiagonalisation and the implicit QL iteration, eigenvalues
// only (no transformations are accumulated).
#include "model/symmetric_eigenvalues.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <utility>

namespace marquelin {

namespace {

// In the working precision Real, on A (n x n, overwritten) and the zeroed
// scratch d and e (n entries each): the tridiagonal form's diagonal, and
// e[i] below d[i - 1]. The eigenvalues are left in d; false when the
// iteration does not settle.
template <typename Real, typename Matrix>
bool eigenvalues(Matrix& A, size_t n, Real* d, Real* e) {
  // Row by row from the last, a reflection zeroes row i left of its
  // subdiagonal; the rows above it take the reflection's two-sided update.
  for (size_t i = n; i-- > 1;) {
    const size_t l = i - 1;
    Real h = 0;
    if (l > 0) {
      Real scale = 0;  // the row's size, against under- and overflow in h
      for (size_t k = 0; k <= l; ++k) scale += std::fabs(A[i][k]);
      if (scale == 0) {
        e[i] = A[i][l];  // nothing to reflect
      } else {
        for (size_t k = 0; k <= l; ++k) {
          A[i][k] /= scale;
          h += A[i][k] * A[i][k];
        }
        Real f = A[i][l];
        Real g = f >= 0 ? -std::sqrt(h) : std::sqrt(h);  // the sign that avoids cancellation
        e[i] = scale * g;
        h -= f * g;
        A[i][l] = f - g;  // row i now holds the reflection's vector u, H = u u' / h
        f = 0;
        for (size_t j = 0; j <= l; ++j) {
          g = 0;  // (A u)_j from the lower triangle
          for (size_t k = 0; k <= j; ++k) g += A[j][k] * A[i][k];
          for (size_t k = j + 1; k <= l; ++k) g += A[k][j] * A[i][k];
          e[j] = g / h;  // p = A u / h, kept in e's unused places
          f += e[j] * A[i][j];
        }
        const Real hh = f / (h + h);
        for (size_t j = 0; j <= l; ++j) {
          f = A[i][j];
          e[j] = g = e[j] - hh * f;  // q = p - (u'p / 2h) u
          for (size_t k = 0; k <= j; ++k) A[j][k] -= f * e[k] + g * A[i][k];  // A - u q' - q u'
        }
      }
    } else {
      e[i] = A[i][l];
    }
  }
  for (size_t i = 0; i < n; ++i) d[i] = A[i][i];
  if (n == 0) return true;

  // QL: e[i] now the element between d[i] and d[i + 1].
  for (size_t i = 1; i < n; ++i) e[i - 1] = e[i];
  e[n - 1] = 0;
  for (size_t l = 0; l < n; ++l) {
    for (int iteration = 0;; ++iteration) {
      // The first negligible off-diagonal element from l splits the matrix.
      size_t m = l;
      for (; m + 1 < n; ++m) {
        const Real dd = std::fabs(d[m]) + std::fabs(d[m + 1]);
        if (std::fabs(e[m]) + dd == dd) break;
      }
      if (m == l) break;  // d[l] is an eigenvalue
      if (iteration == 60 || !std::isfinite(e[l])) return false;
      // Wilkinson's shift from the leading 2 x 2 block.
      Real g = (d[l + 1] - d[l]) / (2 * e[l]);
      Real r = std::sqrt(g * g + 1);  // |g| is far below the overflow of its square
      g = d[m] - d[l] + e[l] / (g + std::copysign(r, g));
      Real s = 1, c = 1, p = 0;
      bool deflated = false;  // a rotation met an exact zero: the block splits there
      for (size_t i = m; i-- > l;) {
        const Real f = s * e[i], b = c * e[i];
        e[i + 1] = r = std::sqrt(f * f + g * g);  // (hypot in Real costs as much as the rest)
        if (r == 0) {
          d[i + 1] -= p;
          e[m] = 0;
          deflated = true;
          break;
        }
        s = f / r;
        c = g / r;
        g = d[i + 1] - p;
        r = (d[i] - g) * s + 2 * c * b;
        p = s * r;
        d[i + 1] = g + p;
        g = c * r - b;
      }
      if (deflated) continue;
      d[l] -= p;
      e[l] = g;
      e[m] = 0;
    }
  }
  return true;
}

// A copy of A in Real: in fixed storage up to the size of any fitted
// model's information, so a condition number asks the heap only for its
// answer. answer(d, n) reads the eigenvalues, d[0..n); nothing when the
// iteration does not settle.
template <typename Real, typename Entry, typename Answer>
auto eigenvaluesOfCopy(const std::vector<std::vector<Entry>>& A, const Answer& answer)
    -> std::optional<decltype(answer(static_cast<const Real*>(nullptr), size_t{0}))> {
  constexpr size_t kFixed = 32;
  const size_t n = A.size();
  if (n <= kFixed) {
    std::array<std::array<Real, kFixed>, kFixed> B;
    for (size_t i = 0; i < n; ++i)
      for (size_t j = 0; j < n; ++j) B[i][j] = static_cast<Real>(A[i][j]);
    std::array<Real, kFixed> d{}, e{};
    if (!eigenvalues(B, n, d.data(), e.data())) return std::nullopt;
    return answer(d.data(), n);
  }
  std::vector<std::vector<Real>> B(n);
  for (size_t i = 0; i < n; ++i) B[i].assign(A[i].begin(), A[i].end());
  std::vector<Real> d(n), e(n);
  if (!eigenvalues(B, n, d.data(), e.data())) return std::nullopt;
  return answer(d.data(), n);
}

template <typename Real>
std::vector<Real> listOf(const Real* d, size_t n) {
  return std::vector<Real>(d, d + n);
}

template <typename Real>
std::optional<EigenvalueRange<Real>> rangeOf(const Real* d, size_t n) {
  if (n == 0) return std::nullopt;
  return EigenvalueRange<Real>{*std::min_element(d, d + n), *std::max_element(d, d + n)};
}

}  // namespace

std::optional<std::vector<Extended>> SymmetricEigenvalues(const std::vector<std::vector<Extended>>& A) {
  return eigenvaluesOfCopy<Extended>(A, listOf<Extended>);
}

std::optional<std::vector<double>> SymmetricEigenvaluesInDouble(const std::vector<std::vector<double>>& A) {
  return eigenvaluesOfCopy<double>(A, listOf<double>);
}

std::optional<std::vector<double>> SymmetricEigenvaluesInDouble(const std::vector<std::vector<Extended>>& A) {
  return eigenvaluesOfCopy<double>(A, listOf<double>);
}

std::optional<EigenvalueRange<Extended>> SymmetricEigenvalueRange(const std::vector<std::vector<Extended>>& A) {
  return eigenvaluesOfCopy<Extended>(A, rangeOf<Extended>).value_or(std::nullopt);
}

std::optional<EigenvalueRange<double>> SymmetricEigenvalueRangeInDouble(const std::vector<std::vector<Extended>>& A) {
  return eigenvaluesOfCopy<double>(A, rangeOf<double>).value_or(std::nullopt);
}

}  // namespace marquelin
