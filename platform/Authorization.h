#pragma once
// Requests named administrator rights. Statuses are those of macOS
// Authorization Services.
//
// Off macOS a right is a polkit action of the same name: a process running
// as root holds every right; any other process asks polkit, which may show
// its authentication prompt.

#include <string>
#include <vector>

#include "platform/Object.h"

namespace platform {

inline constexpr int64 kAuthorizationFlagDefaults = 0;
inline constexpr int64 kAuthorizationFlagInteractionAllowed = 1;
inline constexpr int64 kAuthorizationFlagExtendRights = 2;

inline constexpr int64 errAuthorizationSuccess = 0;
// Authorize was given no set of rights.
inline constexpr int64 errAuthorizationInvalidSet = -60001;
// Authorize was called on an object that holds no authorization reference.
inline constexpr int64 errAuthorizationInvalidRef = -60002;
inline constexpr int64 errAuthorizationDenied = -60005;
inline constexpr int64 errAuthorizationCanceled = -60006;
// The right needs the user's credentials, but no one could be asked: the
// flags did not allow it, or no authentication agent is running.
inline constexpr int64 errAuthorizationInteractionNotAllowed = -60007;
// The system could not decide: no polkit authority, or a right it does not know.
inline constexpr int64 errAuthorizationInternal = -60008;

class AuthorizationItem : public Object {
 public:
  std::string Name;
  std::string Value;
  int64 Flags = 0;
};

class AuthorizationItemSet : public Object {
 public:
  void Append(Ref<AuthorizationItem> item) { items_.push_back(std::move(item)); }
  int64 Count() const { return static_cast<int64>(items_.size()); }
  // Raises RuntimeException when index is not below Count().
  Ref<AuthorizationItem> Item(int64 index) const;

 private:
  std::vector<Ref<AuthorizationItem>> items_;
};

class Authorization : public Object {
 public:
  Authorization();
  ~Authorization() override;

  // True when an authorization reference was made.
  bool NewAuthorization(Ref<AuthorizationItemSet> rights, int64 flags);
  // Returns after the system has decided; the outcome is in LastError and
  // Authorized. Every right in the set must be granted. The user is asked
  // only when flags hold both InteractionAllowed and ExtendRights.
  void Authorize(Ref<AuthorizationItemSet> rights, int64 flags);

  int64 LastError() const { return lastError_; }
  bool Authorized() const { return authorized_; }

 private:
  bool hasReference_ = false;
  int64 lastError_ = 0;
  bool authorized_ = false;
};

}  // namespace platform
