/*
 * Builds the hidden default window, whose only control is a timer used to end the program. Layout
 * sets fixed window properties with the window invisible. CreateControls0 adds Timer1 with a 100
 * ms period at RunMode 0 and binds its Action to Timer1_Action, which calls Quit(0). doQuit is the
 * only place that switches the timer to mode 1. the::MainWin returns the existing implicit window
 * or makes one.
 */
#include "launcher/MainWin.h"

#include "platform/Runtime.h"

using platform::Cast;
using platform::int64;
using platform::kWhite;
using platform::Ref;
using platform::Timer;

MainWin::MainWin() : Window("MainWin.MainWin") {}

void MainWin::Layout() {
  platform::SetProperties(*this, {
                                     {"Width", int64{372}},
                                     {"Height", int64{171}},
                                     {"MinimumWidth", int64{64}},
                                     {"MinimumHeight", int64{64}},
                                     {"MaximumWidth", int64{32000}},
                                     {"MaximumHeight", int64{32000}},
                                     {"Type", int64{0}},
                                     {"Title", "Quorvane 2"},
                                     {"HasCloseButton", true},
                                     {"HasMaximizeButton", false},
                                     {"HasMinimizeButton", true},
                                     {"HasFullScreenButton", false},
                                     {"Resizeable", true},
                                     {"Composite", false},
                                     {"MacProcID", int64{0}},
                                     {"FullScreen", false},
                                     {"DefaultLocation", int64{0}},
                                     {"Visible", false},
                                     {"HasBackgroundColor", false},
                                     {"BackgroundColor", kWhite},
                                     {"MenuBarVisible", true},
                                     {"LiveResize", true},
                                 });
}

void MainWin::CreateControls() { CreateControls0(); }

void MainWin::CreateControls0() {
  // The control name "Timer1" is repeated in every lookup below and in Timer1(), so all of them
  // must change together.
  AddControl("Timer1", New<Timer>());
  platform::SetProperties(*Cast<Timer>(ControlByName("Timer1")), {
                                                                     {"RunMode", int64{0}},
                                                                     {"Period", int64{100}},
                                                                 });
  Cast<Timer>(ControlByName("Timer1"))->Action.Bind([this](Timer& sender) {
    Timer1_Action(sender);
  });
}

// Looks the timer up by control name on each call rather than keeping a reference.
Ref<Timer> MainWin::Timer1() { return Cast<Timer>(ControlByName("Timer1")); }

void MainWin::Timer1_Action(Timer&) { platform::Quit(0); }

void MainWin::doQuit() { Timer1()->Mode(1); }

namespace the {

// Finds the window by the same name the constructor passes to Window, so the two strings must
// agree; only a newly made window gets Constructor.
Ref<::MainWin> MainWin() {
  if (auto existing = Cast<::MainWin>(platform::GetImplicitWindow("MainWin.MainWin")))
    return existing;
  auto window = platform::New<::MainWin>();
  window->Constructor();
  return window;
}

}  // namespace the
