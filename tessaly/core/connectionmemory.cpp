#include "core/connectionmemory.h"

#include <sqlite3.h>

#include "core/openstatements.h"

void ReleaseCacheMemory(const QSqlDatabase& connection) {
  if (sqlite3* handle = SqliteHandleOf(connection)) sqlite3_db_release_memory(handle);
}
