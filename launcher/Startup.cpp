/*
 * Runs the launcher's start-up in three stages, each through the runtime's exception helper.
 * EarlyStartup sets HiDPI support, initialises runtime classes and plugins, and registers the App
 * with its menu bar. Framework initialisation is then given LateStartup, which makes the default
 * window. The event loop runs last. A RuntimeException in one stage skips the later stages and is
 * passed to UnhandledException.
 */
#include "launcher/Startup.h"

#include <exception>

#include "launcher/App.h"
#include "launcher/Identity.h"
#include "launcher/MainWin.h"
#include "launcher/MenuBar1.h"
#include "platform/Runtime.h"

namespace {

// The runtime's exception hook: hands back a RuntimeException instead of
// letting it propagate.
std::exception_ptr CallFunctionWithExceptionHandling(void (*routine)(void*), void* argument) {
  // Only RuntimeException is captured; any other exception leaves through the helper.
  try {
    routine(argument);
  } catch (const platform::RuntimeException&) {
    return std::current_exception();
  }
  return nullptr;
}

// Adapts a plain function to the routine signature the helper takes; the argument is ignored.
template <void (*Step)()>
void callStep(void*) {
  Step();
}

void runFrameworkInitialization() { platform::RunFrameworkInitialization(LateStartup); }

}  // namespace

platform::ProgramDescription LauncherDescription() {
  return {kDisplayName, kHelperFolder, "ditto"};
}

void Main() {
  platform::RuntimeSetExceptionHelper(CallFunctionWithExceptionHandling);
  std::exception_ptr pending =
      platform::RuntimeCallWithExceptionHelper(callStep<EarlyStartup>, nullptr);
  if (!pending) {
    pending =
        platform::RuntimeCallWithExceptionHelper(callStep<runFrameworkInitialization>, nullptr);
  }
  if (!pending)
    pending = platform::RuntimeCallWithExceptionHelper(callStep<platform::RuntimeRun>, nullptr);
  if (pending) platform::UnhandledException(pending);
}

void EarlyStartup() {
  platform::Application::SetSupportsHiDPI(true);
  platform::RuntimeInitExternalClasses();
  platform::InitPluginEntrypoints();
  InitFileTypes();
  NewAppInstance();
  ApplicationAddMenuHandlers();
}

// The launcher declares no document file types.
void InitFileTypes() {}

void NewAppInstance() {
  auto app = platform::New<App>();
  app->x_SetVersionData(kVersionMajor, kVersionMinor, 0, 0, 3, "", kShortVersion, "");
  app->MenuBar(the::MenuBar1());
  platform::RuntimeRegisterAppObject(app);
}

// The application object has no menu handlers of its own.
void ApplicationAddMenuHandlers() {}

void LateStartup() { MakeDefaultView(); }

void MakeDefaultView() { the::MainWin(); }
