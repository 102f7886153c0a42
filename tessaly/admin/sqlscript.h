#pragma once
// Running an SQL script file as the settings dialog's runner does: a line that reads "GO"
// (any case, blanks around) ends a batch; every other line joins the batch after one blank,
// without its "--" comment. Each batch runs as one text with every statement in it, on both
// back ends. A failing batch stops the run; the batches before it stay done. A transaction
// the script leaves open (a BEGIN without COMMIT, or one a failing statement broke) is
// rolled back after the run.
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// The batches of a script, empty ones left out.
QStringList SplitSqlBatches(const QString& script);

struct SqlScriptResult {
    bool ok = true;
    QString error;     // the database's text when a batch failed
    int batchesRun = 0;
    bool rolledBack = false;  // the script left a transaction open: it was rolled back
};

SqlScriptResult RunSqlScript(const QSqlDatabase& connection, const QString& script);
