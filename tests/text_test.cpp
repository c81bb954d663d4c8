// Numbers from text and text from numbers.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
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
    EXPECT_EQ(Val(c.text), c.value);
  }
}

TEST(Val, KeepsTheSignOfZero) {
  EXPECT_TRUE(std::signbit(Val("-0")));
  EXPECT_TRUE(std::signbit(Val("-0.0e5")));
  EXPECT_FALSE(std::signbit(Val("0")));
  EXPECT_FALSE(std::signbit(Val("-abc")));
}

TEST(Str, WritesDecimalText) {
  struct Case {
    platform::int64 value;
    const char* text;
  };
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
  for (platform::int64 v : {platform::int64{0}, platform::int64{-32768}, platform::int64{123456789},
                            platform::int64{1} << 53, -(platform::int64{1} << 53)}) {
    EXPECT_EQ(Val(Str(v)), static_cast<double>(v));
  }
}

}  // namespace
