#include "platform/Authorization.h"

#include <unistd.h>

#include <optional>

#include "platform/PolkitAuthority.h"
#include "platform/TestHooks.h"

namespace platform {

namespace {

std::optional<testing::AuthorizationScript> script;
testing::AuthorizationCalls calls;

// The system's answer for one right.
int64 StatusOfRight(const std::string& right, bool allowUserInteraction) {
  if (script) return script->status;
  // A right guards what only an administrator may do; root is one already.
  if (geteuid() == 0) return errAuthorizationSuccess;
  ++calls.systemQueries;
  return polkit::CheckAuthorization(right, allowUserInteraction);
}

}  // namespace

Ref<AuthorizationItem> AuthorizationItemSet::Item(int64 index) const {
  if (index < 0 || index >= Count())
    throw RuntimeException("authorization item index out of range");
  return items_[static_cast<std::size_t>(index)];
}

Authorization::Authorization() = default;
Authorization::~Authorization() = default;

// polkit needs no reference of its own: the right is asked for in Authorize,
// where a missing polkit becomes a status the user gets to see.
bool Authorization::NewAuthorization(Ref<AuthorizationItemSet>, int64) {
  ++calls.newAuthorization;
  hasReference_ = script ? script->makesReference : true;
  return hasReference_;
}

void Authorization::Authorize(Ref<AuthorizationItemSet> rights, int64 flags) {
  ++calls.authorize;
  calls.lastFlags = flags;
  authorized_ = false;
  if (!hasReference_) {
    lastError_ = errAuthorizationInvalidRef;
    return;
  }
  if (!rights) {
    lastError_ = errAuthorizationInvalidSet;
    return;
  }
  // Without ExtendRights only a right already held counts, so there is
  // nothing to ask the user about.
  bool allowUserInteraction =
      (flags & kAuthorizationFlagInteractionAllowed) && (flags & kAuthorizationFlagExtendRights);
  lastError_ = errAuthorizationSuccess;
  for (int64 i = 0; i < rights->Count() && lastError_ == errAuthorizationSuccess; ++i) {
    calls.lastRight = rights->Item(i)->Name;
    lastError_ = StatusOfRight(calls.lastRight, allowUserInteraction);
  }
  authorized_ = lastError_ == errAuthorizationSuccess;
}

namespace testing {

void ScriptAuthorization(AuthorizationScript s) {
  script = s;
  calls = {};
}

void UseRealAuthorization() {
  script.reset();
  calls = {};
}

AuthorizationCalls AuthorizationCallsMade() { return calls; }

}  // namespace testing

}  // namespace platform
