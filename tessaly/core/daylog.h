#pragma once
// The day file of the real-time collection: AppDir() + "Txt/YYYYMMDD.txt", one
// record line per terminal record, lines ending with CR LF.
#include <QString>

#include <stdexcept>

class DayLogError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The day file of today (the program clock).
QString DayLogPath();

// Appends the line and a CR LF to today's file, creating the file when needed.
// The Txt folder must exist; any I/O failure raises DayLogError.
void AppendDayLog(const QString& line);
