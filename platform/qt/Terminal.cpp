/*
 * Writes the runtime's terminal output: plain lines to stdout or stderr, an alert, and progress
 * bars. One shared flag records that a progress bar was left on stdout without a newline, and
 * every plain line ends it first so the text starts below the bar. ProgressLine redraws a
 * 40-column bar in place on a terminal; elsewhere it prints only when the quarter changes. Busy
 * forgets both remembered values, so the next Update prints again.
 */
#include "qt/Terminal.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace platform::terminal {

namespace {

// A live progress line is open on stdout: the next line must start below it.
bool gLineOpen = false;

bool StdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

void EndOpenLine() {
  if (!gLineOpen) return;
  std::fputc('\n', stdout);
  std::fflush(stdout);
  gLineOpen = false;
}

}  // namespace

void Print(const std::string& line) {
  EndOpenLine();
  std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
}

void PrintError(const std::string& line) {
  EndOpenLine();
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

void Bell() {
  // Written only when stderr is a terminal.
  if (isatty(STDERR_FILENO) != 1) return;
  std::fputc('\a', stderr);
  std::fflush(stderr);
}

void ProgressLine::Update(double fraction) {
  // Lets a later Busy print its line again after a measured update.
  busyShown_ = false;
  // Out-of-range input is clamped before truncation: 0.257 gives 25, and 1.3 gives 100.
  const int percent = static_cast<int>(std::floor(std::clamp(fraction, 0.0, 1.0) * 100.0));
  if (StdoutIsTerminal()) {
    if (percent == shownPercent_) return;
    shownPercent_ = percent;
    constexpr int kWidth = 40;
    // For example, 25 percent gives 25*40/100 = 10 '#' and 30 spaces.
    const int filled = percent * kWidth / 100;
    // At 100 the bar ends with its own newline, so no later line adds another.
    gLineOpen = percent < 100;
    std::fprintf(stdout, "\r[%s%s] %3d%%%s", std::string(filled, '#').c_str(),
                 std::string(kWidth - filled, ' ').c_str(), percent, gLineOpen ? "" : "\n");
    std::fflush(stdout);
    return;
  }
  // 0–24 gives 0, 25–49 gives 1, and 100 gives 4, so a log gets at most five such lines.
  const int quarter = percent / 25;
  if (quarter == shownQuarter_) return;
  shownQuarter_ = quarter;
  Print("Progress: " + std::to_string(quarter * 25) + "%");
}

void ProgressLine::Busy() {
  if (busyShown_) return;
  busyShown_ = true;
  shownPercent_ = shownQuarter_ = -1;
  Print("Progress: working...");
}

}  // namespace platform::terminal
