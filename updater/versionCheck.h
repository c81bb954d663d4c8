#pragma once
// The version-check socket: its answer decides every run.

#include "platform/HTTPSocket.h"

class versionCheck : public platform::HTTPSocket {
 public:
  // A server that goes this long without sending a byte, connecting
  // included, counts as no connection. Without it a silent server would
  // leave the user with no window and no way to quit.
  static constexpr platform::int64 kIdleLimit = 30 * 1000;

  versionCheck();

  bool receivedData = false;

 protected:
  void Event_PageReceived(const std::string& url, platform::int64 status,
                          const platform::InternetHeaders& headers,
                          const std::string& body) override;
  void Event_Error(platform::int64 code) override;
};

// A version number as a signed 64-bit integer, truncated toward zero; a NaN
// or a value outside the range gives the smallest integer.
platform::int64 truncateVersion(double value);
