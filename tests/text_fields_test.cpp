// The summary's ten-digit number text: the double route must give exactly
// the long double's std::to_chars text (printf's "%.10Lg") wherever it
// answers, and must decline next to a ten-digit rounding tie.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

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
        EXPECT_FALSE(AppendTenDigitNumberAsDouble(out, value)) << GetParam() << " step " << step;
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
  std::uniform_int_distribution<unsigned> doubleRange(16383 - 1022, 16383 + 1023);
  std::uniform_int_distribution<unsigned> fullRange(0, 32766);
  std::uniform_int_distribution<int> tenDigits(1000000000, 2147483647);
  std::uniform_int_distribution<int> decade(-330, 330);
  std::uniform_int_distribution<int> ulps(-40, 40);
  const uint64_t integerBit = uint64_t{1} << 63;
  int inDoubleRange = 0;
  int byDouble = 0;
  // Far exponents make printf's own route slow: one value in 21 takes the whole range.
  for (int i = 0; i < 2'100'000; ++i) {
    const bool negative = (random() & 1) != 0;
    long double value = 0;
    switch (i % 21 == 20 ? 1 : i % 2 == 0 ? 0 : 2) {
      case 0:  // any significand, in double's exponent range
        value = FromParts(negative, doubleRange(random), random() | integerBit);
        ++inDoubleRange;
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
    const bool answered = AppendTenDigitNumberAsDouble(fast, value);
    const std::string expected = LongDoubleText(value);
    if (answered) {
      ASSERT_EQ(fast, expected) << "value " << std::hexfloat << value;
      if (i % 21 != 20 && i % 2 == 0) ++byDouble;
    }
    ASSERT_EQ(TenDigitText(value), expected) << "value " << std::hexfloat << value;
  }
  // Away from ties the double route answers: the margin declines about 2e-5 of them.
  EXPECT_GT(byDouble, inDoubleRange - inDoubleRange / 1000);
}

}  // namespace
