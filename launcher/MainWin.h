#pragma once
// The hidden default window; it ends the program on request.

#include "platform/Timer.h"
#include "platform/Window.h"

class MainWin : public platform::Window {
 public:
  MainWin();

  platform::Ref<platform::Timer> Timer1();
  void Timer1_Action(platform::Timer& sender);
  // Ends the program about 100 ms after the calling handler has returned.
  void doQuit();

 protected:
  void Layout() override;
  void CreateControls() override;

 private:
  void CreateControls0();
};

namespace the {
// The default window, created when it does not exist yet.
platform::Ref<::MainWin> MainWin();
}  // namespace the
