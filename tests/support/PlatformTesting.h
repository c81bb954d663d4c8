#pragma once
// What test programs make of the framework's seam, to reach outcomes a test
// cannot cause for real. Only test programs link it; the launcher has none
// of it.

#include <cstdint>
#include <string>
#include <vector>

namespace platform::testing {

// --- Authorization: a scripted system instead of polkit ---------------------

struct AuthorizationScript {
  bool makesReference = true;  // what NewAuthorization returns
  std::int64_t status = 0;     // LastError after Authorize; granted only on 0
};
inline constexpr AuthorizationScript kAuthorizationGranted{true, 0};
inline constexpr AuthorizationScript kAuthorizationCancelled{true, -60006};
inline constexpr AuthorizationScript kAuthorizationNoReference{false, 0};
constexpr AuthorizationScript AuthorizationFails(std::int64_t status) { return {true, status}; }

// Every Authorization plays the script from now on. Resets the calls.
void ScriptAuthorization(AuthorizationScript script);
// Back to the real layer (root or polkit). Resets the calls.
void UseRealAuthorization();

// What was asked since the last ScriptAuthorization or UseRealAuthorization
// (nothing before the first).
struct AuthorizationCalls {
  int newAuthorization = 0;  // NewAuthorization calls
  int authorize = 0;         // Authorize calls: each one may prompt the user
  int systemQueries = 0;     // rights the real layer put to polkit
  std::string lastRight;     // the last right Authorize was asked for
  std::int64_t lastFlags = 0;
};
AuthorizationCalls AuthorizationCallsMade();

// --- Shell: the folder the commands' "ditto" comes from ---------------------

// Shell uses this folder instead of the one beside the executable ("": none,
// so "ditto" fails). Test programs, which lie outside the launcher's layout,
// point it at the build tree's helper folder. Tests keep
// shell::FindHelperFolder() beforehand to put it back.
void UseShellHelperFolder(const std::string& folder);

// --- Menus: a failing item construction --------------------------------------

// The n-th MenuItem constructed from now on (1: the next one) raises
// RuntimeException from its constructor; 0 turns the failure off. It fails once.
void FailMenuItemConstructionAfter(int n);

// --- Launch: what the framework starts ------------------------------------

// Every program FolderItem::Launch starts, and every entry it hands to the
// desktop's handler, is recorded from now on. Resets the record.
void RecordLaunches();
// What was recorded since the last RecordLaunches, in order.
std::vector<std::string> LaunchesMade();

// --- HTTPSocket: a host name served by a loopback server --------------------

// Requests to host connect to target ("host:port") instead; the Host header
// still names the URL's host. host is matched as the URL writes it: "name"
// for a URL without a port, "name:port" for one with a port. An empty target
// removes the mapping.
void MapHost(const std::string& host, const std::string& target);

// Requests started from now on give up after at most this many milliseconds
// without a byte, when their socket sets an idle limit at all (0: each
// socket's own limit). Lets a test see a limit end without waiting it out.
void ShortenIdleLimits(std::int64_t milliseconds);

}  // namespace platform::testing
