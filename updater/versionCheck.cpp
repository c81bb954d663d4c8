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

int64 truncateVersion(double value) {
  // 2^63 is exact in a double; anything from there up does not fit.
  constexpr double kLimit = 9223372036854775808.0;
  if (!(value >= -kLimit && value < kLimit)) return std::numeric_limits<int64>::min();
  return static_cast<int64>(value);
}

void versionCheck::Event_PageReceived(const std::string&, int64, const platform::InternetHeaders&,
                                      const std::string& body) {
  receivedData = true;
  if (body.empty()) {
    reportNoConnection();
    return;
  }
  double announced = platform::Val(body);
  if (announced == static_cast<double>(the::App()->currentVersion)) {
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
