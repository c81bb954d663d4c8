/*
 * Tests the authorization wrapper through hooks that script outcomes and count calls. Each
 * scripted outcome must yield its reference result, status and granted flag. Misuse must be
 * refused locally, and one request's failure must not reach the next. The item set must keep order
 * and bounds. Root and an unknown right are checked against the real layer.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "launcher/Identity.h"
#include "platform/Authorization.h"
#include "support/PlatformTesting.h"

using namespace platform;
namespace hooks = platform::testing;

namespace {

// The right's name is the application identifier with "installer" appended; the hooks' lastRight
// is compared with it.
const std::string kInstallerRight = std::string(kApplicationIdentifier) + "installer";
// The flags of a request that may prompt; the hooks record the last flags passed.
constexpr int64 kPromptFlags =
    kAuthorizationFlagInteractionAllowed | kAuthorizationFlagExtendRights;

// A set of one item with that name, as Authorize takes it.
Ref<AuthorizationItemSet> RightsNamed(const std::string& name) {
  auto rights = New<AuthorizationItemSet>();
  auto right = New<AuthorizationItem>();
  right->Name = name;
  rights->Append(right);
  return rights;
}

class AuthorizationTest : public ::testing::Test {
 protected:
  // Reset at both ends, so a script set by a failing test never reaches the next test.
  void SetUp() override { hooks::UseRealAuthorization(); }
  void TearDown() override { hooks::UseRealAuthorization(); }
};

}  // namespace

TEST_F(AuthorizationTest, ScriptedOutcomes) {
  struct Case {
    const char* name;
    hooks::AuthorizationScript script;
    bool reference;
    int64 lastError;
    bool authorized;
  };
  // reference is whether NewAuthorization succeeds; in the last row it fails, and Authorize then
  // reports an invalid reference.
  const Case cases[] = {
      {"granted", hooks::kAuthorizationGranted, true, errAuthorizationSuccess, true},
      {"cancelled", hooks::kAuthorizationCancelled, true, errAuthorizationCanceled, false},
      {"denied", hooks::AuthorizationFails(errAuthorizationDenied), true, errAuthorizationDenied,
       false},
      {"no polkit", hooks::AuthorizationFails(errAuthorizationInternal), true,
       errAuthorizationInternal, false},
      {"no reference", hooks::kAuthorizationNoReference, false, errAuthorizationInvalidRef, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Scripted before the object exists, so creating the reference follows the script too.
    hooks::ScriptAuthorization(c.script);
    auto authorization = New<Authorization>();
    EXPECT_EQ(authorization->NewAuthorization(nullptr, kAuthorizationFlagDefaults), c.reference);
    authorization->Authorize(RightsNamed(kInstallerRight), kPromptFlags);
    EXPECT_EQ(authorization->LastError(), c.lastError);
    EXPECT_EQ(authorization->Authorized(), c.authorized);

    auto calls = hooks::AuthorizationCallsMade();
    EXPECT_EQ(calls.newAuthorization, 1);
    EXPECT_EQ(calls.authorize, 1);
    // No scripted request reaches the system.
    EXPECT_EQ(calls.systemQueries, 0);
    EXPECT_EQ(calls.lastFlags, kPromptFlags);
    // Without a reference, no right name reaches the hooks, so lastRight stays empty.
    EXPECT_EQ(calls.lastRight, c.reference ? kInstallerRight : "");
  }
}

// Misuse is answered by a status, as the system answers it, and asks no one.
TEST_F(AuthorizationTest, MisuseIsRefusedWithoutAsking) {
  auto withoutReference = New<Authorization>();
  // This object was never given a reference.
  withoutReference->Authorize(RightsNamed(kInstallerRight), kPromptFlags);
  EXPECT_EQ(withoutReference->LastError(), errAuthorizationInvalidRef);
  EXPECT_FALSE(withoutReference->Authorized());

  auto withoutRights = New<Authorization>();
  ASSERT_TRUE(withoutRights->NewAuthorization(nullptr, kAuthorizationFlagDefaults));
  // A null rights set gives its own status, distinct from a missing reference.
  withoutRights->Authorize(nullptr, kPromptFlags);
  EXPECT_EQ(withoutRights->LastError(), errAuthorizationInvalidSet);
  EXPECT_FALSE(withoutRights->Authorized());

  EXPECT_EQ(hooks::AuthorizationCallsMade().systemQueries, 0);
}

// A failure must not linger into the next request on the same reference.
TEST_F(AuthorizationTest, EachRequestHasItsOwnOutcome) {
  auto authorization = New<Authorization>();
  ASSERT_TRUE(authorization->NewAuthorization(nullptr, kAuthorizationFlagDefaults));
  // The script changes between two requests on one reference; the second must report success, not
  // the earlier denial.
  hooks::ScriptAuthorization(hooks::AuthorizationFails(errAuthorizationDenied));
  authorization->Authorize(RightsNamed(kInstallerRight), kPromptFlags);
  EXPECT_FALSE(authorization->Authorized());
  hooks::ScriptAuthorization(hooks::kAuthorizationGranted);
  authorization->Authorize(RightsNamed(kInstallerRight), kPromptFlags);
  EXPECT_EQ(authorization->LastError(), errAuthorizationSuccess);
  EXPECT_TRUE(authorization->Authorized());
}

TEST(AuthorizationItemSet, HoldsItsItemsInOrder) {
  auto rights = New<AuthorizationItemSet>();
  EXPECT_EQ(rights->Count(), 0);
  auto first = New<AuthorizationItem>();
  auto second = New<AuthorizationItem>();
  rights->Append(first);
  rights->Append(second);
  EXPECT_EQ(rights->Count(), 2);
  EXPECT_TRUE(rights->Item(0) == first);
  EXPECT_TRUE(rights->Item(1) == second);
  // Both an index past the end and a negative one throw.
  EXPECT_THROW(rights->Item(2), RuntimeException);
  EXPECT_THROW(rights->Item(-1), RuntimeException);
}

TEST_F(AuthorizationTest, RootHoldsTheRightWithoutAsking) {
  // Skipped unless the effective user is root.
  if (geteuid() != 0) GTEST_SKIP() << "needs to run as root";
  auto authorization = New<Authorization>();
  ASSERT_TRUE(authorization->NewAuthorization(nullptr, kAuthorizationFlagDefaults));
  authorization->Authorize(RightsNamed(kInstallerRight), kPromptFlags);
  EXPECT_EQ(authorization->LastError(), errAuthorizationSuccess);
  EXPECT_TRUE(authorization->Authorized());
  // Granted without any system query.
  EXPECT_EQ(hooks::AuthorizationCallsMade().systemQueries, 0);
}

// Whether polkit runs here or not, a right it does not know must come back
// as an error the user sees, never as a quiet refusal.
TEST_F(AuthorizationTest, UnknownRightAsOrdinaryUserIsAnError) {
  // Runs the separate probe program in a child process, with a right name nothing defines.
  std::string command = QV2_AUTHORIZATION_PROBE " com.quorvane.q2launcher.no-such-right";
  // As root the probe would act as root. setpriv runs it as uid and gid 65534 with no
  // supplementary groups, and the test is skipped if setpriv is missing.
  if (geteuid() == 0) {
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is missing";
    command = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups " + command;
  }
  FILE* probe = popen(command.c_str(), "r");
  ASSERT_NE(probe, nullptr);
  char line[64] = {};
  bool read = std::fgets(line, sizeof line, probe) != nullptr;
  pclose(probe);
  ASSERT_TRUE(read) << "the probe printed nothing";
  // The probe's whole line is compared, newline included: the status, then 0 for not granted.
  EXPECT_STREQ(line, "-60008 0\n");
}
