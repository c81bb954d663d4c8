#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "launcher/Identity.h"
#include "platform/Shell.h"
#include "support/Files.h"
#include "support/TempHome.h"

namespace fs = std::filesystem;

namespace {

// An absolute installation folder as it lies under DESTDIR.
fs::path staged(const fs::path& destdir, const fs::path& folder) {
  return destdir / folder.relative_path();
}

bool isExecutableFile(const fs::path& path) {
  return fs::is_regular_file(path) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

// What a packager's `DESTDIR=... cmake --install` lays down must be what the
// system and the launcher look for: the launcher's ditto where the launcher
// looks, the policy where polkitd reads actions, and no trace of the build
// tree in the launcher.
TEST(Install, StagedTreeHoldsLauncherHelperAndPolicyWhereTheyAreLookedFor) {
  TempHome home;
  const fs::path destdir = home.path() / "stage";
  const std::string command = "DESTDIR='" + destdir.string() +
                              "' '" QV2_CMAKE_COMMAND "' --install '" QV2_BINARY_DIR
                              "' --strip >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  const fs::path bin = staged(destdir, QV2_INSTALL_FULL_BINDIR);
  const fs::path launcher = bin / "quorvane2-launcher";
  EXPECT_TRUE(isExecutableFile(launcher)) << launcher;

  const fs::path helpers = staged(destdir, QV2_INSTALL_FULL_LIBEXECDIR) / "quorvane2";
  EXPECT_EQ(platform::shell::HelperFolderFor(bin.string()), helpers.string());
  EXPECT_TRUE(isExecutableFile(helpers / "ditto")) << helpers;

  const std::string right = std::string(kApplicationIdentifier) + "installer";
  const fs::path policy = staged(destdir, QV2_POLKIT_ACTIONDIR) / (right + ".policy");
  ASSERT_TRUE(fs::exists(policy)) << "no policy for " << right << " at " << policy;
  EXPECT_NE(files::readFile(policy).find("<action id=\"" + right + "\">"), std::string::npos);

  const std::string binary = files::readFile(launcher);
  EXPECT_EQ(binary.find(QV2_BINARY_DIR), std::string::npos)
      << "the installed launcher names the build tree";
}
