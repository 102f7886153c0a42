#pragma once
// The program's start-up: from nothing to a logged-in operator in front of the
// main window.
#include <optional>

// Runs the start-up in its order: the main window (hidden), the database
// connection, the shared module with the upgrade and the settings (whose card
// sector goes to the card library), the system
// parameters, then the log-in dialog. Returns the exit code when the program ends
// during the start-up (no database, settings that cannot be loaded, the log-in
// left); nothing when the operator is logged in and the message loop should run.
std::optional<int> StartTessaly();

// The end of the run, after the message loop or a start-up that ended early: stops the
// real-time collection, deletes every window (each form finishes its lists' and reports'
// statements and closes their connections) and closes the program's connections, the main
// one last, so that an SQLite database is left as one file without a write-ahead log.
void EndTessaly();
