// The summary's ten-digit number text: the direct route must give exactly
// the long double's std::to_chars text (printf's "%.10Lg") wherever it
// answers, and must decline next to a ten-digit rounding tie, in a rounding
// direction other than to nearest, and hold under a 53-bit precision control.
#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fpu_control.h>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/text_fields.h"

using namespace marquelin;

namespace {

// The independent route: libstdc++ formats the x87 value itself.
std::string LongDoubleText(long double value) {
  char text[64];
  const std::to_chars_result end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 10);
  return std::string(text, end.ptr);
}

std::string TenDigitText(long double value) {
  std::string out = "x";  // appended, never replaced
  AppendTenDigitNumber(out, value);
  return out.substr(1);
}

long double FromParts(bool negative, unsigned biasedExponent, uint64_t significand) {
  long double value = 0;
  unsigned char bytes[sizeof(long double)] = {};
  std::memcpy(bytes, &significand, 8);
  const uint16_t top = static_cast<uint16_t>((negative ? 0x8000u : 0u) | biasedExponent);
  std::memcpy(bytes + 8, &top, 2);
  std::memcpy(&value, bytes, sizeof bytes);
  return value;
}

// Decimal ten-digit ties: at the switch between fixed and exponent forms, at
// carries into a new decade, at both ends of double's normal range, beyond
// it, and down among long double's subnormals.
const char* const kTies[] = {
    "1.0000000005",      "0.99999999995",     "1.2345678905e9",    "9.9999999995e9",   "9.9999999995e-5",
    "1.0000000005e-4",   "5.0000000005e-1",   "3.1415926535",      "2.7182818285e17",  "1.2345678905e-300",
    "2.2250738595e-308", "2.2250738585e-308", "4.9406564585e-324", "1.7976931345e308", "1.7976931355e308",
    "1.0000000005e-4000", "6.0221407605e4000", "1.1897314945e4932", "3.6451995325e-4950", "7.2903990635e-4951"};

class TenDigitTieTest : public testing::TestWithParam<const char*> {};

TEST_P(TenDigitTieTest, ValuesAFewUlpsFromATieGiveTheLongDoubleText) {
  const long double tie = std::strtold(GetParam(), nullptr);
  ASSERT_TRUE(std::isfinite(tie) && tie != 0) << GetParam();
  for (const long double sign : {1.0L, -1.0L}) {
    long double below = sign * tie;
    long double above = below;
    for (int step = 0; step <= 4; ++step) {
      for (const long double value : {below, above}) {
        EXPECT_EQ(TenDigitText(value), LongDoubleText(value)) << GetParam() << " step " << step;
        std::string out;
        EXPECT_FALSE(AppendTenDigitNumberScaled(out, value)) << GetParam() << " step " << step;
        EXPECT_TRUE(out.empty());
      }
      below = std::nextafter(below, -HUGE_VALL);
      above = std::nextafter(above, HUGE_VALL);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Ties, TenDigitTieTest, testing::ValuesIn(kTies));

TEST(TenDigitNumber, RandomValuesGiveTheLongDoubleText) {
  std::mt19937_64 random(20261217);
  std::uniform_int_distribution<unsigned> routeRange(16383 - 56, 16383 + 118);  // 1.4e-17 .. 6.6e35
  std::uniform_int_distribution<unsigned> fullRange(0, 32766);
  std::uniform_int_distribution<int> tenDigits(1000000000, 2147483647);
  std::uniform_int_distribution<int> decade(-24, 42);
  std::uniform_int_distribution<int> ulps(-40, 40);
  const uint64_t integerBit = uint64_t{1} << 63;
  int inRouteRange = 0;
  int byRoute = 0;
  // Far exponents make printf's own route slow: one value in 21 takes the whole range.
  for (int i = 0; i < 2'100'000; ++i) {
    const bool negative = (random() & 1) != 0;
    long double value = 0;
    switch (i % 21 == 20 ? 1 : i % 2 == 0 ? 0 : 2) {
      case 0:  // any significand, where the direct route works
        value = FromParts(negative, routeRange(random), random() | integerBit);
        ++inRouteRange;
        break;
      case 1: {  // the whole range, subnormals included
        const unsigned exponent = fullRange(random);
        value = FromParts(negative, exponent, exponent == 0 ? random() & ~integerBit : random() | integerBit);
        break;
      }
      default: {  // near a decimal tie, up to 40 ulps away
        char tie[40];
        const int digits = tenDigits(random);
        std::snprintf(tie, sizeof tie, "%s%d.%09d5e%d", negative ? "-" : "", digits / 1000000000,
                      digits % 1000000000, decade(random));
        value = std::strtold(tie, nullptr);
        for (int k = ulps(random); k != 0; k += k < 0 ? 1 : -1) value = std::nextafter(value, k < 0 ? -HUGE_VALL : HUGE_VALL);
        break;
      }
    }
    if (!std::isfinite(value) || value == 0) continue;
    std::string fast;
    const bool answered = AppendTenDigitNumberScaled(fast, value);
    const std::string expected = LongDoubleText(value);
    if (answered) {
      ASSERT_EQ(fast, expected) << "value " << std::hexfloat << value;
      if (i % 21 != 20 && i % 2 == 0) ++byRoute;
    }
    ASSERT_EQ(TenDigitText(value), expected) << "value " << std::hexfloat << value;
  }
  // Away from ties the direct route answers: the margin declines about 2e-4 of them.
  EXPECT_GT(byRoute, inRouteRange - inRouteRange / 500);
}

// Values a few ulps from ties and random ones, in the route's range.
std::vector<long double> NearTiesAndRandomValues() {
  std::vector<long double> values;
  std::mt19937_64 random(7);
  for (const char* tie : {"1.0000000005", "2.7182818285e17", "9.9999999995e-5", "1.2345678905e9", "3.1415926535e-12"})
    for (int step = -3; step <= 3; ++step) {
      long double v = std::strtold(tie, nullptr);
      for (int k = 0; k < (step < 0 ? -step : step); ++k) v = std::nextafter(v, step < 0 ? -HUGE_VALL : HUGE_VALL);
      values.push_back(v);
      values.push_back(-v);
    }
  std::uniform_int_distribution<unsigned> routeRange(16383 - 56, 16383 + 118);
  for (int i = 0; i < 100'000; ++i)
    values.push_back(FromParts((random() & 1) != 0, routeRange(random), random() | (uint64_t{1} << 63)));
  return values;
}

// printf rounds in the current direction: the text follows it there.
TEST(TenDigitNumber, DirectedRoundingGivesTheLongDoubleText) {
  const std::vector<long double> values = NearTiesAndRandomValues();
  for (const int direction : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    ASSERT_EQ(std::fesetround(direction), 0);
    int differing = 0;
    for (const long double v : values)
      if (TenDigitText(v) != LongDoubleText(v)) ++differing;
    std::string out;
    const bool answered = AppendTenDigitNumberScaled(out, 1.5L);
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(differing, 0) << "direction " << direction;
    EXPECT_FALSE(answered);
  }
}

// A caller whose x87 precision control is 53 bits still gets the same text.
TEST(TenDigitNumber, DoublePrecisionControlGivesTheLongDoubleText) {
  const std::vector<long double> values = NearTiesAndRandomValues();
  std::vector<std::string> texts;
  for (const long double v : values) texts.push_back(LongDoubleText(v));
  fpu_control_t saved;
  _FPU_GETCW(saved);
  fpu_control_t doublePrecision = static_cast<fpu_control_t>((saved & ~_FPU_EXTENDED) | _FPU_DOUBLE);
  _FPU_SETCW(doublePrecision);
  int differing = 0;
  for (size_t i = 0; i < values.size(); ++i)
    if (TenDigitText(values[i]) != texts[i]) ++differing;
  _FPU_SETCW(saved);
  EXPECT_EQ(differing, 0);
}

}  // namespace
