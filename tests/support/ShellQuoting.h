#pragma once
// Command lines that tests hand to /bin/sh themselves. The program's own
// quoting is under test elsewhere; a command built with it would pass on the
// very fault it should reveal.

#include <string>

// The text as one single-quoted word for sh, whatever characters it holds.
inline std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}
