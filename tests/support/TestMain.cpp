// Every test binary runs on Qt's offscreen platform: it is chosen before the
// engine's application object exists. The framework knows the launcher as
// the launcher tells it, and its shell runs the build tree's ditto.

#include <gtest/gtest.h>

#include <cstdlib>

#include "launcher/Startup.h"
#include "platform/Runtime.h"
#include "support/PlatformTesting.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  platform::RuntimeDescribeProgram(LauncherDescription());
  platform::testing::UseShellHelperFolder(QV2_BUILD_HELPER_DIR);
  platform::RuntimeInit(argc, argv);
  platform::RuntimeInitExternalClasses();
  return RUN_ALL_TESTS();
}
