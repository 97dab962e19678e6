#include <gtest/gtest.h>
#include "optimizer/UOptNoDiff.h"
TEST(Placeholder, Builds) {}
