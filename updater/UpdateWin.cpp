/*
 * Builds the update window's layout, controls and event bindings, and supplies the accessors and
 * the window's single instance. The socket's progress, completion and error events and both
 * timers' actions are bound to the window's handlers. Timer1 fires once to start the download, and
 * the handlers rearm it to retry. Timer2 repeats, watching isDownloaded, and hands the archive to
 * unzip once. Closing the window saves the settings and quits through the main window.
 */
#include "updater/UpdateWin.h"

#include "launcher/App.h"
#include "launcher/MainWin.h"
#include "platform/Dialogs.h"
#include "platform/Exceptions.h"

using platform::Cast;
using platform::HTTPSocket;
using platform::int64;
using platform::kBlack;
using platform::kWhite;
using platform::Label;
using platform::ProgressBar;
using platform::Ref;
using platform::Timer;

// This window name is the key that the::UpdateWin looks up, so the two must stay equal.
UpdateWin::UpdateWin() : Window("UpdateWin.UpdateWin") {}

void UpdateWin::Layout() {
  // The window has a fixed size of 492 by 106: it is not resizeable, and it has no maximize or
  // full screen button.
  platform::SetProperties(*this, {
                                     {"Width", int64{492}},
                                     {"Height", int64{106}},
                                     {"MinimumWidth", int64{64}},
                                     {"MinimumHeight", int64{64}},
                                     {"MaximumWidth", int64{32000}},
                                     {"MaximumHeight", int64{32000}},
                                     {"Type", int64{0}},
                                     {"Title", "Updating Quorvane 2"},
                                     {"HasCloseButton", true},
                                     {"HasMaximizeButton", false},
                                     {"HasMinimizeButton", true},
                                     {"HasFullScreenButton", false},
                                     {"Resizeable", false},
                                     {"Composite", false},
                                     {"MacProcID", int64{0}},
                                     {"FullScreen", false},
                                     {"DefaultLocation", int64{2}},
                                     {"Visible", true},
                                     {"HasBackgroundColor", false},
                                     {"BackgroundColor", kWhite},
                                     {"MenuBarVisible", true},
                                     {"LiveResize", false},
                                 });
}

void UpdateWin::CreateControls() { CreateControls0(); }

void UpdateWin::CreateControls0() {
  // The maximum of 1000 is what ReceiveProgress scales by. For example, 512 of 2048 bytes gives a
  // share of 0.25 and a bar value of 250.
  AddControl("ProgressBar1", New<ProgressBar>());
  platform::SetProperties(*Cast<ProgressBar>(ControlByName("ProgressBar1")),
                          {
                              {"Name", "ProgressBar1"},
                              {"Left", int64{20}},
                              {"Top", int64{53}},
                              {"Width", int64{452}},
                              {"Height", int64{20}},
                              {"LockLeft", true},
                              {"LockTop", false},
                              {"LockRight", true},
                              {"LockBottom", false},
                              {"Enabled", true},
                              {"Visible", true},
                              {"Transparent", true},
                              {"Indeterminate", false},
                              {"Value", int64{0}},
                              {"MaximumValue", int64{1000}},
                          });

  // The label reads "Download Update" until unzip sets it to "Launching New Version" after a
  // successful installation.
  AddControl("StaticText1", New<Label>());
  platform::SetProperties(*Cast<Label>(ControlByName("StaticText1")),
                          {
                              {"Name", "StaticText1"},
                              {"Left", int64{20}},
                              {"Top", int64{14}},
                              {"Width", int64{182}},
                              {"Height", int64{32}},
                              {"LockLeft", false},
                              {"LockTop", false},
                              {"LockRight", false},
                              {"LockBottom", false},
                              {"Enabled", true},
                              {"Visible", true},
                              {"Transparent", false},
                              {"Value", "Download Update"},
                              {"Multiline", false},
                              {"Selectable", false},
                              {"TextAlignment", int64{0}},
                              {"TextColor", kBlack},
                              {"FontName", "System"},
                              {"FontSize", int64{0}},
                              {"FontUnit", int64{0}},
                              {"Bold", false},
                              {"Italic", false},
                              {"Underline", false},
                              {"TabStop", true},
                          });

  // The socket holds no address of its own: Timer1_Action's Get passes the full URL and the file
  // to write.
  AddControl("httpsocket1", New<HTTPSocket>());
  platform::SetProperties(*Cast<HTTPSocket>(ControlByName("httpsocket1")),
                          {
                              {"Address", ""},
                              {"httpProxyAddress", ""},
                              {"httpProxyPort", int64{0}},
                              {"Port", int64{80}},
                              {"yield", false},
                          });
  // Each lambda captures this, so the handlers act on this window's isDownloaded and failureTold
  // flags.
  Cast<HTTPSocket>(ControlByName("httpsocket1"))
      ->DownloadComplete.Bind([this](HTTPSocket& sender, const std::string& url, int64 status,
                                     const platform::InternetHeaders& headers,
                                     Ref<platform::FolderItem> file) {
        httpsocket1_DownloadComplete(sender, url, status, headers, file);
      });
  Cast<HTTPSocket>(ControlByName("httpsocket1"))
      ->ReceiveProgress.Bind(
          [this](HTTPSocket& sender, int64 received, int64 total, const std::string& data) {
            httpsocket1_ReceiveProgress(sender, received, total, data);
          });
  Cast<HTTPSocket>(ControlByName("httpsocket1"))
      ->Error.Bind([this](HTTPSocket& sender, int64 code) { httpsocket1_Error(sender, code); });

  // With RunMode 1, Timer1 fires once, 500 ms after creation, to start the first request. The
  // completion and error handlers set Mode(1) again, so each retry comes after the same half
  // second.
  AddControl("Timer1", New<Timer>());
  platform::SetProperties(*Cast<Timer>(ControlByName("Timer1")), {
                                                                     {"RunMode", int64{1}},
                                                                     {"Period", int64{500}},
                                                                 });
  Cast<Timer>(ControlByName("Timer1"))->Action.Bind([this](Timer& sender) {
    Timer1_Action(sender);
  });

  // With RunMode 2, Timer2 fires every second and returns at once until isDownloaded is set. It
  // then sets Mode(0) before calling unzip, so the installation starts only once.
  AddControl("Timer2", New<Timer>());
  platform::SetProperties(*Cast<Timer>(ControlByName("Timer2")), {
                                                                     {"RunMode", int64{2}},
                                                                     {"Period", int64{1000}},
                                                                 });
  Cast<Timer>(ControlByName("Timer2"))->Action.Bind([this](Timer& sender) {
    Timer2_Action(sender);
  });
}

// Each accessor looks its control up by name on every call, so these names must match the ones
// given to AddControl.
Ref<ProgressBar> UpdateWin::ProgressBar1() {
  return Cast<ProgressBar>(ControlByName("ProgressBar1"));
}
Ref<Label> UpdateWin::StaticText1() { return Cast<Label>(ControlByName("StaticText1")); }
Ref<HTTPSocket> UpdateWin::httpsocket1() { return Cast<HTTPSocket>(ControlByName("httpsocket1")); }
Ref<Timer> UpdateWin::Timer1() { return Cast<Timer>(ControlByName("Timer1")); }
Ref<Timer> UpdateWin::Timer2() { return Cast<Timer>(ControlByName("Timer2")); }

// isRunningAsAdmin is cleared before the settings are saved.
void UpdateWin::Event_Close() {
  the::App()->isRunningAsAdmin = false;
  // Only an IOException from saving is caught here. It is shown unless an installation error was
  // already shown, and doQuit then follows either way.
  try {
    the::App()->saveSettings();
  } catch (const platform::IOException& e) {
    // After an installation's message this is the same failure again.
    if (!failureTold) platform::MsgBox("Error: " + std::string(e.what()));
  }
  the::MainWin()->doQuit();
}

namespace the {

// Returns the window already known under its name, so repeated calls share one window and its
// download state.
Ref<::UpdateWin> UpdateWin() {
  if (auto existing = Cast<::UpdateWin>(platform::GetImplicitWindow("UpdateWin.UpdateWin")))
    return existing;
  auto window = platform::New<::UpdateWin>();
  // Constructor runs only for a window not found by name, so an existing window is never set up a
  // second time.
  window->Constructor();
  return window;
}

}  // namespace the
