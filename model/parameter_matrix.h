// ParameterMatrix: a square matrix over a model's parameters (a covariance,
// a correlation, an inverse information) held flat, k x k entries in one
// block, indexed A[i][j] as nested rows would be. Resizing to a size the
// block already holds, and clearing, leave the heap alone; copies take one
// block. Indices are not checked.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <vector>

#include "common/extended.h"

namespace marquelin {

class ParameterMatrix {
public:
  ParameterMatrix() = default;
  // k x k zeros.
  explicit ParameterMatrix(size_t k) { resize(k); }
  // Row by row; every row as long as there are rows.
  ParameterMatrix(std::initializer_list<std::initializer_list<Extended>> rows) {
    resize(rows.size());
    size_t i = 0;
    for (const std::initializer_list<Extended>& row : rows) {
      size_t j = 0;
      for (Extended v : row) (*this)[i][j++] = v;
      ++i;
    }
  }

  size_t size() const { return k_; }  // rows (and columns)
  bool empty() const { return k_ == 0; }
  void clear() { resize(0); }
  // k x k zeros, in the block already held where it is large enough.
  void resize(size_t k) {
    k_ = k;
    entries_.assign(k * k, 0);
  }

  Extended* operator[](size_t i) { return entries_.data() + i * k_; }
  const Extended* operator[](size_t i) const { return entries_.data() + i * k_; }

private:
  size_t k_ = 0;                   // rows and columns
  std::vector<Extended> entries_;  // row by row
};

}  // namespace marquelin
