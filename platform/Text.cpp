#include "platform/Text.h"

#include <charconv>
#include <limits>
#include <system_error>

namespace platform {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t SkipDigits(std::string_view text, std::size_t i) {
  while (i < text.size() && IsDigit(text[i])) ++i;
  return i;
}

// Whether a number too far from 1 for a double lies above it (infinity) or
// below (zero), judged from where its first significant digit stands.
bool IsLarge(std::string_view integer, std::string_view fraction, std::string_view exponent) {
  std::size_t first = integer.find_first_not_of('0');
  long long place = first != std::string_view::npos
                        ? static_cast<long long>(integer.size() - first)
                        : -static_cast<long long>(fraction.find_first_not_of('0'));
  bool negative = !exponent.empty() && exponent[0] == '-';
  if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) exponent.remove_prefix(1);
  // Beyond 18 digits the exponent alone decides, whatever the place.
  if (exponent.size() > 18) return !negative;
  long long e = 0;
  std::from_chars(exponent.data(), exponent.data() + exponent.size(), e);
  return place + (negative ? -e : e) > 0;
}

}  // namespace

double Val(std::string_view text) {
  std::size_t i = text.find_first_not_of(" \t\r\n");
  if (i == std::string_view::npos) return 0;
  bool negative = text[i] == '-';
  if (text[i] == '+' || text[i] == '-') ++i;

  std::size_t start = i;
  std::size_t integerEnd = SkipDigits(text, i);
  std::size_t end = integerEnd;
  std::size_t fractionStart = end;
  if (end < text.size() && text[end] == '.') {
    fractionStart = end + 1;
    end = SkipDigits(text, fractionStart);
  }
  if (integerEnd == start && end == fractionStart) return 0;
  std::size_t mantissaEnd = end;
  std::size_t exponentStart = end;
  if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
    std::size_t e = end + 1;
    if (e < text.size() && (text[e] == '+' || text[e] == '-')) ++e;
    if (e < text.size() && IsDigit(text[e])) {
      exponentStart = mantissaEnd + 1;
      end = SkipDigits(text, e);
    }
  }

  // from_chars reads the C locale's form whatever the process's locale is,
  // and takes no '+', so the sign is applied here.
  std::string_view number = text.substr(start, end - start);
  double value = 0;
  if (std::from_chars(number.data(), number.data() + number.size(), value).ec ==
      std::errc::result_out_of_range) {
    bool large = IsLarge(text.substr(start, integerEnd - start),
                         text.substr(fractionStart, mantissaEnd - fractionStart),
                         text.substr(exponentStart, end - exponentStart));
    value = large ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return negative ? -value : value;
}

std::string Str(int64 value) {
  char buffer[24];
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

}  // namespace platform
