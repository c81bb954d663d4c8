#include "platform/Application.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include "platform/Window.h"

namespace platform {

namespace {

bool gSupportsHiDPI = false;

}  // namespace

Application::~Application() = default;

void Application::SetSupportsHiDPI(bool supported) {
  gSupportsHiDPI = supported;
  // The policy counts only before the engine's application exists. A program
  // that supports fractional scale factors gets them; one that does not is
  // drawn at whole multiples, as a low-resolution program expects.
  if (!QCoreApplication::instance()) {
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        supported ? Qt::HighDpiScaleFactorRoundingPolicy::PassThrough
                  : Qt::HighDpiScaleFactorRoundingPolicy::Round);
  }
}

bool Application::SupportsHiDPI() { return gSupportsHiDPI; }

void Application::x_SetVersionData(int64 major, int64 minor, int64 bug, int64 nonRelease,
                                   int64 stage, std::string longVersion, std::string shortVersion,
                                   std::string packageInfo) {
  major_ = major;
  minor_ = minor;
  bug_ = bug;
  nonRelease_ = nonRelease;
  stage_ = stage;
  longVersion_ = std::move(longVersion);
  shortVersion_ = std::move(shortVersion);
  packageInfo_ = std::move(packageInfo);
  if (QCoreApplication::instance()) {
    QCoreApplication::setApplicationVersion(QString::fromStdString(shortVersion_));
  }
}

void Application::MenuBar(Ref<platform::MenuBar> bar) {
  CheckUIThread();
  menuBar_ = std::move(bar);
}

Ref<FolderItem> Application::ExecutableFile() const {
  return New<FolderItem>(QCoreApplication::applicationFilePath().toStdString());
}

}  // namespace platform
