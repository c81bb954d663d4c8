#pragma once
// The runtime's story on the terminal when no display exists: window titles,
// label texts, progress and message boxes. Private to the framework layer.

#ifndef QV2_PLATFORM_INTERNAL
#error "a private header of platform/: the program includes only platform/*.h"
#endif

#include <string>

namespace platform::terminal {

// One line on stdout.
void Print(const std::string& line);
// One line on stderr.
void PrintError(const std::string& line);
// The alert sound where a terminal can give one.
void Bell();

// One progress bar's line: redrawn in place on a terminal; elsewhere printed
// only at each quarter, so that a log stays short.
class ProgressLine {
 public:
  // fraction: 0 to 1.
  void Update(double fraction);
  // The bar shows activity without a measure.
  void Busy();

 private:
  int shownPercent_ = -1;
  int shownQuarter_ = -1;
  bool busyShown_ = false;
};

}  // namespace platform::terminal
