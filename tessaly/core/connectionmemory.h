#pragma once
// The memory a connection keeps between its statements.
#include <QSqlDatabase>

// Gives back the memory of an SQLite connection's page cache that no statement of it uses (up
// to 64 MiB once a long read filled it); nothing on PostgreSQL. For a connection that read
// much once and then waits, such as a list's count of its totals.
void ReleaseCacheMemory(const QSqlDatabase& connection);
