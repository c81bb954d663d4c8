// Every test binary runs on Qt's offscreen platform: it is chosen before the
// engine's application object exists.

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/Runtime.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  platform::RuntimeInit(argc, argv);
  platform::RuntimeInitExternalClasses();
  return RUN_ALL_TESTS();
}
