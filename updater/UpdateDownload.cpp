// The update window's download: request, progress, completion, retry, and
// the hand-over to the installation.

#include "launcher/App.h"
#include "updater/UpdateWin.h"

using platform::FolderItem;
using platform::HTTPSocket;
using platform::int64;
using platform::Ref;
using platform::Timer;

void UpdateWin::Timer1_Action(Timer&) {
  // A new request shows no progress yet, whatever the last one showed.
  ProgressBar1()->Indeterminate(false);
  ProgressBar1()->Value(0);
  httpsocket1()->Get(the::App()->dataPath + "quorvane2_mac.zip",
                     the::App()->getAppFile("updatedata.zip"));
}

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
                                             const platform::InternetHeaders& headers,
                                             Ref<FolderItem> file) {
  // Only a success with the whole announced body is worth installing.
  if (!platform::IsWholeSuccess(status, headers, file->Length())) {
    // An error page or a cut-short body: fetch again after Timer1's pause.
    Timer1()->Mode(1);
    return;
  }
  isDownloaded = true;
}

void UpdateWin::httpsocket1_Error(HTTPSocket&, int64) {
  if (isDownloaded) return;
  // Every failure waits for Timer1's pause: a server that is down would
  // otherwise be asked thousands of times a second, and a file that cannot
  // be made would re-enter Get from inside its own call.
  Timer1()->Mode(1);
}

void UpdateWin::Timer2_Action(Timer& sender) {
  if (!isDownloaded) return;
  sender.Mode(0);
  unzip(the::App()->getAppFile("updatedata.zip"));
}
