// The text files beside the database that keep terminal records as they arrived: the day
// file of the real-time collection (Txt/YYYYMMDD.txt, see AppendDayLog) and the rejects
// file beside it for records whose card number does not fit the day file's line.
#pragma once

#include "terminals/terminalrecord.h"

#include <QString>

// Appends the line to today's day file, creating the Txt folder when it is missing.
// Throws DayLogError when the line cannot be written.
void WriteDayFileLine(const RecordTextLine& line);

// Today's rejects file: Txt/YYYYMMDD-rejected.txt.
QString RejectsFilePath();

// Appends the record's 25 bytes as 50 hexadecimal digits and a CR LF to today's rejects
// file, creating the folder when needed. Throws DayLogError when it cannot be written.
void WriteRejectedRecord(const TerminalRecord& record);
