#pragma once
// The update window: downloads the update archive with a progress bar and
// installs it.

#include <string>

#include "platform/FolderItem.h"
#include "platform/HTTPSocket.h"
#include "platform/Label.h"
#include "platform/ProgressBar.h"
#include "platform/Timer.h"
#include "platform/Window.h"

class UpdateWin : public platform::Window {
 public:
  UpdateWin();

  bool isDownloaded = false;
  // An error was shown: the run has told its failure.
  bool failureTold = false;

  platform::Ref<platform::ProgressBar> ProgressBar1();
  platform::Ref<platform::Label> StaticText1();
  platform::Ref<platform::HTTPSocket> httpsocket1();
  platform::Ref<platform::Timer> Timer1();
  platform::Ref<platform::Timer> Timer2();

  void httpsocket1_DownloadComplete(platform::HTTPSocket& sender, const std::string& url,
                                    platform::int64 status,
                                    const platform::InternetHeaders& headers,
                                    platform::Ref<platform::FolderItem> file);
  void httpsocket1_ReceiveProgress(platform::HTTPSocket& sender, platform::int64 bytesReceived,
                                   platform::int64 totalBytes, const std::string& newData);
  void httpsocket1_Error(platform::HTTPSocket& sender, platform::int64 code);
  void Timer1_Action(platform::Timer& sender);
  void Timer2_Action(platform::Timer& sender);
  void unzip(platform::Ref<platform::FolderItem> archive);

 protected:
  void Layout() override;
  void CreateControls() override;
  void Event_Close() override;

 private:
  void CreateControls0();
};

namespace the {
// The update window, created (not shown) when it does not exist yet.
platform::Ref<::UpdateWin> UpdateWin();
}  // namespace the
