#pragma once
// The two database back ends behind the connection layer.

#include <QString>

enum class Backend {
  SQLite,      // the embedded default: one database file
  PostgreSQL,  // a server, for sites with several workstations
};

// "SQLite" or "PostgreSQL" (as the Data Link file spells the provider).
QString BackendName(Backend backend);
