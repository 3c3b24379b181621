/*
 * Checks number, color and boolean conversions in both directions against tables of exact results.
 * The reading functions return a value and report success through a bool reference, and several
 * tests preset that flag to the opposite of what they expect, so a call that never writes it
 * fails. The decimal separator outlives a single call, so tests whose expected text depends on it
 * hold a LocaleScope, which puts the old one back at the end of its block. Doubles are compared
 * without tolerance, so an error in the last bit counts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "link/Convert.h"

namespace {

// Restores the decimal separator a test changed.
class LocaleScope {
 public:
  // The initialiser saves the current separator before the body replaces it; saving afterwards
  // would make the destructor restore the changed one.
  explicit LocaleScope(char sep) : old_(DecimalSeparator()) { SetDecimalSeparator(sep); }
  ~LocaleScope() { SetDecimalSeparator(old_); }

 private:
  char old_;
};

// 2147483648, one past the largest int32_t, is refused rather than wrapped or clamped. A refusal
// returns 0, as does the valid text "0", so only ok tells them apart.
TEST(GetInt, AcceptsOnlyPlainDigitsInRange) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  } cases[] = {
      {"007", true, 7},         {"0", true, 0},           {"2147483647", true, 2147483647},
      {"2147483648", false, 0}, {"99999999999", false, 0}, {"", false, 0},
      {" 7", false, 0},         {"+7", false, 0},          {"-7", false, 0},
      {"7a", false, 0},         {"7 ", false, 0},
  };
  for (const auto& c : cases) {
    bool ok = !c.ok;
    EXPECT_EQ(GetInt(c.text, ok), c.value) << c.text;
    EXPECT_EQ(ok, c.ok) << c.text;
  }
}

// Both separators must read under the same setting, as no LocaleScope is used here. 1e22 is
// exactly representable as a double and 1e23 is not, so the last row depends on correct rounding.
TEST(GetDouble, ReadsBothSeparatorsSignsAndExponents) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"12,5", 12.5},  {"12.5", 12.5},       {"  12,5\t", 12.5},   {"+.5", 0.5},         {"1e3", 1000.0},
      {"-2E-2", -0.02}, {"3,25", 3.25},       {"5.", 5.0},          {"-0", -0.0},         {"007", 7.0},
      {"0.1", 0.1},    {"123456789012345678901234", 123456789012345678901234.0},
      {"1e-400", 0.0}, {"1.7976931348623157e308", 1.7976931348623157e308},
      {"0.30000000000000004", 0.30000000000000004}, {"1e22", 1e22}, {"1e23", 1e23},
  };
  for (const auto& c : cases) {
    bool ok = false;
    const double v = GetDouble(c.text, ok);
    EXPECT_TRUE(ok) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  bool ok = false;
  // -0.0 and 0.0 compare equal, so the table's "-0" row cannot show whether the sign was kept.
  EXPECT_TRUE(std::signbit(GetDouble("-0", ok)));
}

// A valid start is not enough: "1e" does not read as 1, nor "1.5f" as 1.5. A second separator is
// refused too, so digit grouping as in "1,000,000" is not understood.
TEST(GetDouble, RefusesWhatIsNotANumber) {
  for (const char* text : {"1.234,5", "3,2,5", "12 5", "", "abc", ".", "+", "-", "1e", "1e+", "e5", "0x10", "1_000",
                           "1,000,000", "inf", "nan", "--1", "1.5f", "#5"}) {
    bool ok = true;
    EXPECT_EQ(GetDouble(text, ok), 0.0) << text;
    EXPECT_FALSE(ok) << text;
  }
}

// Beyond the double range the grammar still holds: too large reads as
// infinity, too small as 0, however the digits are spread around the point.
TEST(GetDouble, NumbersBeyondTheRangeReadAsInfinityOrZero) {
  // "1" followed by one run is 1e300, still in range; two runs leave it. "0.", one run and "1e300"
  // give 1e-301 * 1e300 = 0.1, so range can be judged only after digit positions and exponent are
  // combined.
  const std::string zeros(300, '0');
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string text;
    double value;
  } cases[] = {
      {"1e400", inf},
      {"-1e400", -inf},
      {"1E999999999999999999999", inf},
      {"1" + zeros + zeros, inf},
      {zeros + "1e400", inf},
      {zeros + "1," + zeros + "e309", inf},
      {zeros + "1," + zeros + "e308", 1e308},
      {"0." + zeros + "1e700", inf},
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"0." + zeros + zeros + "1", 0.0},
      {"1" + zeros + "e-800", 0.0},
      {"1e-99999999999999999999", 0.0},
      {zeros + "1", 1.0},
      {zeros + zeros + "12,5", 12.5},
      {"0." + zeros + "1", 1e-301},
      {"0." + zeros + "1e300", 0.1},
      {"4,9e-324", 4.9e-324},
      {"0e99999", 0.0},
  };
  for (const auto& c : cases) {
    bool ok = false;
    const double v = GetDouble(c.text, ok);
    EXPECT_TRUE(ok) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
    // Needed for "-1e-400", whose sign must survive the underflow to zero.
    EXPECT_EQ(std::signbit(v), std::signbit(c.value)) << c.text;
  }
}

// At most fifteen significant digits are written, as 1/3 shows. 0.0001 stays plain while 1e-5
// switches to "1E-5", and exponents carry neither a plus sign nor leading zeros.
TEST(GetFromDouble, WritesGeneralFormWithLocaleSeparator) {
  struct Case {
    double value;
    char sep;
    const char* text;
  } cases[] = {
      {1.5, ',', "1,5"},   {2.0, ',', "2"},        {0.1, ',', "0,1"},    {0.1, '.', "0.1"},
      {-12.3, ',', "-12,3"}, {13.3, ',', "13,3"},   {1e20, ',', "1E20"},  {1e-5, ',', "1E-5"},
      {1.5e-7, ',', "1,5E-7"}, {0.0001, ',', "0,0001"}, {123456789012345.0, '.', "123456789012345"},
      {1.0 / 3.0, '.', "0.333333333333333"}, {0.0, ',', "0"},
      {-0.0, ',', "0"},  // "#1F-1e-400;" underflows to -0: shown without a sign
  };
  for (const auto& c : cases) {
    LocaleScope scope(c.sep);
    bool ok = false;
    EXPECT_EQ(GetFromDouble(c.value, ok), c.text) << c.value;
    EXPECT_TRUE(ok);
  }
  bool ok = false;
  EXPECT_EQ(GetFromDouble(std::nan(""), ok), "NaN");
  EXPECT_EQ(GetFromDouble(-INFINITY, ok), "-Inf");
}

// Surplus decimals are cut, not rounded: "5,75" with 0 decimals gives "5", losing the separator as
// well. With an exponent only the part before "E" is cut, and "1E20" is not padded even with fill
// set.
TEST(CutDecimal, CutsPadsAndKeepsExponents) {
  // "12" padded to "12,00" has no separator of its own to copy, so the expected comma needs this
  // setting.
  LocaleScope scope(',');
  struct Case {
    const char* text;
    int decimals;
    bool fill;
    const char* result;
  } cases[] = {
      {"12,345", 2, false, "12,34"}, {"12,345", 0, false, "12"},   {"12,3", 3, true, "12,300"},
      {"12,3", 3, false, "12,3"},    {"12", 2, true, "12,00"},     {"12", 2, false, "12"},
      {"5", 0, true, "5"},           {"5,75", 0, false, "5"},      {"5.75", 1, false, "5.7"},
      {"-0,5", 0, true, "-0"},       {"1,23456E20", 2, false, "1,23E20"}, {"1E20", 2, true, "1E20"},
      {"NaN", 2, true, "NaN"},       {"+Inf", 3, true, "+Inf"},   {"13,3", 3, true, "13,300"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CutDecimal(c.text, c.decimals, c.fill), c.result) << c.text << " " << c.decimals << " " << c.fill;
}

// "$" marks hexadecimal, so "FF" without it is refused. Decimal "-1" becomes the unsigned
// 0xFFFFFFFF, and ColorToHex pads to eight digits.
TEST(Colors, HexAndDecimalForms) {
  bool ok = false;
  EXPECT_EQ(GetHexColor("$000000FF", ok), 255u);
  EXPECT_TRUE(ok);
  EXPECT_EQ(GetHexColor("255", ok), 255u);
  EXPECT_TRUE(ok);
  EXPECT_EQ(GetHexColor("-1", ok), 0xFFFFFFFFu);
  EXPECT_TRUE(ok);
  EXPECT_EQ(GetHexColor("$20000000", ok), clDefault);
  EXPECT_TRUE(ok);
  for (const char* bad : {"FF", "", "$", "$1234567890", "$GG", "12a", "0x10"}) {
    EXPECT_EQ(GetHexColor(bad, ok), 0u) << bad;
    EXPECT_FALSE(ok) << bad;
  }
  EXPECT_EQ(ColorToHex(0xFFFFFF), "$00FFFFFF");
  EXPECT_EQ(ColorToHex(0x20000000), "$20000000");
  EXPECT_EQ(ColorToHex(0), "$00000000");
}

// Text after the word is ignored, so "truex" reads as true. "False" returns false as "false" does,
// but with ok cleared.
TEST(Booleans, PrefixIsCaseSensitive) {
  bool ok = false;
  EXPECT_FALSE(GetBool("false", ok));
  EXPECT_TRUE(ok);
  EXPECT_TRUE(GetBool("truex", ok));
  EXPECT_TRUE(ok);
  EXPECT_FALSE(GetBool("False", ok));
  EXPECT_FALSE(ok);
  EXPECT_FALSE(GetBool("", ok));
  EXPECT_FALSE(ok);
  EXPECT_EQ(GetFromBool(true), "true");
  EXPECT_EQ(GetFromBool(false), "false");
  EXPECT_EQ(AddZeros(3), "000");
  EXPECT_EQ(AddZeros(0), "");
  EXPECT_EQ(AddZeros(-2), "");
}

}  // namespace
