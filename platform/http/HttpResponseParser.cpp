#include "http/HttpResponseParser.h"

#include <limits>
#include <optional>

namespace platform::http {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The characters of a header name (a "token").
bool IsTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c)) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

std::string_view TrimBlanks(std::string_view s) {
  const std::size_t first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// Only plain decimal digits: a sign, a blank inside, a list or anything past
// 63 bits would let two readers of the same head disagree on the body's end.
std::optional<std::int64_t> ParseLength(std::string_view s) {
  if (s.empty()) return std::nullopt;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t n = 0;
  for (char c : s) {
    if (!IsDigit(c)) return std::nullopt;
    const int d = c - '0';
    if (n > (kMax - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

}  // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

std::size_t ResponseHeadParser::Feed(std::string_view data) {
  std::size_t taken = 0;
  while (state_ == State::kIncomplete && taken < data.size()) {
    const std::string_view rest = data.substr(taken);
    const std::size_t lf = rest.find('\n');
    const std::size_t piece = lf == std::string_view::npos ? rest.size() : lf + 1;
    taken += piece;
    headSize_ += piece;
    if (headSize_ > kMaxHeadSize) {
      state_ = State::kInvalid;
      break;
    }
    line_.append(rest.substr(0, lf == std::string_view::npos ? piece : lf));
    // Until its LF arrives a line may still end in a CR: one byte of grace.
    if (line_.size() > kMaxHeadLine + 1) {
      state_ = State::kInvalid;
      break;
    }
    if (lf == std::string_view::npos) break;
    std::string_view line = line_;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    state_ = line.size() > kMaxHeadLine ? State::kInvalid : TakeLine(line);
    line_.clear();
  }
  return taken;
}

ResponseHeadParser::State ResponseHeadParser::TakeLine(std::string_view line) {
  // A bare CR or a NUL: readers would split or cut this line differently.
  if (line.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos) {
    return State::kInvalid;
  }
  if (!sawStatusLine_) {
    sawStatusLine_ = true;
    return TakeStatusLine(line) ? State::kIncomplete : State::kInvalid;
  }
  if (!line.empty()) return TakeHeaderLine(line) ? State::kIncomplete : State::kInvalid;
  if (head_.status >= 200) return State::kComplete;
  // An interim answer: the final head follows it.
  sawStatusLine_ = false;
  head_ = ResponseHead{};
  return State::kIncomplete;
}

// "HTTP/1.x" SP three digits, then the end or SP and a reason of any text.
bool ResponseHeadParser::TakeStatusLine(std::string_view line) {
  if (line.size() < 12 || line.substr(0, 7) != "HTTP/1." || !IsDigit(line[7]) || line[8] != ' ') {
    return false;
  }
  if (line[9] < '1' || line[9] > '9' || !IsDigit(line[10]) || !IsDigit(line[11])) return false;
  if (line.size() > 12 && line[12] != ' ') return false;
  head_.status = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
  return true;
}

// A name of token characters, a colon, a value. A line folded onto the one
// before starts with a blank and is refused like any other nameless line.
bool ResponseHeadParser::TakeHeaderLine(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == 0 || colon == std::string_view::npos) return false;
  const std::string_view name = line.substr(0, colon);
  for (char c : name) {
    if (!IsTokenChar(c)) return false;
  }
  if (head_.headers.size() == kMaxHeaderCount) return false;
  // A transfer coding frames the body in a way an HTTP/1.0 reader cannot
  // see: its length would be wrong, so the answer is no HTTP/1.0 answer.
  if (EqualsIgnoringCase(name, "Transfer-Encoding")) return false;
  const std::string_view value = TrimBlanks(line.substr(colon + 1));
  if (EqualsIgnoringCase(name, "Content-Length")) {
    const std::optional<std::int64_t> length = ParseLength(value);
    if (!length) return false;
    if (head_.contentLength >= 0 && head_.contentLength != *length) return false;
    head_.contentLength = *length;
  }
  head_.headers.emplace_back(name, value);
  return true;
}

}  // namespace platform::http
