#pragma once
// The fixture of the archive tool's tests: the tool run through /bin/sh as
// the launcher's shell runs it, on archives written for each test, in a
// temporary HOME whose paths hold spaces, quotes and a non-ASCII letter.

#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "support/Files.h"
#include "support/ShellQuoting.h"
#include "support/TempHome.h"
#include "support/Trees.h"
#include "support/Zip.h"

namespace dittotest {

namespace fs = std::filesystem;

inline constexpr std::time_t kArchiveTime = 1600000000;

// One entry to put into an archive: 'f' a file, 'd' a folder, 'l' a
// symbolic link, whose data is its target.
struct Item {
  std::string name;
  char kind;
  mode_t mode;
  std::string data;
};

// The archive of the items, every entry of kArchiveTime; options are
// libarchive's writer options.
inline void WriteZip(const fs::path& path, const std::vector<Item>& items,
                     const char* options = nullptr) {
  std::vector<zip::Entry> entries;
  for (const Item& item : items) {
    entries.push_back({item.name,
                       static_cast<mode_t>(item.kind == 'f'   ? AE_IFREG
                                           : item.kind == 'd' ? AE_IFDIR
                                                              : AE_IFLNK),
                       item.mode, item.data});
  }
  files::writeFile(path, zip::Archive(entries, {kArchiveTime, options ? options : ""}));
}

// Everything below root, without following links: path -> kind, permission
// bits and contents (or link target).
inline trees::Tree Listing(const fs::path& root) { return trees::Listing(root); }

struct Outcome {
  int status;
  std::string errors;
};

// Runs the stand-in through /bin/sh as the launcher's shell does, every
// argument shell-quoted; prefix goes before the command (e.g. "ulimit ...;").
inline Outcome RunDitto(const std::vector<std::string>& args, const fs::path& scratch,
                        const std::string& prefix = "") {
  std::string command = prefix + Quoted(QV2_DITTO);
  for (const std::string& arg : args) command += " " + Quoted(arg);
  const fs::path errors = scratch / "stderr.txt";
  command += " 2>" + Quoted(errors.string());
  int status = std::system(command.c_str());
  Outcome outcome{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
                  files::readFile(errors)};
  fs::remove(errors);
  return outcome;
}

class DittoTest : public ::testing::Test {
 protected:
  // Spaces, quotes and a non-ASCII letter in every path.
  TempHome home{" it's \"quoted\" caf\xc3\xa9"};
  // work holds the target folder and, beside it, what no archive may touch.
  const fs::path work = home.path() / "work";
  const fs::path folder = work / "Game Folder";
  const fs::path zip = home.path() / "update data.zip";

  void SetUp() override {
    fs::create_directories(folder);
    fs::create_directories(work / "outside");
    files::writeFile(work / "outside.txt", "sentinel");
    files::writeFile(folder / "keep.txt", "kept");
  }

  Outcome Unpack(const std::string& options = "-xk") {
    return RunDitto({options, zip.string(), folder.string()}, home.path());
  }
};

}  // namespace dittotest
