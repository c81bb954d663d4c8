/*
 * Installs test hooks into the framework's seam points. Each setter keeps its state in file-scope
 * globals and assigns a lambda that reads them, so the framework's later calls are counted,
 * scripted or redirected. A hook stays installed until something replaces it. ScriptAuthorization
 * and UseRealAuthorization both reinstall the four authorization hooks and zero the counters.
 */
#include "support/PlatformTesting.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>

#include "platform/Exceptions.h"

#include "http/HttpRequest.h"
#include "internal/Seam.h"

namespace platform::testing {

namespace {

std::optional<AuthorizationScript> gScript;
AuthorizationCalls gCalls;

// Counts down to the construction that fails; 0: none.
int gFailingConstruction = 0;

std::vector<std::string> gLaunches;

// Keyed by host and port as the URL writes them, which is also how the
// update host is configured.
std::map<std::string, seam::Endpoint, std::less<>> gMappedHosts;

// Every authorization is counted from now on, and answered by the script
// while one plays.
void watchAuthorization() {
  gCalls = {};
  seam::Points& seam = seam::Get();
  // Without a script these hooks only count: newAuthorization answers true and right returns
  // nullopt.
  seam.newAuthorization = [] {
    ++gCalls.newAuthorization;
    return gScript ? gScript->makesReference : true;
  };
  seam.authorize = [](std::int64_t flags) {
    ++gCalls.authorize;
    gCalls.lastFlags = flags;
  };
  seam.right = [](const std::string& right) -> std::optional<std::int64_t> {
    gCalls.lastRight = right;
    if (gScript) return gScript->status;
    return std::nullopt;
  };
  seam.polkitQuery = [] { ++gCalls.systemQueries; };
}

}  // namespace

void ScriptAuthorization(AuthorizationScript script) {
  gScript = script;
  watchAuthorization();
}

void UseRealAuthorization() {
  gScript.reset();
  watchAuthorization();
}

AuthorizationCalls AuthorizationCallsMade() { return gCalls; }

void UseShellHelperFolder(const std::string& folder) { seam::Get().helperFolder = folder; }

void FailMenuItemConstructionAfter(int n) {
  gFailingConstruction = n;
  // For n = 2, the first construction decrements to 1 and passes, and the second reaches 0 and
  // fails. Every later call sees 0 and passes, and n = 0 never fails.
  seam::Get().menuItemFails = [] {
    return gFailingConstruction > 0 && --gFailingConstruction == 0;
  };
}

void RecordLaunches() {
  gLaunches.clear();
  seam::Get().launching = [](const std::string& entry) { gLaunches.push_back(entry); };
}

std::vector<std::string> LaunchesMade() { return gLaunches; }

void MapHost(const std::string& host, const std::string& target) {
  if (target.empty()) {
    gMappedHosts.erase(host);
    return;
  }
  const std::optional<http::Url> url = http::ParseUrl("http://" + target);
  if (!url) throw RuntimeException("MapHost: not host:port: " + target);
  gMappedHosts[host] = seam::Endpoint{url->host, url->port};
  // The hook looks up the Host header text as a string_view. std::less<> lets find take it without
  // building a string. An erased host simply stops matching.
  seam::Get().endpoint = [](std::string_view hostHeader) -> std::optional<seam::Endpoint> {
    const auto mapped = gMappedHosts.find(hostHeader);
    if (mapped == gMappedHosts.end()) return std::nullopt;
    return mapped->second;
  };
}

void ShortenIdleLimits(std::int64_t milliseconds) {
  seam::Get().idleLimit = [milliseconds](std::int64_t limit) {
    // With milliseconds 200, a limit of 5000 becomes 200. A limit of 0 stays 0, and milliseconds 0
    // leaves every limit as it is.
    return milliseconds > 0 && limit > 0 ? std::min(limit, milliseconds) : limit;
  };
}

}  // namespace platform::testing
