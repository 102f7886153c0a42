#pragma once
// The memory a connection keeps between its statements.
#include <QSqlDatabase>

// Gives back the memory of an SQLite connection's page cache that no statement of it uses (up
// to 64 MiB once a long read filled it); nothing on PostgreSQL. For a connection that read
// much and then waits, such as a reading lane that has been idle a while.
void ReleaseCacheMemory(const QSqlDatabase& connection);
