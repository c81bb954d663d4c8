#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "launcher/App.h"
#include "platform/Shell.h"
#include "support/TempHome.h"

namespace fs = std::filesystem;

// What cmake --install lays down must be what the launcher looks for: its
// ditto beside it and the polkit action under the right's own name.
TEST(Install, LayoutMatchesWhatTheLauncherLooksFor) {
  TempHome home;
  const fs::path prefix = home.path() / "prefix";
  std::string command = "'" QV2_CMAKE_COMMAND "' --install '" QV2_BINARY_DIR "' --prefix '" +
                        prefix.string() + "' >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  const fs::path bin = prefix / QV2_INSTALL_BINDIR;
  EXPECT_TRUE(fs::exists(bin / "quorvane2-launcher"));
  EXPECT_EQ(platform::shell::HelperFolderFor(bin.string()),
            (prefix / "libexec/quorvane2").string());

  const std::string right = std::string(kApplicationIdentifier) + "installer";
  std::ifstream policy(prefix / QV2_INSTALL_DATADIR / "polkit-1/actions" / (right + ".policy"));
  ASSERT_TRUE(policy) << "no policy for " << right;
  std::string text((std::istreambuf_iterator<char>(policy)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("<action id=\"" + right + "\">"), std::string::npos);
}
