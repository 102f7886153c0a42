#pragma once
// system.ini beside the program: the two settings that belong to the
// workstation rather than to the site, in section [SYSTEM]:
//   Rport     the desktop card reader's COM port (default 1)
//   IsBackUp  1 = offer a database backup when the program ends (default 0)
#include <QString>
#include <QStringList>

inline constexpr const char* kSystemIniFileName = "system.ini";

struct WorkstationSettings {
    int readerPort = 1;
    bool backupOnExit = false;
    // One text per value that could not be read (the default was used instead).
    QStringList problems;
};

// Reads AppDir() + "system.ini"; a missing file or key gives the defaults.
WorkstationSettings ReadSystemIni();
// Reads the named file.
WorkstationSettings ReadSystemIni(const QString& path);

// Writes [SYSTEM] Rport and IsBackUp ("1" or "0") to AppDir() + "system.ini", keeping the
// file's other keys. False when the file cannot be written.
bool WriteSystemIni(int readerPort, bool backupOnExit);
