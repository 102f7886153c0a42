#pragma once
// The reports' own connection to the program's database. The summaries build their result
// tables on it as TEMPORARY tables, so that each table is private to this workstation and
// this connection (another workstation's run never replaces it, and the sweeps of other
// connections never see it), and so that no statement of the main connection (a list being
// read) stands in the way of replacing a table.
#include <QSqlDatabase>

// The report connection, opened on first use like DM_main().acn (and opened again when
// DM_main().acn now names another database). Throws DbError when it cannot be opened.
QSqlDatabase ReportConnection();

// Closes the report connection; its temporary tables go with it.
void CloseReportConnection();
