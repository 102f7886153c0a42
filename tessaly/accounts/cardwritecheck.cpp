#include "accounts/cardwritecheck.h"

#include "accounts/cardoperation.h"
#include "accounts/cardwritefailure.h"
#include "core/database.h"
#include "core/dberror.h"
#include "core/query.h"

namespace {

bool HoldsRows(const CardWriteNamed& write, const QDateTime& begun, const QString& operationId)
{
    if (IsCardOperationKind(write.kind)) return !operationId.isEmpty() && CardOperationStored(operationId);
    return !IsQueryEmpty(QStringLiteral("SELECT bs FROM lssj WHERE rfkh = ? AND xffs = ? AND bs = ? AND xfsj >= ?"),
                         {write.cardNo, write.kind, write.counter, begun});
}

}  // namespace

std::optional<bool> DatabaseHoldsCardWrite(const QString& line, const QDateTime& begun, const QString& operationId)
{
    if (!DM_main().acn.isOpen()) return std::nullopt;
    const std::optional<CardWriteNamed> write = ParseCardWriteLine(line);
    if (!write) return false;
    try {
        return HoldsRows(*write, begun, operationId);
    } catch (const DbError& error) {
        qWarning("card write left open not looked up: %s", qUtf8Printable(error.Message()));
        return std::nullopt;
    }
}
