#pragma once
// The start-up sequence that leads into the event loop.

#include "platform/Runtime.h"

// What the framework is told of the launcher before it starts: the user's
// name for it, and its own "ditto", which the installation's command runs
// from the launcher's helper folder.
platform::ProgramDescription LauncherDescription();

void Main();
void EarlyStartup();
void InitFileTypes();
void NewAppInstance();
void ApplicationAddMenuHandlers();
void LateStartup();
void MakeDefaultView();
