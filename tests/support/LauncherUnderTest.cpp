// The launcher as the end-to-end tests run it: the real start-up, with the
// compiled-in update host mapped to a loopback server, a scripted
// authorization and the build tree's ditto. Arguments:
//   <host:port>  where the update host's requests go
//   <auth>       granted | cancelled | noref | fail:<status>
//   [close-ms]   closes the update window this long after it has opened
//                (-1: never)
//   [trace]      says on stderr, in milliseconds since the process started,
//                when the update window came and when the download completed
// At the end it says on stderr how often the right was asked for.

#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "launcher/App.h"
#include "launcher/Startup.h"
#include "launcher/UpdateServer.h"
#include "platform/Runtime.h"
#include "platform/TestHooks.h"
#include "platform/Window.h"
#include "updater/UpdateWin.h"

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
void closeUpdateWindowAfter(QTimer& poll, int milliseconds) {
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&poll, milliseconds] {
    if (auto window = platform::GetImplicitWindow("UpdateWin.UpdateWin")) {
      poll.stop();
      QTimer::singleShot(milliseconds, [window] { window->Close(); });
    }
  });
  poll.start();
}

const auto gStart = std::chrono::steady_clock::now();

double elapsedMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - gStart).count();
}

// Notes the window's arrival (its timers start with it) and the end of the
// download, without polling while the download runs.
void traceUpdate(QTimer& poll) {
  poll.setTimerType(Qt::PreciseTimer);
  poll.setInterval(1);
  QObject::connect(&poll, &QTimer::timeout, [&poll] {
    auto window = platform::Cast<UpdateWin>(platform::GetImplicitWindow("UpdateWin.UpdateWin"));
    if (!window) return;
    poll.stop();
    std::fprintf(stderr, "[trace window %.1f]\n", elapsedMs());
    window->httpsocket1()->DownloadComplete.Bind(
        [](auto&&...) { std::fprintf(stderr, "[trace downloaded %.1f]\n", elapsedMs()); });
  });
  poll.start();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s HOST:PORT AUTH [CLOSE-MS]\n", argv[0]);
    return 64;
  }
  platform::testing::MapHost(kUpdateHost, argv[1]);
  platform::testing::UseShellHelperFolder(QV2_BUILD_HELPER_DIR);
  platform::testing::ScriptAuthorization(scriptNamed(argv[2]));
  int closeAfter = argc > 3 ? std::atoi(argv[3]) : -1;
  bool trace = argc > 4 && std::string(argv[4]) == "trace";

  platform::RuntimeInit(argc, argv);
  platform::RuntimeClaimSingleInstance(kGameTitle);
  {
    // The watchers go before the engine's application does.
    std::optional<QTimer> closer, tracer;
    if (closeAfter >= 0 || trace) platform::RuntimeInitExternalClasses();
    if (closeAfter >= 0) closeUpdateWindowAfter(closer.emplace(), closeAfter);
    if (trace) traceUpdate(tracer.emplace());
    Main();
  }
  int status = platform::RuntimeExit();
  std::fprintf(stderr, "[authorization asked %d times]\n",
               platform::testing::AuthorizationCallsMade().authorize);
  return status;
}
