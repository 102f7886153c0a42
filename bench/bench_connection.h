// The database a benchmark measures on, named on its command line by a Data Link string.
#pragma once

#include <QString>

// Opens DM_main().acn on the database `connection` names; false after printing why the text
// names none. Throws DbError when the database cannot be opened.
bool OpenNamedDatabase(const QString& connection);
