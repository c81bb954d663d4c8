#pragma once
// The runtime: start-up services, the application object's registration,
// the event loop, quitting and the report of unhandled exceptions.

#include <exception>
#include <string>

#include "platform/Object.h"

namespace platform {

class Application;

// What the framework knows of the program it runs: nothing until the program
// tells it, before RuntimeInitExternalClasses.
struct ProgramDescription {
  // The user's name for the program, in message boxes and as the window
  // class; the executable keeps its own name. Empty: the engine's default.
  std::string displayName;
  // The folder of the program's helper programs, relative to the folder of
  // its executable. Empty: it has none.
  std::string helperFolder;
  // The one command of its own that the program's shell commands run from
  // the helper folder, whatever PATH holds. Empty: none.
  std::string helperCommand;
};
void RuntimeDescribeProgram(ProgramDescription program);
const ProgramDescription& DescribedProgram();

// Step one of the process: takes the process's arguments for the engine.
void RuntimeInit(int argc, char** argv);

// Makes this process the user's one running instance of the named
// application, before anything of the application exists. When another
// process is that instance, says so on stderr and ends this process at once
// with status 0, having created nothing. The claim lasts as long as the
// process, however it ends, and as long as each program FolderItem::Launch
// starts meanwhile runs: the game started by the launcher is the running
// instance until it ends. A lock that cannot be made at all (no user
// folder) lets the process run.
void RuntimeClaimSingleInstance(const std::string& applicationName);

// The exception hook: calls a routine with one pointer argument and returns
// the RuntimeException it raised (null when none); other exceptions propagate.
using ExceptionHelper = std::exception_ptr (*)(void (*routine)(void*), void* argument);
void RuntimeSetExceptionHelper(ExceptionHelper helper);
// Runs a routine through the hook that was set.
std::exception_ptr RuntimeCallWithExceptionHelper(void (*routine)(void*), void* argument);

// Makes the framework's classes ready: creates the engine's application.
void RuntimeInitExternalClasses();
// Binds the plug-ins (the shell and authorization layers).
void InitPluginEntrypoints();

void RuntimeRegisterAppObject(Ref<Application> app);
Ref<Application> GetAppObject();

// Initialises the framework, runs the given late start-up routine and queues
// the application's Open event, which the event loop raises once.
void RunFrameworkInitialization(void (*lateStartup)());
// Runs the event loop until the application quits.
void RuntimeRun();

// Ends the application; the process exits with this code.
void Quit(int64 exitCode);

// The report of unhandled exceptions: a message on stderr, a message box
// where a display exists. The application then ends with a non-zero status.
void UnhandledException(std::exception_ptr exception);

// The exit step: the process's exit status.
int RuntimeExit();

// True when no display exists and the runtime tells its story on the terminal.
bool IsHeadless();

// Runs an event handler: an exception that escapes it goes to the report of
// unhandled exceptions and never through the engine's event loop.
void Dispatch(const std::function<void()>& handler) noexcept;

}  // namespace platform
