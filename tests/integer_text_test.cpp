/*
 * Runs one table of cases through both entry points, TryParseIntegerText, which returns false on
 * refusal, and IntegerTextToInt, which throws ConversionError. Each case gives a text and either
 * its expected 32-bit value or none, and the two functions must agree with the case and with each
 * other.
 */
#include "formats/integer_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace marquelin {
namespace {

struct IntegerTextCase {
  std::string text;
  std::optional<int32_t> value;  // nullopt: not integer text
};

// Makes gtest show a failing case as its quoted text rather than as raw bytes.
void PrintTo(const IntegerTextCase& c, std::ostream* os) { *os << "\"" << c.text << "\""; }

class IntegerTextTest : public ::testing::TestWithParam<IntegerTextCase> {};

TEST_P(IntegerTextTest, ParsesOrRefusesAsTheRulesSay) {
  const IntegerTextCase& c = GetParam();
  // No refused case could yield this value, so a refusal that still writes the output is caught.
  int32_t value = 12345;
  const bool ok = TryParseIntegerText(c.text, value);
  ASSERT_EQ(ok, c.value.has_value());
  if (ok) {
    EXPECT_EQ(value, *c.value);
    EXPECT_EQ(IntegerTextToInt(c.text), *c.value);
  } else {
    EXPECT_EQ(value, 12345) << "a refused text must leave the value alone";
    EXPECT_THROW(IntegerTextToInt(c.text), ConversionError);
  }
}

// One optional sign and any number of leading zeros are accepted, and values outside the signed
// 32-bit range are refused, so "-2147483648" passes while "2147483648" fails.
INSTANTIATE_TEST_SUITE_P(
    Decimal, IntegerTextTest,
    ::testing::Values(IntegerTextCase{"0", 0}, IntegerTextCase{"6", 6}, IntegerTextCase{"-3", -3},
                      IntegerTextCase{"+7", 7}, IntegerTextCase{"007", 7}, IntegerTextCase{"-0", 0},
                      IntegerTextCase{"2147483647", 2147483647}, IntegerTextCase{"-2147483648", INT32_MIN},
                      IntegerTextCase{"000000000002147483647", 2147483647}, IntegerTextCase{"2147483648", {}},
                      IntegerTextCase{"-2147483649", {}}, IntegerTextCase{"99999999999999999999", {}},
                      IntegerTextCase{"+-1", {}}, IntegerTextCase{"--1", {}}, IntegerTextCase{"1.0", {}},
                      IntegerTextCase{"1e3", {}}, IntegerTextCase{"12a", {}}, IntegerTextCase{"１２", {}}));

// Only spaces may come before the number. Tabs, trailing blanks, blanks after the sign and a
// trailing NUL byte are all refused.
INSTANTIATE_TEST_SUITE_P(
    BlanksAndEmpty, IntegerTextTest,
    ::testing::Values(IntegerTextCase{"  6", 6}, IntegerTextCase{" -6", -6}, IntegerTextCase{"6 ", {}},
                      IntegerTextCase{"\t6", {}}, IntegerTextCase{"- 6", {}}, IntegerTextCase{"", {}},
                      IntegerTextCase{"   ", {}}, IntegerTextCase{"+", {}}, IntegerTextCase{"-", {}},
                      IntegerTextCase{std::string("6\0", 2), {}}));

// Hex digits form a 32-bit pattern, so "$FFFFFFFF" gives -1. A minus sign then negates with
// wraparound, so "-$FFFFFFFF" gives 1 and "-$80000000" stays INT32_MIN.
INSTANTIATE_TEST_SUITE_P(
    Hexadecimal, IntegerTextTest,
    ::testing::Values(IntegerTextCase{"$A", 10}, IntegerTextCase{"xA", 10}, IntegerTextCase{"XA", 10},
                      IntegerTextCase{"0x0a", 10}, IntegerTextCase{"0XfF", 255}, IntegerTextCase{"$1F", 31},
                      IntegerTextCase{"$FFFFFFFF", -1}, IntegerTextCase{"$7FFFFFFF", 2147483647},
                      IntegerTextCase{"$80000000", INT32_MIN}, IntegerTextCase{"-$80000000", INT32_MIN},
                      IntegerTextCase{"-$1", -1}, IntegerTextCase{"-$FFFFFFFF", 1}, IntegerTextCase{"+$10", 16},
                      IntegerTextCase{"  $10", 16}, IntegerTextCase{"$0000000FF", 255},
                      IntegerTextCase{"$00000000000", 0}, IntegerTextCase{"$100000000", {}},
                      IntegerTextCase{"$", {}}, IntegerTextCase{"x", {}}, IntegerTextCase{"0x", {}},
                      IntegerTextCase{"-0X", {}}, IntegerTextCase{"$G", {}}, IntegerTextCase{"$ 1", {}},
                      IntegerTextCase{"$$1", {}}, IntegerTextCase{"0$1", {}}, IntegerTextCase{"00x1", {}},
                      IntegerTextCase{"$-1", {}}, IntegerTextCase{"h1", {}}));

// The message quotes the text unchanged, blanks included, and empty text gives two adjacent
// quotes.
TEST(IntegerTextConversion, ErrorQuotesTheTextAsGiven) {
  try {
    IntegerTextToInt(" 6 ");
    FAIL() << "no error";
  } catch (const ConversionError& e) {
    EXPECT_STREQ(e.what(), "' 6 ' は整数ではありません");
  }
  try {
    IntegerTextToInt("");
    FAIL() << "no error";
  } catch (const ConversionError& e) {
    EXPECT_STREQ(e.what(), "'' は整数ではありません");
  }
}

}  // namespace
}  // namespace marquelin
