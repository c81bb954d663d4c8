/*
 * Turns a mangled type name into its readable form with the C++ ABI demangler, or returns the
 * input unchanged.
 */
#include "internal/Demangle.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace platform {

std::string Demangle(const char* name) {
  int status = 0;
  const std::unique_ptr<char, decltype(&std::free)> plain(
      abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  return status == 0 && plain ? plain.get() : name;
}

}  // namespace platform
