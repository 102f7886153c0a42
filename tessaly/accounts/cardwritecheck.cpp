/*
 * Answers three questions about a card write that a program left open: whether the database holds
 * it, what its operation still holds of its account, and whether its holds could be released. Each
 * question goes through AskDatabase, which turns a closed connection or a DbError into a logged
 * warning and an empty result, so "not known yet" stays apart from false.
 */
#include "accounts/cardwritecheck.h"

#include "accounts/cardoperation.h"
#include "accounts/cardwritefailure.h"
#include "core/database.h"
#include "core/dberror.h"
#include "core/query.h"

namespace {

// What `ask` says of the database, nothing when it could not be asked.
template <typename Ask>
auto AskDatabase(const char* what, Ask ask) -> std::optional<decltype(ask())>
{
    if (!DM_main().acn.isOpen()) return std::nullopt;
    try {
        return ask();
    } catch (const DbError& error) {
        qWarning("card write left open: %s: %s", what, qUtf8Printable(error.Message()));
        return std::nullopt;
    }
}

// CardOps kinds count only by their own row, so one without an identity is not stored. Other kinds
// need a lssj row with the same card, kind and counter, written at or after `begun`, so an older
// row of a replaced card with that counter does not count.
bool HoldsRows(const CardWriteNamed& write, const QDateTime& begun, const QString& operationId)
{
    if (IsCardOperationKind(write.kind)) return !operationId.isEmpty() && CardOperationStored(operationId);
    return !IsQueryEmpty(QStringLiteral("SELECT bs FROM lssj WHERE rfkh = ? AND xffs = ? AND bs = ? AND xfsj >= ?"),
                         {write.cardNo, write.kind, write.counter, begun});
}

}  // namespace

std::optional<bool> DatabaseHoldsCardWrite(const QString& line, const QDateTime& begun, const QString& operationId)
{
    const std::optional<CardWriteNamed> write = ParseCardWriteLine(line);
    // An unparsable line gives false, but only when the database is open.
    return AskDatabase("not looked up", [&] { return write && HoldsRows(*write, begun, operationId); });
}

std::optional<HoldOnAccount> HoldOnItsAccountNow(const QString& operationId)
{
    return AskDatabase("its hold not looked up", [&] { return HoldOnItsAccount(operationId); });
}

bool ReleasedHolds(const QString& operationId, ReleaseOf what)
{
    // Only success matters here: a DbError or a closed connection gives nothing, which becomes
    // false.
    return AskDatabase("its hold not released", [&] {
               ReleaseHolds(operationId, what);
               return true;
           }).has_value();
}
