// Every test binary runs on Qt's offscreen platform: it is chosen before the
// engine's application object exists. Its shell runs the build tree's ditto.

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/Runtime.h"
#include "support/PlatformTesting.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  platform::testing::UseShellHelperFolder(QV2_BUILD_HELPER_DIR);
  platform::RuntimeInit(argc, argv);
  platform::RuntimeInitExternalClasses();
  return RUN_ALL_TESTS();
}
