#include "launcher/Startup.h"
#include "platform/Runtime.h"

int main(int argc, char** argv) {
  platform::RuntimeInit(argc, argv);
  Main();
  return platform::RuntimeExit();
}
