#include "platform/Runtime.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <typeinfo>

#include "platform/Application.h"
#include "platform/Shell.h"
#include "platform/Window.h"

#include "internal/Demangle.h"
#include "qt/NativeWindow.h"
#include "qt/Terminal.h"

#include "posix/FileDescriptor.h"
#include "posix/RegularFile.h"

namespace platform {

namespace {

ProgramDescription gProgram;

int gArgc = 0;
char** gArgv = nullptr;
// Qt keeps a reference to argc, so it lives here; used when RuntimeInit was
// not called.
char* gFallbackArgv[] = {nullptr, nullptr};

ExceptionHelper gExceptionHelper = nullptr;
Ref<Application> gApp;

// The application we created (and so delete at the exit step); null when
// one existed before us, as in the tests.
QApplication* gOwnedApplication = nullptr;
bool gHeadless = false;

int gExitCode = 0;
// Quit was asked for before the loop ran, or while it ran; RuntimeRun consumes it.
bool gQuitPending = false;
bool gReporting = false;

constexpr int kUnhandledExceptionStatus = 1;

bool HasEnv(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0';
}

// Which Qt platforms to try, or empty to leave Qt's own choice. Without a
// display the runtime runs on the offscreen platform; with one, an unreachable
// display falls back to it instead of aborting the process.
std::string PlatformChoice() {
#ifdef __APPLE__
  return {};
#else
  if (HasEnv("QT_QPA_PLATFORM")) return {};
  if (HasEnv("WAYLAND_DISPLAY")) return "wayland;xcb;offscreen";
  if (HasEnv("DISPLAY")) return "xcb;offscreen";
  return "offscreen";
#endif
}

bool gEngineQuieted = false;
QtMessageHandler gEngineMessageHandler = nullptr;  // the one before ours; null: Qt's default

// The terminal story is the runtime's own. Without a display the engine's
// platform warns about every window feature it lacks, and a session without
// a runtime folder is no news to the user: those lines are dropped.
void QuietEngine(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (gHeadless && message.startsWith(QLatin1String("This plugin does not support"))) return;
  if (message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) return;
  if (gEngineMessageHandler) {
    gEngineMessageHandler(type, context, message);
  } else {
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
  }
}

// The report's one line: class, error number when there is one, message.
std::string Describe(std::exception_ptr exception) {
  try {
    std::rethrow_exception(exception);
  } catch (const RuntimeException& e) {
    std::string text = e.ClassName();
    if (e.ErrorNumber() != 0) text += " (ErrorNumber " + std::to_string(e.ErrorNumber()) + ")";
    return text + ": " + e.what();
  } catch (const std::exception& e) {
    return Demangle(typeid(e).name()) + ": " + e.what();
  } catch (...) {
    return "an exception of unknown class";
  }
}

}  // namespace

void RuntimeDescribeProgram(ProgramDescription program) { gProgram = std::move(program); }

const ProgramDescription& DescribedProgram() { return gProgram; }

void RuntimeInit(int argc, char** argv) {
  gArgc = argc;
  gArgv = argv;
}

void RuntimeClaimSingleInstance(const std::string& applicationName) {
  // The lock lives beside the application's settings, in its folder in the
  // user's preferences folder; the first instance makes both.
  Ref<FolderItem> preferences = SpecialFolder::Preferences();
  Ref<FolderItem> folder = preferences ? preferences->Child(applicationName) : nullptr;
  if (!folder) return;
  if (!folder->Exists()) folder->CreateAsFolder();
  Ref<FolderItem> lockFile = folder->Child("instance.lock");
  if (!lockFile) return;
  // Close-on-exec: the game and the helpers we start must not hold it after us.
  posix::FileDescriptor lock(posix::OpenRegularFile(lockFile->NativePath(), O_RDWR | O_CREAT).fd);
  if (!lock) return;
  if (flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
    // The descriptor stays open for the process's life; the kernel lets the
    // lock go when the process ends, a crash included.
    lock.release();
    return;
  }
  if (errno != EWOULDBLOCK) return;
  terminal::PrintError(applicationName + " is already running.");
  std::exit(0);
}

void RuntimeSetExceptionHelper(ExceptionHelper helper) { gExceptionHelper = helper; }

std::exception_ptr RuntimeCallWithExceptionHelper(void (*routine)(void*), void* argument) {
  if (!gExceptionHelper) throw RuntimeException("no exception helper was set");
  return gExceptionHelper(routine, argument);
}

void RuntimeInitExternalClasses() {
  if (!gEngineQuieted) {
    gEngineQuieted = true;
    gEngineMessageHandler = qInstallMessageHandler(QuietEngine);
  }
  if (!QCoreApplication::instance()) {
    if (!gArgv) {
      // The name the process was started under, as the C library kept it.
      gFallbackArgv[0] = program_invocation_name;
      gArgc = 1;
      gArgv = gFallbackArgv;
    }
    const std::string choice = PlatformChoice();
    // The choice is ours, not the environment's: programs we start (the game)
    // must not inherit it.
    if (!choice.empty()) qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(choice));
    gOwnedApplication = new QApplication(gArgc, gArgv);
    if (!choice.empty()) qunsetenv("QT_QPA_PLATFORM");
  }
  if (!gProgram.displayName.empty()) {
    const QString name = QString::fromStdString(gProgram.displayName);
    QGuiApplication::setApplicationName(name);
    QGuiApplication::setApplicationDisplayName(name);
  }
  // A closed window never ends the program: only Quit does.
  QApplication::setQuitOnLastWindowClosed(false);
  gHeadless = QGuiApplication::platformName() == QLatin1String("offscreen") ||
              QGuiApplication::platformName() == QLatin1String("minimal");
}

// Authorization binds nothing in advance; the shell finds its helper folder
// now, before any command needs it.
void InitPluginEntrypoints() { shell::FindHelperFolder(); }

void RuntimeRegisterAppObject(Ref<Application> app) { gApp = std::move(app); }

Ref<Application> GetAppObject() { return gApp; }

void RunFrameworkInitialization(void (*lateStartup)()) {
  CheckUIThread();
  lateStartup();
  QTimer::singleShot(0, qApp, [] {
    Dispatch([] {
      if (Ref<Application> app = gApp) app->Event_Open();
    });
  });
}

void RuntimeRun() {
  CheckUIThread();
  if (!gQuitPending) QCoreApplication::exec();
  gQuitPending = false;
}

void Quit(int64 exitCode) {
  gExitCode = static_cast<int>(exitCode);
  gQuitPending = true;
  // Ends every running loop, the modal ones included.
  QCoreApplication::exit(gExitCode);
}

void UnhandledException(std::exception_ptr exception) {
  const std::string text = Describe(exception);
  terminal::PrintError("Unhandled exception: " + text);
  // A second failure while the first is on screen only adds its line.
  if (!gReporting && QCoreApplication::instance() && !gHeadless) {
    gReporting = true;
    QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(),
                    QStringLiteral("An unhandled exception occurred; the application will quit."));
    box.setInformativeText(QString::fromStdString(text));
    box.exec();
    gReporting = false;
  }
  Quit(kUnhandledExceptionStatus);
}

int RuntimeExit() {
  gApp = nullptr;
  ReleaseOpenWindows();
  if (gOwnedApplication) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete gOwnedApplication;
    gOwnedApplication = nullptr;
  }
  return gExitCode;
}

bool IsHeadless() { return gHeadless; }

void Dispatch(const std::function<void()>& handler) noexcept {
  try {
    handler();
  } catch (...) {
    UnhandledException(std::current_exception());
  }
}

}  // namespace platform
