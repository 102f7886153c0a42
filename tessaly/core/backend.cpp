/*
 * Any value other than PostgreSQL gives "SQLite".
 */
#include "core/backend.h"

QString BackendName(Backend backend) {
  return backend == Backend::PostgreSQL ? QStringLiteral("PostgreSQL") : QStringLiteral("SQLite");
}
