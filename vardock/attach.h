#pragma once
// What the attach tool does, apart from its window: where its files are, the
// "created" flag of its INI file, and creating the database as one atomic step.
#include <QString>

#include <optional>

#include "core/datalink.h"

inline constexpr const char* kAttachDataLinkName = "创建数据库连结.udl";

// The Data Link file in the current working folder.
QString AttachDataLinkPath();
// The INI file beside the program: the program's name followed by "配置文件.INI".
QString AttachIniPath();

// [选项] 是否创建 of the INI file (absent: false).
bool ReadCreatedFlag(const QString& iniPath);
// Sets [选项] 是否创建 = 1, keeping the rest of the file. False when it cannot be written.
bool WriteCreatedFlag(const QString& iniPath);

// Reads the Data Link file and checks that its server answers (PostgreSQL) or that
// the folder of its database file exists (SQLite). Nothing, with the reason, when not.
std::optional<DataLink> OpenAttachConnection(const QString& dataLinkPath, QString* reason);

// Creates the database the link names with the shipped scripts and the
// administrator's first password, all or nothing: an SQLite database is built in
// a temporary file beside the target and renamed into place; a PostgreSQL database
// is dropped again when its scripts fail. A target that already exists is refused.
// Throws DbError with the reason.
void AttachDatabase(const DataLink& link, const QString& adminPassword);
