#pragma once
// The program's start-up: from nothing to a logged-in operator in front of the
// main window.
#include <optional>

// Runs the start-up in its order: the main window (hidden), the database
// connection, the shared module with the upgrade and the settings, the system
// parameters, then the log-in dialog. Returns the exit code when the program ends
// during the start-up (no database, settings that cannot be loaded, the log-in
// left); nothing when the operator is logged in and the message loop should run.
std::optional<int> StartTessaly();

// What later modules create at start-up beside the main window (the batch-issue
// form, the card library's sector) is plugged in here, run after the settings load.
void SetStartupExtension(void (*extension)());
