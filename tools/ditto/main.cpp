// ditto -x -k ARCHIVE FOLDER: unpacks a ZIP archive into a folder, as the
// launcher runs macOS's ditto; this is its stand-in elsewhere.

#include <langinfo.h>

#include <clocale>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "tools/ditto/Unpack.h"

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

int Usage() {
  std::fputs(
      "usage: ditto -x -k ARCHIVE FOLDER\n"
      "  Unpacks the ZIP archive ARCHIVE into FOLDER, merging with what it holds.\n"
      "  The options may be joined, as in -xk.\n",
      stderr);
  return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
  bool extract = false, zip = false;
  int arg = 1;
  for (; arg < argc && argv[arg][0] == '-'; ++arg) {
    std::string_view option = argv[arg];
    if (option.size() < 2) return Usage();
    for (char letter : option.substr(1)) {
      if (letter == 'x') {
        extract = true;
      } else if (letter == 'k') {
        zip = true;
      } else {
        return Usage();
      }
    }
  }
  if (!extract || !zip || argc - arg != 2) return Usage();

  // Archive names are UTF-8 (as macOS's file names are); libarchive converts
  // them to the locale's character set, which must hold them all.
  std::setlocale(LC_ALL, "");
  if (std::string_view(nl_langinfo(CODESET)) != "UTF-8") std::setlocale(LC_CTYPE, "C.UTF-8");

  try {
    ditto::Unpack(argv[arg], argv[arg + 1]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "ditto: %s\n", error.what());
    return kFailed;
  }
  return 0;
}
