#include "launcher/App.h"
#include "launcher/Startup.h"
#include "platform/Runtime.h"

int main(int argc, char** argv) {
  platform::RuntimeDescribeProgram(LauncherDescription());
  platform::RuntimeInit(argc, argv);
  // A second start (a double click, twice) would race the first through the
  // same update and start the game again.
  platform::RuntimeClaimSingleInstance(kGameTitle);
  Main();
  return platform::RuntimeExit();
}
