#pragma once

#include <string>
#include <utility>

#include "platform/FolderLock.h"

namespace platform {

// Runs one command line through /bin/sh and returns when it has finished.
class Shell : public Object {
 public:
  // Holds the calling thread until the command has ended. Off macOS the
  // program's helper command (ProgramDescription) is its own helper,
  // whatever PATH holds; the command inherits no descriptor but standard
  // input, output and error.
  void Execute(const std::string& commandLine);
  // The commands run from now on share this lock, as their descriptor 3, so
  // that it lasts until the command has ended even when this process ends
  // first (a command is not ended with it).
  void ShareLock(Ref<FolderLock> lock) { lock_ = std::move(lock); }

  // The command's exit status, 128 + the signal's number when a signal ended
  // it, -1 when the shell could not be started.
  int64 ExitCode() const { return exitCode_; }
  // What the command wrote to its standard output and error, in that order
  // of arrival.
  const std::string& Result() const { return result_; }
  // The errno that kept the shell from starting; 0 when it ran.
  int64 ErrorCode() const { return errorCode_; }

 private:
  int64 exitCode_ = 0;
  std::string result_;
  int64 errorCode_ = 0;
  Ref<FolderLock> lock_;
};

namespace shell {

// The text as one word for a POSIX shell, whatever characters it holds.
std::string Quoted(const std::string& text);

// The folder of the program's own helper programs; empty on macOS, whose
// own ditto is used, and when the program's own folder is unknown or it
// described no helper folder. Looked up once, when the plug-ins are bound or
// else by the first Execute.
const std::string& FindHelperFolder();

// The helper folder of a program whose executable lies in exeDir: the one it
// described, relative to exeDir, whether or not it is there. A program runs
// no helper from anywhere else.
std::string HelperFolderFor(const std::string& exeDir);

}  // namespace shell

}  // namespace platform
