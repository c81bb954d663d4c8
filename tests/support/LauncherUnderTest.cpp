// The launcher as the end-to-end tests run it: the real start-up, with the
// compiled-in update host mapped to a loopback server and a scripted
// authorization. Arguments:
//   <host:port>  where the update host's requests go
//   <auth>       granted | cancelled | noref | fail:<status>
//   [close-ms]   closes the update window this long after it has opened
// At the end it says on stderr how often the right was asked for.

#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "launcher/Startup.h"
#include "launcher/UpdateServer.h"
#include "platform/Runtime.h"
#include "platform/TestHooks.h"
#include "platform/Window.h"

namespace {

platform::testing::AuthorizationScript scriptNamed(const std::string& name) {
  using namespace platform::testing;
  if (name == "granted") return kAuthorizationGranted;
  if (name == "cancelled") return kAuthorizationCancelled;
  if (name == "noref") return kAuthorizationNoReference;
  if (name.rfind("fail:", 0) == 0) return AuthorizationFails(std::stoll(name.substr(5)));
  std::fprintf(stderr, "unknown authorization script %s\n", name.c_str());
  std::exit(64);
}

// Watches for the update window and closes it as a user would.
void closeUpdateWindowAfter(int milliseconds) {
  auto* poll = new QTimer;
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, [poll, milliseconds] {
    if (auto window = platform::GetImplicitWindow("UpdateWin.UpdateWin")) {
      poll->stop();
      QTimer::singleShot(milliseconds, [window] { window->Close(); });
    }
  });
  poll->start();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s HOST:PORT AUTH [CLOSE-MS]\n", argv[0]);
    return 64;
  }
  platform::testing::MapHost(kUpdateHost, argv[1]);
  platform::testing::ScriptAuthorization(scriptNamed(argv[2]));
  int closeAfter = argc > 3 ? std::atoi(argv[3]) : -1;

  platform::RuntimeInit(argc, argv);
  if (closeAfter >= 0) {
    platform::RuntimeInitExternalClasses();
    closeUpdateWindowAfter(closeAfter);
  }
  Main();
  int status = platform::RuntimeExit();
  std::fprintf(stderr, "[authorization asked %d times]\n",
               platform::testing::AuthorizationCallsMade().authorize);
  return status;
}
