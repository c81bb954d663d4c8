// The launcher as the end-to-end tests run it: the real start-up, with the
// compiled-in update host mapped to a loopback server, a scripted
// authorization and the build tree's ditto. Arguments:
//   <host:port>  where the update host's requests go
//   <auth>       granted | cancelled | noref | fail:<status>
// then, in any order:
//   <close-ms>   closes the update window this long after it has opened
//                (-1: never)
//   trace        says on stderr, in milliseconds since the process started,
//                when the update window came, when each download completed
//                and with what status, and at each download error its code,
//                the size of the download file and the room left on its file
//                system; at both, what the progress bar shows ("busy" or its
//                value)
//   idle-limit:<ms>  shortens the sockets' idle limits to this
//   helpers:<folder> takes the helpers from this folder instead of the build
//                tree's (one that does not exist: an installation without them)
// At the end it says on stderr how often the right was asked for and how
// many programs it started: a test then knows that no game was started
// without waiting for one that does not come.

#include <sys/statvfs.h>

#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "launcher/App.h"
#include "launcher/Startup.h"
#include "launcher/UpdateServer.h"
#include "platform/Runtime.h"
#include "platform/Window.h"
#include "support/PlatformTesting.h"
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
      // The close waits on the poll timer, which goes before the engine does,
      // and holds the window only weakly: a run that ended first (an
      // installation quits) leaves nothing to close.
      std::weak_ptr<platform::Window> weak = window.shared();
      QTimer::singleShot(milliseconds, &poll, [weak] {
        if (auto alive = weak.lock()) alive->Close();
      });
    }
  });
  poll.start();
}

const auto gStart = std::chrono::steady_clock::now();

double elapsedMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - gStart)
      .count();
}

std::string barShown(UpdateWin& window) {
  const auto bar = window.ProgressBar1();
  if (bar->Indeterminate()) return "busy";
  char value[32];
  std::snprintf(value, sizeof value, "%.0f", bar->Value());
  return value;
}

// Notes the window's arrival (its timers start with it) and the end of each
// download, without polling while the download runs.
void traceUpdate(QTimer& poll) {
  poll.setTimerType(Qt::PreciseTimer);
  poll.setInterval(1);
  QObject::connect(&poll, &QTimer::timeout, [&poll] {
    auto window = platform::Cast<UpdateWin>(platform::GetImplicitWindow("UpdateWin.UpdateWin"));
    if (!window) return;
    poll.stop();
    std::fprintf(stderr, "[trace window %.1f]\n", elapsedMs());
    // The socket is the window's own: a Ref in its handlers would keep both alive.
    UpdateWin* traced = window.get();
    window->httpsocket1()->DownloadComplete.Bind(
        [traced](platform::HTTPSocket&, const std::string&, platform::int64 status, auto&&...) {
          std::fprintf(stderr, "[trace downloaded %.1f status %lld bar %s]\n", elapsedMs(),
                       static_cast<long long>(status), barShown(*traced).c_str());
        });
    window->httpsocket1()->Error.Bind([traced](platform::HTTPSocket&, platform::int64 code) {
      auto file = the::App()->getAppFile("updatedata.zip");
      struct statvfs fs {};
      const std::string folder = file->NativePath().substr(0, file->NativePath().rfind('/'));
      const double free =
          ::statvfs(folder.c_str(), &fs) == 0 ? static_cast<double>(fs.f_bavail) * fs.f_frsize : -1;
      std::fprintf(stderr, "[trace error %lld file %lld free %.0f at %.1f bar %s]\n",
                   static_cast<long long>(code),
                   static_cast<long long>(file->Exists() ? file->Length() : -1), free, elapsedMs(),
                   barShown(*traced).c_str());
    });
  });
  poll.start();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: %s HOST:PORT AUTH [CLOSE-MS] [trace] [idle-limit:MS] [helpers:FOLDER]\n",
                 argv[0]);
    return 64;
  }
  platform::testing::MapHost(kUpdateHost, argv[1]);
  platform::testing::UseShellHelperFolder(QV2_BUILD_HELPER_DIR);
  platform::testing::ScriptAuthorization(scriptNamed(argv[2]));
  platform::testing::RecordLaunches();
  int closeAfter = -1;
  bool trace = false;
  for (int i = 3; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "trace") {
      trace = true;
    } else if (option.rfind("idle-limit:", 0) == 0) {
      platform::testing::ShortenIdleLimits(std::stoll(option.substr(11)));
    } else if (option.rfind("helpers:", 0) == 0) {
      platform::testing::UseShellHelperFolder(option.substr(8));
    } else {
      closeAfter = std::stoi(option);
    }
  }

  platform::RuntimeDescribeProgram(LauncherDescription());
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
  std::fprintf(stderr, "[launches %zu]\n", platform::testing::LaunchesMade().size());
  return status;
}
