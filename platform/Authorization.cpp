#include "platform/Authorization.h"

#include "internal/PolkitAuthority.h"
#include "internal/Seam.h"

#include <unistd.h>

namespace platform {

namespace {

// The system's answer for one right.
int64 StatusOfRight(const std::string& right, bool allowUserInteraction) {
  const seam::Points& seam = seam::Get();
  if (seam.right) {
    if (const auto status = seam.right(right)) return *status;
  }
  // A right guards what only an administrator may do; root is one already.
  if (geteuid() == 0) return errAuthorizationSuccess;
  if (seam.polkitQuery) seam.polkitQuery();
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
  const auto& seamed = seam::Get().newAuthorization;
  hasReference_ = seamed ? seamed() : true;
  return hasReference_;
}

void Authorization::Authorize(Ref<AuthorizationItemSet> rights, int64 flags) {
  if (const auto& seamed = seam::Get().authorize) seamed(flags);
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
    lastError_ = StatusOfRight(rights->Item(i)->Name, allowUserInteraction);
  }
  authorized_ = lastError_ == errAuthorizationSuccess;
}

}  // namespace platform
