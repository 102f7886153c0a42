#pragma once
// Running an SQL script file as the settings dialog's runner does: a line that reads "GO"
// (any case, blanks around) ends a batch; the other lines join the batch with their line
// breaks, comments and all. Each batch runs as one text with every statement in it, on both
// back ends. A script holding a NUL character is refused whole: the database would read
// the text only up to it.
//
// The script runs on a connection of its own, opened like the program's for the run and
// closed after it, so that what it sets for its session (SQLite's PRAGMAs, PostgreSQL's SET)
// ends with it. A failing batch stops the run and leaves nothing of itself; the batches before
// it stay done. A batch that begins or ends a transaction itself runs as written. A
// transaction the script leaves open (a BEGIN without COMMIT, or one a failing statement
// broke) is rolled back after the run.
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// The batches of a script, empty ones left out.
QStringList SplitSqlBatches(const QString& script);

// Whether the script holds a character no statement may hold (NUL).
bool HoldsInvalidCharacters(const QString& script);

// The script as it runs: a byte-order mark at the start of any line dropped (pasted files and
// files joined together bring them; PostgreSQL would take one for part of the first word).
QString WithoutByteOrderMarks(const QString& script);

// Whether the script holds anything to run: anything but blanks, "--" comments, "/* */"
// comments and lines reading "GO" (byte-order marks at the starts of lines dropped). A "/*"
// never closed, or closed twice as PostgreSQL's nested comments are, counts as something to
// run: the database says what it makes of it.
bool HoldsStatements(const QString& script);

struct SqlScriptResult {
    bool ok = true;
    bool refused = false;  // nothing ran: the script holds invalid characters (`error` says so)
    QString error;         // the database's text when a batch failed
    int batches = 0;       // the script's batches
    int batchesRun = 0;    // the batches done, in order, before the one that failed (if any)
    // Of those, the first ones whose work is in the database: all of them, unless they left a
    // transaction open that was rolled back (then those up to the last one after which no
    // transaction was open).
    int batchesKept = 0;
    bool rolledBack = false;  // the script left a transaction open: it was rolled back
};

// Runs the script on a connection of its own to the database of `model`; a byte-order mark at
// the start of a line is dropped (WithoutByteOrderMarks). Throws DbError when that connection
// cannot be opened (nothing ran then).
SqlScriptResult RunSqlScript(const QSqlDatabase& model, const QString& script);
