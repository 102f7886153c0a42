#pragma once
// The program folder: every file the program reads or writes is named relative to it.

#include <QString>

// The folder of the running executable, with a trailing '/'. The environment variable
// TESSALY_HOME overrides it (installed layouts and tests); SetAppDir overrides both.
QString AppDir();

// Replaces the program folder for the rest of the run (tests point it at a scratch folder).
// An empty text returns to the default.
void SetAppDir(const QString& folder);
