// The update window's download: request, progress, completion, retry, and
// the hand-over to the installation.

#include <charconv>
#include <cmath>

#include "launcher/App.h"
#include "updater/UpdateWin.h"

using platform::FolderItem;
using platform::HTTPSocket;
using platform::int64;
using platform::Ref;
using platform::Timer;

namespace {

// A completion is only worth installing when the server answered with
// success and the whole announced body is in the file.
bool isUsableArchive(int64 status, const platform::InternetHeaders& headers, const FolderItem& file) {
  if (status < 200 || status > 299) return false;
  std::string declared = headers.Value("Content-length");
  if (declared.empty()) return true;
  int64 length = 0;
  auto [end, error] = std::from_chars(declared.data(), declared.data() + declared.size(), length);
  return error == std::errc() && end == declared.data() + declared.size() && file.Length() == length;
}

}  // namespace

void UpdateWin::requestArchive() {
  httpsocket1()->Get(the::App()->dataPath + "quorvane2_mac.zip", the::App()->getAppFile("updatedata.zip"));
}

void UpdateWin::Timer1_Action(Timer&) { requestArchive(); }

void UpdateWin::httpsocket1_ReceiveProgress(HTTPSocket&, int64 bytesReceived, int64 totalBytes,
                                            const std::string&) {
  try {
    // Without a total the share is unknown: the bar shows activity instead.
    if (totalBytes <= 0) {
      ProgressBar1()->Indeterminate(true);
      return;
    }
    ProgressBar1()->Indeterminate(false);
    double share = static_cast<double>(bytesReceived) / static_cast<double>(totalBytes);
    double maximum = static_cast<double>(ProgressBar1()->Maximum());
    ProgressBar1()->Value(maximum * share);
  } catch (...) {
    // The bar is only a display; the download goes on whatever befalls it.
  }
}

void UpdateWin::httpsocket1_DownloadComplete(HTTPSocket&, const std::string&, int64 status,
                                             const platform::InternetHeaders& headers, Ref<FolderItem> file) {
  if (!isUsableArchive(status, headers, *file)) {
    // An error page or a cut-short body: fetch again after Timer1's pause.
    Timer1()->Mode(1);
    return;
  }
  isDownloaded = true;
}

void UpdateWin::httpsocket1_Error(HTTPSocket&, int64 code) {
  if (isDownloaded) return;
  if (code == HTTPSocket::kErrorFileNotCreated || code == HTTPSocket::kErrorFileNotWritten) {
    // The target file is the trouble, not the server: an immediate retry
    // would re-enter Get from inside its own call, so wait for Timer1.
    Timer1()->Mode(1);
    return;
  }
  requestArchive();
}

void UpdateWin::Timer2_Action(Timer& sender) {
  if (!isDownloaded) return;
  sender.Mode(0);
  unzip(the::App()->getAppFile("updatedata.zip"));
}
