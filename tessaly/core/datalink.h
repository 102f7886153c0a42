#pragma once
// The Data Link file "数据库连结测试.udl" beside the program: an OLE DB style init string
//   Provider=SQLite;Data Source=tessaly.db
//   Provider=PostgreSQL;Data Source=host;Port=5432;Initial Catalog=db;User ID=user;Password=...
// read as UTF-16LE with a byte-order mark (as the Windows Data Link editor writes it) or as
// UTF-8. Lines starting with "[" or ";" are ignored. Keys are case-insensitive; a value may be
// quoted with ' or ". A PostgreSQL password may be left out: the client library then takes it
// from the standard PostgreSQL password file (~/.pgpass or $PGPASSFILE).

#include "core/backend.h"

#include <QString>
#include <optional>

inline constexpr const char* kDataLinkFileName = "数据库连结测试.udl";

// A Data Link file holds one init string; a larger file is refused without being read.
inline constexpr qint64 kMaxDataLinkFileBytes = 64 * 1024;

struct DataLink {
  Backend backend = Backend::SQLite;
  // SQLite: the database file (made absolute against the Data Link file's folder).
  // PostgreSQL: the server's host name or address.
  QString dataSource;
  int port = 5432;
  QString database;      // PostgreSQL: Initial Catalog
  QString user;          // PostgreSQL: User ID
  QString password;      // PostgreSQL: Password (secret: never logged or shown)
  bool hasPassword = false;
};

// Parses an init string. Relative SQLite files are taken relative to baseDir.
// On failure returns nothing and sets *error to a reason (never containing the password).
std::optional<DataLink> ParseDataLink(const QString& initString, const QString& baseDir,
                                      QString* error = nullptr);

// Reads and parses a Data Link file (UTF-16LE with BOM, or UTF-8 with or without BOM).
// Anything but a regular file of at most kMaxDataLinkFileBytes is refused unread.
std::optional<DataLink> ReadDataLinkFile(const QString& path, QString* error = nullptr);

// The init string of a link (the password included when it has one).
QString DataLinkInitString(const DataLink& link);

// Writes a Data Link file as the Windows editor does: UTF-16LE with BOM, the "[oledb]" header
// and the init string. A new file is readable and writable by its owner only, since it may
// hold a password. Returns false when the file cannot be written.
bool WriteDataLinkFile(const QString& path, const QString& initString);

// AppDir() + "数据库连结测试.udl".
QString DataLinkFilePath();
