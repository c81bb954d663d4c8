// Asks the real authorization layer for one right and prints the status and
// whether it was granted, so that a test can watch it as another user.

#include <cstdio>

#include "platform/Authorization.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: authorization_probe RIGHT\n");
    return 2;
  }
  using namespace platform;
  auto authorization = New<Authorization>();
  auto rights = New<AuthorizationItemSet>();
  auto right = New<AuthorizationItem>();
  right->Name = argv[1];
  rights->Append(right);
  if (!authorization->NewAuthorization(nullptr, kAuthorizationFlagDefaults)) return 1;
  authorization->Authorize(rights,
                           kAuthorizationFlagInteractionAllowed | kAuthorizationFlagExtendRights);
  std::printf("%lld %d\n", static_cast<long long>(authorization->LastError()),
              authorization->Authorized() ? 1 : 0);
  return 0;
}
