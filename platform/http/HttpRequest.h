#pragma once
// What the HTTP client sends: the URLs it accepts and the request's bytes.
// Private to platform/; no Qt.

#ifndef QV2_PLATFORM_INTERNAL
#error "a private header of platform/: the program includes only platform/*.h"
#endif

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::http {

struct Url {
  std::string host;
  std::uint16_t port = 80;
  bool namesPort = false;  // the URL said ":port"
  std::string path;        // starts with "/"; the query included, the fragment not
};

// Only "http://host[:port][/path]": a host name or IPv4 address, a port from
// 1 to 65535, a path of visible ASCII. Anything else (another scheme, user
// information, a blank or a control character anywhere) gives nothing.
std::optional<Url> ParseUrl(std::string_view text);

// The Host header's value: the host, and the port when the URL names one.
std::string HostHeader(const Url& url);

// The whole request: an HTTP/1.0 GET with Accept, Accept-Language and Host.
std::string RequestBytes(const Url& url);

}  // namespace platform::http
