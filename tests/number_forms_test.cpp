/*
 * Checks the text forms that report numbers against fixed expected strings. GeneralForm writes a
 * chosen count of significant digits. CriterionForm writes three decimals right-aligned in at
 * least seven characters. ProportionForm writes six decimals, and PadRight pads text with blanks.
 * Most cases run through value-parameterized suites that share one value-and-text case type. The
 * cases cover signed zero, exact binary ties rounded away from zero, carries that change the width
 * or exponent, and the switch between fixed and exponent notation.
 */
#include "formats/number_forms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>
#include <string>

namespace marquelin {
namespace {

// One expected conversion: the value given to the form function and the exact string it must
// return, blanks included.
struct FormCase {
  Extended value;
  std::string text;
};

// gtest calls this to show a failing parameter. Printing 21 significant digits shows the stored
// binary value rather than the decimal literal, which matters for cases such as 1.00005L that sit
// next to a rounding tie.
void PrintTo(const FormCase& c, std::ostream* os) { *os << std::setprecision(21) << c.value << " -> \"" << c.text << "\""; }

class GeneralFormTest : public ::testing::TestWithParam<FormCase> {};
// Five digits by default, and the fixed-or-exponent choice is made after rounding. 99999.5 rounds
// to 100000 and becomes 1E5, while 99999.4 stays 99999. 0.0000999996 rounds up to 0.0001 and stays
// fixed, while 0.00001 becomes 1E-5. Trailing zeros are dropped.
TEST_P(GeneralFormTest, WritesFiveSignificantDigits) { EXPECT_EQ(GeneralForm(GetParam().value), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    Values, GeneralFormTest,
    ::testing::Values(FormCase{1.0L, "1"}, FormCase{2.5L, "2.5"}, FormCase{-2.5L, "-2.5"}, FormCase{0.0L, "0"},
                      FormCase{-0.0L, "0"}, FormCase{1e-6L, "1E-6"}, FormCase{1e6L, "1E6"},
                      FormCase{-1e6L, "-1E6"}, FormCase{99999.5L, "1E5"}, FormCase{99999.4L, "99999"},
                      FormCase{12345.0L, "12345"}, FormCase{100000.0L, "1E5"}, FormCase{123456.0L, "1.2346E5"},
                      FormCase{-12345678.0L, "-1.2346E7"}, FormCase{0.0001L, "0.0001"},
                      FormCase{0.00001L, "1E-5"}, FormCase{0.000099999L, "9.9999E-5"},
                      FormCase{0.0000999996L, "0.0001"}, FormCase{0.5L, "0.5"}, FormCase{1.0L / 3, "0.33333"},
                      FormCase{-2.0L / 3, "-0.66667"}, FormCase{123.456789L, "123.46"},
                      FormCase{1234.5L, "1234.5"}, FormCase{100.0L, "100"}, FormCase{1e300L, "1E300"},
                      FormCase{1.5e-300L, "1.5E-300"},
                      // Exactly representable ties round away from zero (12345.5 = 24691/2).
                      FormCase{12345.5L, "12346"}, FormCase{-12345.5L, "-12346"},
                      // Decided on the binary value: the one nearest 1.00005 lies just above the tie,
                      // the one nearest 1.00015 just below it.
                      FormCase{1.00005L, "1.0001"}, FormCase{1.00015L, "1.0001"}));

// The switch to exponent form stays at 1E5 whatever the digit count. With nine digits, 123456 is
// 1.23456E5 while 12345.678 stays fixed. To two digits, 0.125 is an exact tie and becomes 0.13.
TEST(GeneralForm, TakesOtherSignificantDigitCounts) {
  EXPECT_EQ(GeneralForm(0.125L, 2), "0.13");  // exact tie, away from zero
  EXPECT_EQ(GeneralForm(-0.125L, 2), "-0.13");
  EXPECT_EQ(GeneralForm(0.375L, 1), "0.4");
  EXPECT_EQ(GeneralForm(1e9L, 9), "1E9");
  EXPECT_EQ(GeneralForm(123456789.0L, 9), "1.23456789E8");
  EXPECT_EQ(GeneralForm(123456.0L, 9), "1.23456E5");
  EXPECT_EQ(GeneralForm(12345.678L, 9), "12345.678");
  EXPECT_EQ(GeneralForm(1234567.0L, 9), "1.234567E6");
}

// Infinities and NaN come out as upper-case words, and negative infinity keeps its sign.
TEST(GeneralForm, WritesNonFiniteValuesAsWords) {
  EXPECT_EQ(GeneralForm(std::numeric_limits<Extended>::infinity()), "INF");
  EXPECT_EQ(GeneralForm(-std::numeric_limits<Extended>::infinity()), "-INF");
  EXPECT_EQ(GeneralForm(std::numeric_limits<Extended>::quiet_NaN()), "NAN");
}

class CriterionFormTest : public ::testing::TestWithParam<FormCase> {};
TEST_P(CriterionFormTest, WritesThreeDecimalsInSevenCharacters) {
  EXPECT_EQ(CriterionForm(GetParam().value), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Values, CriterionFormTest,
    ::testing::Values(FormCase{0.5L, "  0.500"}, FormCase{-0.5L, " -0.500"}, FormCase{12.3456L, " 12.346"},
                      FormCase{-12.3456L, "-12.346"}, FormCase{-123.4567L, "-123.457"},
                      FormCase{1234.5L, "1234.500"}, FormCase{9.99951L, " 10.000"}, FormCase{9.99949L, "  9.999"},
                      FormCase{-9.9996L, "-10.000"}, FormCase{-0.0001L, " -0.000"}, FormCase{0.0001L, "  0.000"},
                      FormCase{0.0L, "  0.000"}, FormCase{-0.0L, "  0.000"}, FormCase{1e-4000L, "  0.000"},
                      // 0.0625 and 2.0625 are exact ties: away from zero.
                      FormCase{0.0625L, "  0.063"}, FormCase{-0.0625L, " -0.063"}, FormCase{2.0625L, "  2.063"},
                      FormCase{123456789.0L, "123456789.000"}));

class ProportionFormTest : public ::testing::TestWithParam<FormCase> {};
// Six decimals, but from 1000 up only nine significant digits are kept and zeros fill the
// remaining places, so 123456789.4 gives 123456789.000000. Magnitudes that round to 1E9 or more
// switch to GeneralForm with nine digits.
TEST_P(ProportionFormTest, WritesSixDecimals) { EXPECT_EQ(ProportionForm(GetParam().value), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    Values, ProportionFormTest,
    ::testing::Values(FormCase{1.0L, "1.000000"}, FormCase{0.5L, "0.500000"}, FormCase{1.0L / 3, "0.333333"},
                      FormCase{2.0L / 3, "0.666667"}, FormCase{0.0L, "0.000000"}, FormCase{-0.0L, "0.000000"},
                      FormCase{-1e-7L, "-0.000000"}, FormCase{-2.5L, "-2.500000"},
                      FormCase{7.0L / 40, "0.175000"}, FormCase{1e-9L, "0.000000"},
                      // 2^-7 = 0.0078125 is an exact tie at the sixth decimal: away from zero.
                      FormCase{0.0078125L, "0.007813"}, FormCase{-0.0078125L, "-0.007813"},
                      // From 1000 on, nine significant digits leave fewer than six decimals.
                      FormCase{1234.56789012L, "1234.567890"}, FormCase{-1234.56789012L, "-1234.567890"},
                      FormCase{999.9999996L, "1000.000000"}, FormCase{123456789.4L, "123456789.000000"},
                      // Rounded once, at the coarser place: 1234.5678949996 does not become a tie.
                      FormCase{1234.5678949996L, "1234.567890"},
                      // Magnitudes that round to 1e9 or more take the general form with 9 digits.
                      FormCase{1e9L, "1E9"}, FormCase{999999999.6L, "1E9"}, FormCase{-1e9L, "-1E9"},
                      FormCase{1234567891.0L, "1.23456789E9"}));

// Blanks are added on the right up to the width. Longer text, or a width of zero, comes back
// unchanged.
TEST(PadRight, FillsWithBlanksButNeverCuts) {
  EXPECT_EQ(PadRight("12", 5), "12   ");
  EXPECT_EQ(PadRight("7", 5), "7    ");
  EXPECT_EQ(PadRight("12345", 5), "12345");
  EXPECT_EQ(PadRight("123456", 5), "123456");
  EXPECT_EQ(PadRight("", 5), "     ");
  EXPECT_EQ(PadRight("-1", 0), "-1");
}

}  // namespace
}  // namespace marquelin
