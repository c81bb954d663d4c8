#include "updater/versionCheck.h"

#include <limits>

#include "launcher/App.h"
#include "launcher/MainWin.h"
#include "platform/Dialogs.h"
#include "platform/Text.h"
#include "updater/Module1.h"
#include "updater/UpdateWin.h"

using platform::int64;

namespace {

void reportNoConnection() {
  platform::Beep();
  platform::MsgBox("Internet connection required!");
  the::MainWin()->doQuit();
}

}  // namespace

versionCheck::versionCheck() { IdleLimit(kIdleLimit); }

int64 truncateVersion(double value) {
  // 2^63 is exact in a double; anything from there up does not fit.
  constexpr double kLimit = 9223372036854775808.0;
  if (!(value >= -kLimit && value < kLimit)) return std::numeric_limits<int64>::min();
  return static_cast<int64>(value);
}

void versionCheck::Event_PageReceived(const std::string&, int64 status,
                                      const platform::InternetHeaders& headers,
                                      const std::string& body) {
  receivedData = true;
  // An error page or a version cut short would be read as another version
  // and start an update; neither is an answer.
  if (body.empty() || !platform::IsWholeSuccess(status, headers, static_cast<int64>(body.size()))) {
    reportNoConnection();
    return;
  }
  double announced = platform::Val(body);
  // A recorded version counts only while its game can start; else it is
  // installed again. The record itself stays until a new one replaces it.
  if (announced == static_cast<double>(the::App()->currentVersion) &&
      the::App()->startableBundle()->IsLaunchable()) {
    the::App()->launchGame();
    the::MainWin()->doQuit();
    return;
  }
  // An update whose record cannot be saved would be undone at its end;
  // the installed game is played instead.
  if (std::string why = the::App()->whySettingsCannotBeSaved(); !why.empty()) {
    platform::MsgBox("Error: " + why);
    the::App()->launchGame();
    the::MainWin()->doQuit();
    return;
  }
  bool ok = Module1::LaunchAsAdministrator(the::App()->ExecutableFile(), {});
  if (ok) {
    the::App()->newVersion = truncateVersion(platform::Val(body));
    the::UpdateWin()->Show();
  } else {
    the::MainWin()->doQuit();
  }
}

void versionCheck::Event_Error(int64) {
  if (receivedData) return;
  reportNoConnection();
}
