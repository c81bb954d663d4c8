#pragma once
// Where a test program stands in for what a test cannot bring about for
// real: the system's answer to a right, a failing construction, a host name
// served on loopback, a socket's patience, the helper folder, the programs
// started. Every point
// is empty until a test program's support library fills it; the shipped
// launcher never does, so there each one is a branch not taken. Private to
// platform/ and that library.

#ifndef QV2_PLATFORM_INTERNAL
#error "a private header of platform/: the program includes only platform/*.h"
#endif

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform::seam {

struct Endpoint {
  std::string host;
  std::uint16_t port;
};

struct Points {
  // Authorization: each NewAuthorization; gives whether a reference is made.
  std::function<bool()> newAuthorization;
  // Each Authorize, with its flags, before any right is asked for.
  std::function<void(std::int64_t flags)> authorize;
  // Each right asked for; a status given is the answer in place of the
  // system's.
  std::function<std::optional<std::int64_t>(const std::string& right)> right;
  // Each right the system's layer puts to polkit.
  std::function<void()> polkitQuery;

  // Each MenuItem construction; true: it raises.
  std::function<bool()> menuItemFails;

  // Where a request goes instead of the URL's host and port, keyed by the
  // Host header's value; nothing: where the URL says.
  std::function<std::optional<Endpoint>(std::string_view hostHeader)> endpoint;
  // A request's idle limit from the socket's (milliseconds, 0: none).
  std::function<std::int64_t(std::int64_t idleLimit)> idleLimit;

  // Each program Launch starts, or entry it hands to the desktop's handler,
  // just before it does.
  std::function<void(const std::string& entry)> launching;

  // The helper folder in place of the one beside the executable ("": none).
  std::optional<std::string> helperFolder;
};

inline Points& Get() {
  static Points points;
  return points;
}

}  // namespace platform::seam
