/*
 * Base class for the program's application object. It holds version data, the menu bar, a
 * process-wide HiDPI flag, and an Open hook for subclasses. SetSupportsHiDPI changes scaling only
 * before the engine's application exists. The menu bar setter checks that it runs on the UI
 * thread.
 */
#pragma once

#include <string>

#include "platform/FolderItem.h"
#include "platform/Menu.h"
#include "platform/Object.h"

namespace platform {

class Application : public Object {
 public:
  ~Application() override;

  // The application's Open event, raised once after start-up.
  virtual void Event_Open() {}

  static void SetSupportsHiDPI(bool supported);
  static bool SupportsHiDPI();

  // Stores all eight values, but only the short version reaches the engine, and only when the
  // engine's application already exists.
  void x_SetVersionData(int64 major, int64 minor, int64 bug, int64 nonRelease, int64 stage,
                        std::string longVersion, std::string shortVersion, std::string packageInfo);
  int64 MajorVersion() const { return major_; }
  int64 MinorVersion() const { return minor_; }
  int64 BugVersion() const { return bug_; }
  int64 NonReleaseVersion() const { return nonRelease_; }
  int64 StageCode() const { return stage_; }
  const std::string& LongVersion() const { return longVersion_; }
  const std::string& ShortVersion() const { return shortVersion_; }
  const std::string& PackageInfo() const { return packageInfo_; }

  Ref<platform::MenuBar> MenuBar() const { return menuBar_; }
  void MenuBar(Ref<platform::MenuBar> bar);

  // The running program's own file.
  Ref<FolderItem> ExecutableFile() const;

 private:
  // Zero and empty until x_SetVersionData is called.
  int64 major_ = 0, minor_ = 0, bug_ = 0, nonRelease_ = 0, stage_ = 0;
  std::string longVersion_, shortVersion_, packageInfo_;
  Ref<platform::MenuBar> menuBar_;
};

}  // namespace platform
