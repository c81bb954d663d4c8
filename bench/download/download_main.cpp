// Downloads one URL into one file with HTTPSocket on the event loop, the way
// the update window does; bench/download/run times it against curl.
// Usage: qv2_download URL FILE. Exit status 0 only for a whole 200 answer.

#include <cstdio>
#include <string>

#include "platform/HTTPSocket.h"
#include "platform/Runtime.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s URL FILE\n", argv[0]);
    return 2;
  }
  platform::RuntimeInit(argc, argv);
  platform::RuntimeInitExternalClasses();

  const auto socket = platform::New<platform::HTTPSocket>();
  platform::int64 total = 0, received = 0;
  socket->ReceiveProgress.Bind(
      [&](platform::HTTPSocket&, platform::int64 soFar, platform::int64 all, const std::string&) {
        received = soFar;
        total = all;
      });
  socket->DownloadComplete.Bind([&](platform::HTTPSocket&, const std::string&,
                                    platform::int64 status, const platform::InternetHeaders&,
                                    platform::Ref<platform::FolderItem>) {
    const bool whole = status == 200 && received == total;
    if (!whole) {
      std::fprintf(stderr, "status %lld, %lld of %lld bytes\n", static_cast<long long>(status),
                   static_cast<long long>(received), static_cast<long long>(total));
    }
    platform::Quit(whole ? 0 : 1);
  });
  socket->Error.Bind([](platform::HTTPSocket&, platform::int64 code) {
    std::fprintf(stderr, "error %lld\n", static_cast<long long>(code));
    platform::Quit(1);
  });
  socket->Get(argv[1], platform::New<platform::FolderItem>(argv[2]));
  platform::RuntimeRun();
  return platform::RuntimeExit();
}
