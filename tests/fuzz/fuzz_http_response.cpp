// The response head parser on any bytes: it must never crash or grow without
// bound, and cutting the bytes anywhere must not change what it reads.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "http/HttpResponseParser.h"

using platform::http::ResponseHeadParser;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte says where the second feed starts; the rest is the response.
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t cut = bytes.empty() ? 0 : data[0] % (bytes.size() + 1);

  ResponseHeadParser whole;
  const std::size_t takenWhole = whole.Feed(bytes);

  ResponseHeadParser split;
  std::size_t takenSplit = split.Feed(bytes.substr(0, cut));
  takenSplit += split.Feed(bytes.substr(cut));

  using State = ResponseHeadParser::State;
  if (whole.state() != split.state()) std::abort();
  if (takenWhole > bytes.size()) std::abort();
  if (whole.state() == State::kComplete) {
    const auto& a = whole.head();
    const auto& b = split.head();
    if (takenWhole != takenSplit) std::abort();
    if (a.status != b.status || a.headers != b.headers || a.contentLength != b.contentLength) {
      std::abort();
    }
    // Interim (1xx) heads are passed over, never returned.
    if (a.status < 200 || a.status > 999 || a.contentLength < -1) std::abort();
    if (a.headers.size() > platform::http::kMaxHeaderCount) std::abort();
    if (takenWhole > platform::http::kMaxHeadSize) std::abort();
  }
  return 0;
}
