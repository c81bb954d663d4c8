// The version check's number conversion and time limit, and the
// authorization request.

#include <gtest/gtest.h>

#include <limits>

#include "support/PlatformTesting.h"
#include "updater/Module1.h"
#include "updater/versionCheck.h"

using platform::int64;

namespace {

// Each case checks that fractions are dropped toward zero, so 2.9 keeps 2 and -2.9 keeps -2.
// Values at or beyond 2^63, infinities and NaN all keep the int64 minimum.
TEST(VersionNumber, IsTruncatedTowardZeroAndOutOfRangeGivesTheSignBitAlone) {
  constexpr int64 kMin = std::numeric_limits<int64>::min();
  const struct {
    double announced;
    int64 kept;
  } cases[] = {
      {8, 8},
      {2.9, 2},
      {-2.9, -2},
      {-0.0, 0},
      {40000, 40000},
      {-9223372036854775808.0, kMin},
      {9223372036854774784.0, 9223372036854774784},  // the largest double below 2^63
      {9223372036854775808.0, kMin},
      {1e300, kMin},
      {-1e300, kMin},
      {std::numeric_limits<double>::infinity(), kMin},
      {std::numeric_limits<double>::quiet_NaN(), kMin},
  };
  for (const auto& c : cases) {
    // Streaming the announced value names the failing case in the report.
    EXPECT_EQ(truncateVersion(c.announced), c.kept) << c.announced;
  }
}

TEST(VersionCheck, GivesUpAfterHalfAMinuteWithoutAByte) {
  // The test name reads 30000 as half a minute.
  EXPECT_EQ(platform::New<versionCheck>()->IdleLimit(), 30000);
}

TEST(LaunchAsAdministrator, AsksForTheInstallerRightAndAnswersByTheOutcome) {
  using namespace platform::testing;
  const struct {
    AuthorizationScript script;
    bool granted;
    int requests;
  } cases[] = {
      {kAuthorizationGranted, true, 1},
      {kAuthorizationCancelled, false, 1},
      {AuthorizationFails(-60005), false, 1},
      {kAuthorizationNoReference, false, 0},
  };
  // Each case scripts one authorization outcome. The no-reference case expects
  // LaunchAsAdministrator to make no authorize request at all.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script.status);
    ScriptAuthorization(c.script);
    EXPECT_EQ(Module1::LaunchAsAdministrator(nullptr, {}), c.granted);
    AuthorizationCalls calls = AuthorizationCallsMade();
    EXPECT_EQ(calls.authorize, c.requests);
    // The right and flags are checked only when a request was made.
    if (c.requests) {
      EXPECT_EQ(calls.lastRight, "com.quorvane.q2launcherinstaller");
      EXPECT_EQ(calls.lastFlags, 3);
    }
  }
  // Restores real authorization so scripted answers don't leak into later tests.
  UseRealAuthorization();
}

}  // namespace
