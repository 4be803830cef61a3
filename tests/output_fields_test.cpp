/*
 * Pins down, character by character, how numbers become fixed-width text fields. A table holds a
 * form, a value, the layout numbers and the expected text; one function turns an entry into a
 * field on an empty string and one test walks the table. Separate tests hold the two switch
 * constants to exact doubles, check the free-format lines, and show that fields join the end of a
 * line already begun.
 */
#include "core/output_fields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velix {
namespace {

enum class Form { fixed, exponent, small_value, probability, integer };

// The value is a double for the integer form too. The small-value and probability forms take
// neither width nor digits, so the 10 and 15 in their entries only tell the reader how long the
// expected text is; the integer form ignores digits.
struct FieldCase {
  Form form;
  double value;
  int width, digits;
  const char* expected;
};

std::string format(const FieldCase& c) {
  std::string out;
  switch (c.form) {
    case Form::fixed: put_fixed(out, c.value, c.width, c.digits); break;
    case Form::exponent: put_exponent(out, c.value, c.width, c.digits); break;
    case Form::small_value: put_small_value(out, c.value); break;
    case Form::probability: put_probability(out, c.value); break;
    case Form::integer: put_integer(out, static_cast<long long>(c.value), c.width); break;
  }
  return out;
}

// Values that are not finite have no digits to show: their expected fields are asterisks over the
// full width.
const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// Width is judged after rounding. 999999999.999994 rounds to 999999999.99999, exactly 15
// characters, while 999999999.999996 would become 1000000000.00000, 16 characters, hence the
// asterisks. Rounding can also carry into the exponent: 0.99999 to two digits is 1.00, written
// 0.10E+01.
const FieldCase cases[] = {
    // fixed point, with a 0 before the point below 1
    {Form::fixed, 0.5, 15, 5, "        0.50000"},
    {Form::fixed, -1.25, 15, 5, "       -1.25000"},
    {Form::fixed, -0.5, 15, 5, "       -0.50000"},
    {Form::fixed, 1.5, 15, 5, "        1.50000"},
    {Form::fixed, 0.125, 10, 2, "      0.12"},  // ties to even from the binary value
    {Form::fixed, 0.375, 10, 2, "      0.38"},
    {Form::fixed, 2.675, 10, 2, "      2.67"},  // 2.675 is 2.67499999... in binary
    {Form::fixed, std::pow(2.0, 40), 15, 5, "***************"},
    {Form::fixed, 999999999.999994, 15, 5, "999999999.99999"},
    {Form::fixed, 999999999.999996, 15, 5, "***************"},
    {Form::fixed, nan, 15, 5, "***************"},
    {Form::fixed, inf, 10, 3, "**********"},
    {Form::fixed, -inf, 10, 3, "**********"},
    // exponent form 0.ddE+xx, three-digit exponents drop the E
    {Form::exponent, 1.2e-7, 10, 2, "  0.12E-06"},
    {Form::exponent, 1.234567e-11, 15, 6, "   0.123457E-10"},
    {Form::exponent, 1.5e-12, 15, 6, "   0.150000E-11"},
    {Form::exponent, 0.99999, 10, 2, "  0.10E+01"},
    {Form::exponent, 1.5e-120, 15, 6, "   0.150000-119"},
    {Form::exponent, 1.5e-120, 10, 2, "  0.15-119"},
    {Form::exponent, 4.9e-324, 15, 6, "   0.494066-323"},
    {Form::exponent, -1.2e-7, 10, 2, " -0.12E-06"},
    {Form::exponent, 0.0, 10, 2, "  0.00E+00"},
    {Form::exponent, nan, 10, 2, "**********"},
    // variances and bounds: exponent below single-precision 1e-6
    {Form::small_value, 5.0e-7, 10, 0, "  0.50E-06"},
    {Form::small_value, 1.0e-6, 10, 0, "  0.000001"},
    {Form::small_value, SWITCH_1E_6, 10, 0, "  0.000001"},
    {Form::small_value, std::nextafter(SWITCH_1E_6, 0.0), 10, 0, "  0.10E-05"},
    {Form::small_value, 0.05, 10, 0, "  0.050000"},
    {Form::small_value, 1e-8, 10, 0, "  0.10E-07"},
    {Form::small_value, 1.133683, 10, 0, "  1.133683"},
    // probabilities: exponent only strictly between 0 and single-precision 1e-10
    {Form::probability, 3.0e-12, 15, 0, "   0.300000E-11"},
    {Form::probability, 0.0, 15, 0, "   0.0000000000"},
    {Form::probability, 0.5, 15, 0, "   0.5000000000"},
    {Form::probability, std::pow(2.0, -53), 15, 0, "   0.111022E-15"},
    {Form::probability, SWITCH_1E_10, 15, 0, "   0.0000000001"},
    {Form::probability, std::nextafter(SWITCH_1E_10, 0.0), 15, 0, "   0.100000E-09"},
    {Form::probability, nan, 15, 0, "***************"},
    // integers
    {Form::integer, 1, 15, 0, "              1"},
    {Form::integer, -42, 5, 0, "  -42"},
    {Form::integer, 123456, 5, 0, "*****"},
    {Form::integer, 12345, 5, 0, "12345"},
};

TEST(OutputFields, TableOfCases) {
  for (const FieldCase& c : cases) {
    EXPECT_EQ(format(c), c.expected) << "value " << c.value << " width " << c.width << " digits " << c.digits;
  }
}

// The nearest floats fall on opposite sides of the decimals: the first lies just below 1e-6, so
// the double 1e-6 is above its switch, while the second lies just above 1e-10. Exact comparison
// keeps that difference.
TEST(OutputFields, SwitchPointsAreSinglePrecisionValues) {
  EXPECT_EQ(SWITCH_1E_6, 9.999999974752427e-07);
  EXPECT_EQ(SWITCH_1E_10, 1.000000013351432e-10);
}

// The length 33 is one leading blank, the 20 characters of the label with its trailing blank, and
// the number right-aligned in 12.
TEST(OutputFields, FreeFormatLines) {
  EXPECT_EQ(free_line("Burn-in iterations: ", 1000), " Burn-in iterations:         1000");
  EXPECT_EQ(free_line("Burn-in iterations: ", 1000).size(), 33u);
  EXPECT_EQ(free_line("Parameter file:"), " Parameter file:");
  EXPECT_EQ(free_line(" "), std::string(BLANK_LINE));
}

TEST(OutputFields, FieldsAppendToTheLine) {
  std::string line = "x";
  put_integer(line, 7, 3);
  put_fixed(line, 0.25, 6, 2);
  EXPECT_EQ(line, "x  7  0.25");
}

}  // namespace
}  // namespace velix
