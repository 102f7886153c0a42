#pragma once
// The personal code tables: posts (zhiwu), ethnicities (mz) and native places (jg), each
// rows of a number (code) and a name that persons (ryxx) hold by name. Names are unique
// within their table (checked under the code-table lock, kept by a unique index); a
// rename takes the persons along in the same transaction; a name a person holds cannot
// be deleted.
#include "core/database.h"

#include <QSqlDatabase>
#include <QString>

struct CodeTableInfo {
    QString table;         // "zhiwu", "mz" or "jg"; also the column of ryxx
    QString caption;       // "职务设定" ...
    QString addWord;       // log words: "新增职务" ...
    QString modifyWord;
    QString deleteWord;
    QString inUseMessage;  // "该职务已在帐户中调用，不允许删除！" ...
};

// The table `codeTable` names: "zhiwu", "mz", anything else the native places.
const CodeTableInfo& CodeTableFor(const QString& codeTable);

enum class CodeEdit { Done, NameExists, InUse, Empty };

// The number a new row gets: the highest plus one (1 for an empty table).
int NextCode(const CodeTableInfo& info, const QSqlDatabase& connection = DM_main().acn);

// Adds `name` (trimmed) under the number `code`; when another workstation took that number
// meanwhile, under the next free one. `code` tells the number stored.
CodeEdit AddCode(const CodeTableInfo& info, int& code, const QString& name,
                 const QSqlDatabase& connection = DM_main().acn);

// Renames the row `code` from `oldName` to `newName` (trimmed); persons holding the old
// name take the new one.
CodeEdit RenameCode(const CodeTableInfo& info, int code, const QString& oldName, const QString& newName,
                    const QSqlDatabase& connection = DM_main().acn);

// Deletes the row `code` named `name` unless a person holds the name.
CodeEdit DeleteCode(const CodeTableInfo& info, int code, const QString& name,
                    const QSqlDatabase& connection = DM_main().acn);
