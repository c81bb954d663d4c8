/*
 * Asks the system for the installer right, named from the application identifier, and allows it to
 * prompt the user; the result is whether that right was granted.
 */
#include "updater/Module1.h"

#include "launcher/Identity.h"
#include "platform/Authorization.h"
#include "platform/Dialogs.h"
#include "platform/Text.h"

using namespace platform;

namespace Module1 {

bool LaunchAsAdministrator(Ref<FolderItem>, const std::vector<std::string>&) {
  auto authorization = New<Authorization>();
  auto rights = New<AuthorizationItemSet>();
  auto right = New<AuthorizationItem>();
  right->Name = std::string(kApplicationIdentifier) + "installer";
  rights->Append(right);

  // When no authorization can be created, the user is never asked.
  if (!authorization->NewAuthorization(nullptr, kAuthorizationFlagDefaults)) return false;
  authorization->Authorize(rights,
                           kAuthorizationFlagExtendRights | kAuthorizationFlagInteractionAllowed);

  int64 status = authorization->LastError();
  // A user's cancel shows no error message, and Authorized() decides the result.
  if (status != errAuthorizationSuccess && status != errAuthorizationCanceled) {
    MsgBox("Error: " + Str(status));
    return false;
  }
  return authorization->Authorized();
}

}  // namespace Module1
