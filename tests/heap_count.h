// HeapCount: the heap allocations this thread makes while one lives. The
// header replaces the program's global operator new (and the deletes that
// match it), so a test program includes it from one source file only.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace marquelin_test_heap {
inline thread_local long* tCounter = nullptr;  // the live HeapCount's tally on this thread
}  // namespace marquelin_test_heap

void* operator new(std::size_t bytes) {
  if (marquelin_test_heap::tCounter) ++*marquelin_test_heap::tCounter;
  if (void* p = std::malloc(bytes ? bytes : 1)) return p;
  throw std::bad_alloc();
}
// The blocks come from malloc above, so free is their match (GCC, seeing
// only operator new, cannot tell).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

class HeapCount {
public:
  HeapCount() { marquelin_test_heap::tCounter = &count_; }
  ~HeapCount() { marquelin_test_heap::tCounter = nullptr; }
  HeapCount(const HeapCount&) = delete;
  HeapCount& operator=(const HeapCount&) = delete;
  long count() const { return count_; }

private:
  long count_ = 0;
};
