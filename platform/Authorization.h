#pragma once
// Requests named administrator rights. Statuses are those of macOS
// Authorization Services.

#include <string>
#include <vector>

#include "platform/Object.h"

namespace platform {

inline constexpr int64 kAuthorizationFlagDefaults = 0;
inline constexpr int64 kAuthorizationFlagInteractionAllowed = 1;
inline constexpr int64 kAuthorizationFlagExtendRights = 2;

inline constexpr int64 errAuthorizationSuccess = 0;
inline constexpr int64 errAuthorizationDenied = -60005;
inline constexpr int64 errAuthorizationCanceled = -60006;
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
  // Returns after the system has decided; the outcome is in LastError and Authorized.
  void Authorize(Ref<AuthorizationItemSet> rights, int64 flags);

  int64 LastError() const { return lastError_; }
  bool Authorized() const { return authorized_; }

 private:
  bool hasReference_ = false;
  int64 lastError_ = 0;
  bool authorized_ = false;
};

}  // namespace platform
