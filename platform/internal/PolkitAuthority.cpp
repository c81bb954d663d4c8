#include "internal/PolkitAuthority.h"

#include <polkit/polkit.h>
#include <unistd.h>

#include <memory>

#include "platform/Authorization.h"

namespace platform::polkit {

namespace {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};

int64 StatusOf(PolkitAuthorizationResult* result) {
  if (polkit_authorization_result_get_is_authorized(result)) return errAuthorizationSuccess;
  if (polkit_authorization_result_get_dismissed(result)) return errAuthorizationCanceled;
  // A challenge that comes back means nobody could be asked for credentials.
  if (polkit_authorization_result_get_is_challenge(result)) {
    return errAuthorizationInteractionNotAllowed;
  }
  return errAuthorizationDenied;
}

}  // namespace

int64 CheckAuthorization(const std::string& actionId, bool allowUserInteraction) {
  GError* rawError = nullptr;
  GObjectPtr<PolkitAuthority> authority(polkit_authority_get_sync(nullptr, &rawError));
  std::unique_ptr<GError, GErrorFree> error(rawError);
  // Without a reachable polkit the user must see an error, never a launcher
  // that quietly does nothing.
  if (!authority) return errAuthorizationInternal;

  // The start time 0 lets polkit read it, which pins the subject to this very
  // process and not to a later one that reuses the pid.
  GObjectPtr<PolkitSubject> subject(polkit_unix_process_new_for_owner(getpid(), 0, getuid()));
  auto flags = allowUserInteraction ? POLKIT_CHECK_AUTHORIZATION_FLAGS_ALLOW_USER_INTERACTION
                                    : POLKIT_CHECK_AUTHORIZATION_FLAGS_NONE;
  GObjectPtr<PolkitAuthorizationResult> result(polkit_authority_check_authorization_sync(
      authority.get(), subject.get(), actionId.c_str(), nullptr, flags, nullptr, &rawError));
  error.reset(rawError);
  // No result: among others, an action polkit does not know (no policy installed).
  if (!result) return errAuthorizationInternal;
  return StatusOf(result.get());
}

}  // namespace platform::polkit
