// Starts the runtime as the launcher does and tells on stdout how it came up.
// A window made by the late start-up routine and the Open event that ends the
// run with status 3 show that the event loop ran.

#include <cstdio>
#include <cstdlib>

#include "platform/Application.h"
#include "platform/Runtime.h"
#include "platform/Window.h"

namespace {

class ProbeWin : public platform::Window {
 public:
  ProbeWin() : Window("ProbeWin.ProbeWin") {}

 protected:
  void Layout() override {
    platform::SetProperties(*this, {{"Title", "Probe"}, {"Visible", true}});
  }
};

class ProbeApp : public platform::Application {
 public:
  void Event_Open() override {
    std::printf("open\n");
    platform::Quit(3);
  }
};

void lateStartup() { platform::New<ProbeWin>()->Constructor(); }

}  // namespace

int main(int argc, char** argv) {
  platform::RuntimeInit(argc, argv);
  platform::RuntimeInitExternalClasses();
  const char* choice = std::getenv("QT_QPA_PLATFORM");
  std::printf("headless=%d\nQT_QPA_PLATFORM=%s\n", platform::IsHeadless() ? 1 : 0,
              choice ? choice : "(unset)");
  platform::RuntimeRegisterAppObject(platform::New<ProbeApp>());
  platform::RunFrameworkInitialization(lateStartup);
  platform::RuntimeRun();
  return platform::RuntimeExit();
}
