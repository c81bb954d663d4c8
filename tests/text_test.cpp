// Numbers from text and text from numbers.

#include <gtest/gtest.h>

#include <locale.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/Text.h"

using platform::Str;
using platform::Val;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct ValCase {
  std::string text;
  double value;
};

// Leading space, tab, CR and LF are skipped, but not vertical tab. The longest prefix of sign,
// digits, point and exponent is read. An exponent without digits is dropped, so "1e+" reads 1. A
// text with no digit before the exponent reads 0. Out-of-range values read as infinity or 0, and
// reading stops at an embedded NUL.
const std::vector<ValCase> kValCases = {
    {"7", 7},
    {"7\n", 7},
    {"7\r\n", 7},
    {" 2.5", 2.5},
    {" \t\r\n 42", 42},
    {"-2.9", -2.9},
    {"+5", 5},
    {"40000", 40000},
    {"0012", 12},
    {"3.14159 and more", 3.14159},
    {"1,5", 1},
    {"1.5.6", 1.5},
    {".5", 0.5},
    {"5.", 5},
    {"-.25", -0.25},
    {"1e3", 1000},
    {"1E-2", 0.01},
    {"2.5e+2x", 250},
    {"1e", 1},
    {"1e+", 1},
    {"1e-", 1},
    {"7ex", 7},
    {"abc", 0},
    {"", 0},
    {"   ", 0},
    {"-", 0},
    {"+", 0},
    {".", 0},
    {"-.e5", 0},
    {"- 5", 0},
    {"\v5", 0},
    {"x5", 0},
    {"0x10", 0},
    {"1e400", kInf},
    {"-1e400", -kInf},
    {std::string(400, '9'), kInf},
    {"0.00001e309", 1e304},
    {"1e-400", 0},
    {"0." + std::string(400, '0') + "1", 0},
    {"1e99999999999999999999999", kInf},
    {"1e-99999999999999999999999", 0},
    {"4.9e-324", 4.9e-324},
    {std::string("12\0"
                 "34",
                 5),
     12},
};

TEST(Val, ReadsTheNumberAtTheStartOfAText) {
  for (const ValCase& c : kValCases) {
    SCOPED_TRACE("text: \"" + c.text + "\"");
    // Equality also holds between -0 and 0, so the sign of zero is checked separately.
    EXPECT_EQ(Val(c.text), c.value);
  }
}

TEST(Val, KeepsTheSignOfZero) {
  EXPECT_TRUE(std::signbit(Val("-0")));
  EXPECT_TRUE(std::signbit(Val("-0.0e5")));
  EXPECT_FALSE(std::signbit(Val("0")));
  // A sign with no digits after it reads a plain 0, not -0.
  EXPECT_FALSE(std::signbit(Val("-abc")));
}

// On texts made only of what Val knows, the C library's own reading in the C
// locale is the reference, down to the last bit, for overflow, underflow and
// subnormal numbers alike.
TEST(Val, AgreesWithTheCLibraryOnItsOwnAlphabet) {
  locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
  ASSERT_NE(c, nullptr);
  // A fixed seed draws the same texts on every run.
  std::mt19937_64 random(20240521);
  const std::string alphabet = "0123456789+-.eE \t\r\n";
  int mismatches = 0;
  // Stopping after ten mismatches keeps the report short.
  for (int n = 0; n < 200000 && mismatches < 10; ++n) {
    std::string text;
    // Lengths run from 0 to 11. Each character is a digit half the time; otherwise it is drawn
    // from the alphabet.
    for (std::size_t length = random() % 12; length > 0; --length) {
      text += random() % 2 ? char('0' + random() % 10) : alphabet[random() % alphabet.size()];
    }
    // One text in 20 gets an exponent from -400 to 399, past double's range both ways: a draw of 0
    // gives "e-400".
    if (random() % 20 == 0) text += "e" + std::to_string(static_cast<int>(random() % 800) - 400);
    if (random() % 100 == 0) {
      // One text in 100 gets up to 399 zeros on each side of a point before it, for long
      // mantissas.
      text = std::string(random() % 400, '0') + "." + std::string(random() % 400, '0') + text;
    }
    // The C locale makes strtod_l take '.' as the point, whatever the process's locale.
    double expected = strtod_l(text.c_str(), nullptr, c), actual = Val(text);
    // Comparing bytes tells -0 from 0, which == does not.
    if (std::memcmp(&expected, &actual, sizeof actual) != 0) {
      ADD_FAILURE() << "\"" << text << "\": " << actual << ", the C library reads " << expected;
      ++mismatches;
    }
  }
  freelocale(c);
}

TEST(Str, WritesDecimalText) {
  struct Case {
    platform::int64 value;
    const char* text;
  };
  // INT64_MIN's magnitude is one more than INT64_MAX, so it cannot be written by negating it.
  for (const Case& c : std::vector<Case>{{0, "0"},
                                         {7, "7"},
                                         {-7, "-7"},
                                         {-60006, "-60006"},
                                         {40000, "40000"},
                                         {INT64_MAX, "9223372036854775807"},
                                         {INT64_MIN, "-9223372036854775808"}}) {
    EXPECT_EQ(Str(c.value), c.text);
  }
}

TEST(Str, ValReadsBackWhatStrWrote) {
  // Each value is exact as a double, up to ±2^53, so the comparison needs no tolerance.
  for (platform::int64 v : {platform::int64{0}, platform::int64{-32768}, platform::int64{123456789},
                            platform::int64{1} << 53, -(platform::int64{1} << 53)}) {
    EXPECT_EQ(Val(Str(v)), static_cast<double>(v));
  }
}

}  // namespace
