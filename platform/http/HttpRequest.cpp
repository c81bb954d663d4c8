#include "http/HttpRequest.h"

#include <algorithm>

#include "http/HttpResponseParser.h"

namespace platform::http {

namespace {

bool IsHostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

// Visible ASCII only: a blank or a line end would let the URL write its own
// request line or headers.
bool IsPathChar(char c) { return c > ' ' && c < 0x7f; }

std::optional<std::uint16_t> ParsePort(std::string_view s) {
  // At most five digits, so n cannot overflow; "99999" passes the loop and then fails the range
  // check.
  if (s.empty() || s.size() > 5) return std::nullopt;
  unsigned n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (n == 0 || n > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(n);
}

}  // namespace

std::optional<Url> ParseUrl(std::string_view text) {
  constexpr std::string_view kScheme = "http://";
  if (text.size() < kScheme.size() ||
      !EqualsIgnoringCase(text.substr(0, kScheme.size()), kScheme)) {
    return std::nullopt;
  }
  text.remove_prefix(kScheme.size());
  // The authority ends at the first '/', '?' or '#': "a.b?q=1" gives host "a.b" and path "?q=1".
  const std::size_t authorityEnd = std::min(text.find_first_of("/?#"), text.size());
  std::string_view host = text.substr(0, authorityEnd);
  std::string_view path = text.substr(authorityEnd);
  // The fragment is dropped and never sent.
  path = path.substr(0, path.find('#'));

  Url url;
  // Splits at the first colon. A bracketed IPv6 host fails the host check below.
  if (const std::size_t colon = host.find(':'); colon != std::string_view::npos) {
    const std::optional<std::uint16_t> port = ParsePort(host.substr(colon + 1));
    if (!port) return std::nullopt;
    url.port = *port;
    url.namesPort = true;
    host = host.substr(0, colon);
  }
  if (host.empty() || host.size() > 253) return std::nullopt;
  for (char c : host) {
    if (!IsHostChar(c)) return std::nullopt;
  }
  for (char c : path) {
    if (!IsPathChar(c)) return std::nullopt;
  }
  url.host = host;
  // A path without a leading slash gets one: "?q=1" becomes "/?q=1", and an empty path becomes
  // "/".
  url.path = path.empty() || path.front() != '/' ? "/" + std::string(path) : std::string(path);
  return url;
}

std::string HostHeader(const Url& url) {
  return url.namesPort ? url.host + ":" + std::to_string(url.port) : url.host;
}

std::string RequestBytes(const Url& url) {
  // An HTTP/1.0 request asks for no persistent connection, so the server is expected to close
  // after the response.
  return "GET " + url.path +
         " HTTP/1.0\r\nAccept: */*\r\nAccept-Language: en\r\nHost: " + HostHeader(url) + "\r\n\r\n";
}

}  // namespace platform::http
