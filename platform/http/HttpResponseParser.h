#pragma once
// The head of an HTTP/1.x response (status line and headers), parsed from
// bytes as they arrive. Interim heads (1xx) before the final one are passed
// over; their bytes count toward the bounds below. Private to platform/; it
// uses neither sockets nor Qt, so a fuzzer can link it alone.

#ifndef QV2_PLATFORM_INTERNAL
#error "a private header of platform/: the program includes only platform/*.h"
#endif

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::http {

// A server may send any bytes; these bound what a head may cost us. They are
// far tighter than common clients allow and far looser than real servers need.
inline constexpr std::size_t kMaxHeadLine = 8 * 1024;   // one line, without its line end
inline constexpr std::size_t kMaxHeadSize = 64 * 1024;  // the whole head, line ends included
inline constexpr std::size_t kMaxHeaderCount = 100;

struct ResponseHead {
  int status = 0;
  // In the order received, names and values as sent (values without the
  // white space around them).
  std::vector<std::pair<std::string, std::string>> headers;
  // The announced body length; -1 when the response announces none.
  std::int64_t contentLength = -1;
};

// ASCII letters compared without regard to case; nothing else is folded.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// A status of the success class: what was asked for is in the body.
inline bool IsSuccessStatus(std::int64_t status) { return status >= 200 && status <= 299; }

class ResponseHeadParser {
 public:
  enum class State { kIncomplete, kComplete, kInvalid };

  // Takes the bytes that follow those taken before and returns how many of
  // them belong to the head. Once the head is complete the rest are body;
  // once it is complete or invalid, nothing more is taken.
  std::size_t Feed(std::string_view data);

  State state() const { return state_; }
  // The head so far; whole once the state is kComplete, and never an
  // interim one then.
  const ResponseHead& head() const { return head_; }

 private:
  // Handles one line, without its line end.
  State TakeLine(std::string_view line);
  bool TakeStatusLine(std::string_view line);
  bool TakeHeaderLine(std::string_view line);

  State state_ = State::kIncomplete;
  std::string line_;  // the part of the current line received so far
  std::size_t headSize_ = 0;
  bool sawStatusLine_ = false;
  ResponseHead head_;
};

}  // namespace platform::http
