#pragma once

#include <string>

#include "platform/Object.h"

namespace platform {

// Runs one command line through /bin/sh and returns when it has finished.
class Shell : public Object {
 public:
  void Execute(const std::string& commandLine);

  int64 ExitCode() const { return exitCode_; }
  const std::string& Result() const { return result_; }
  int64 ErrorCode() const { return errorCode_; }

 private:
  int64 exitCode_ = 0;
  std::string result_;
  int64 errorCode_ = 0;
};

}  // namespace platform
