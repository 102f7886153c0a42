#pragma once
// Named groups of consumption terminals (fz, and one fzmx row per member), and the terminal
// list text they and the pending pushes store: three-digit numbers separated by one
// character, "001,002,003,005".
#include "core/database.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// The members of a terminal list text: the three characters at positions 1, 5, 9, ...
// (counting from 1) of the trimmed text, for as long as the position lies before its end.
QStringList TerminalListNumbers(const QString& text);
// The terminal list text of three-digit numbers: joined with ",", which TerminalListNumbers
// reads back.
QString TerminalListText(const QStringList& numbers);

// The longest group text fz.jh holds (15 terminals).
inline constexpr int kMaxGroupTextLength = 60;
// A group text as operators must type it: NNN(,NNN)* with an optional trailing comma, each
// number 000-255 and named once, at most kMaxGroupTextLength characters.
bool IsValidTerminalGroupText(const QString& text);

enum class GroupEdit { Done, NameExists };

// Adds the group with its member rows and its log line, in one transaction. A name already
// stored (the unique index decides, whichever workstation was first) gives NameExists and
// writes nothing.
GroupEdit AddTerminalGroup(const QString& name, const QString& terminals, const QString& remark,
                           const QSqlDatabase& connection = DM_main().acn);
// Replaces the group's terminals and remark, its member rows, and logs it, in one transaction.
void ModifyTerminalGroup(const QString& name, const QString& terminals, const QString& remark,
                         const QSqlDatabase& connection = DM_main().acn);
// Deletes the group and its member rows, and logs it, in one transaction.
void DeleteTerminalGroup(const QString& name, const QSqlDatabase& connection = DM_main().acn);
