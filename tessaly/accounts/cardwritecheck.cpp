#include "accounts/cardwritecheck.h"

#include "accounts/cardwritefailure.h"
#include "core/cardstates.h"
#include "core/database.h"
#include "core/dberror.h"
#include "core/query.h"

namespace {

bool HoldsRows(const CardWriteNamed& write, const QDateTime& begun)
{
    if (write.kind == QStringLiteral("注销"))
        return !IsQueryEmpty(QStringLiteral("SELECT rfkh FROM zx WHERE rfkh = ? AND zxsj >= ?"), {write.cardNo, begun});
    if (write.kind == QStringLiteral("换卡"))
        return !IsQueryEmpty(QStringLiteral("SELECT newrfkh FROM hk WHERE newrfkh = ? AND hksj >= ?"), {write.cardNo, begun});
    if (write.kind == QStringLiteral("新开帐户") || write.kind == QStringLiteral("提交用户"))
        return !IsQueryEmpty(QStringLiteral("SELECT ryid FROM ryxx WHERE rfkh = ? AND rfzt <> ?"),
                             {write.cardNo, int(CardState::NotSubmitted)});
    return !IsQueryEmpty(QStringLiteral("SELECT bs FROM lssj WHERE rfkh = ? AND xffs = ? AND bs = ?"),
                         {write.cardNo, write.kind, write.counter});
}

}  // namespace

std::optional<bool> DatabaseHoldsCardWrite(const QString& line, const QDateTime& begun)
{
    if (!DM_main().acn.isOpen()) return std::nullopt;
    const std::optional<CardWriteNamed> write = ParseCardWriteLine(line);
    if (!write) return false;
    try {
        return HoldsRows(*write, begun);
    } catch (const DbError& error) {
        qWarning("card write left open not looked up: %s", qUtf8Printable(error.Message()));
        return std::nullopt;
    }
}
