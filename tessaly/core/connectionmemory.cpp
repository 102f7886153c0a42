#include "core/connectionmemory.h"

#include <sqlite3.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "core/openstatements.h"

void ReleaseCacheMemory(const QSqlDatabase& connection) {
  sqlite3* handle = SqliteHandleOf(connection);
  if (!handle) return;
  sqlite3_db_release_memory(handle);
#ifdef __GLIBC__
  // The pages go back to the C library's heap, where those that lie between blocks still in use
  // stay resident (a reading thread's heap gives back only its free end): the free pages of
  // every heap are handed to the system.
  malloc_trim(0);
#endif
}
