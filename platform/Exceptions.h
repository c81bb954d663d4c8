/*
 * Each class carries a message and an error number. Only IOException takes a number from its
 * caller; the others keep 0. Each class overrides ClassName, so a handler that catches
 * RuntimeException or std::runtime_error can still name the exact class.
 */
#pragma once
// The framework's exception classes. Every exception the framework raises
// derives from RuntimeException.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace platform {

class RuntimeException : public std::runtime_error {
 public:
  explicit RuntimeException(const std::string& message = "RuntimeException",
                            std::int64_t errorNumber = 0)
      : std::runtime_error(message), errorNumber_(errorNumber) {}
  std::int64_t ErrorNumber() const { return errorNumber_; }
  // The class name shown by the unhandled-exception report.
  virtual const char* ClassName() const { return "RuntimeException"; }

 private:
  // Set once at construction, and 0 unless the thrower supplies one.
  std::int64_t errorNumber_;
};

class IOException : public RuntimeException {
 public:
  // The error number is required and comes first; FileLock and FolderLock pass the errno of the
  // step that failed.
  explicit IOException(std::int64_t errorNumber, const std::string& message = "input/output error")
      : RuntimeException(message, errorNumber) {}
  const char* ClassName() const override { return "IOException"; }
};

class NilObjectException : public RuntimeException {
 public:
  NilObjectException() : RuntimeException("an object was used through a nil reference") {}
  const char* ClassName() const override { return "NilObjectException"; }
};

class ThreadAccessingUIException : public RuntimeException {
 public:
  ThreadAccessingUIException()
      : RuntimeException("the user interface was used from a thread other than the main thread") {}
  const char* ClassName() const override { return "ThreadAccessingUIException"; }
};

}  // namespace platform
