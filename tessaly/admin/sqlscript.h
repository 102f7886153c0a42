#pragma once
// Running an SQL script file as the settings dialog's runner does: a line that reads "GO"
// (any case, blanks around) ends a batch; every other line joins the batch after one blank.
// Each batch runs as one text with every statement in it, on both back ends. A failing
// batch stops the run; the batches before it stay done.
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// The batches of a script, empty ones left out.
QStringList SplitSqlBatches(const QString& script);

struct SqlScriptResult {
    bool ok = true;
    QString error;     // the database's text when a batch failed
    int batchesRun = 0;
};

SqlScriptResult RunSqlScript(const QSqlDatabase& connection, const QString& script);
