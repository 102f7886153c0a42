/*
 * Answers lookups that many forms need: the next person identifier and card number, whether a card
 * number is taken, and how a terminal is linked. The three terminal lookups share TerminalField,
 * which finds the jhsz row by the terminal's three-digit number text and returns one trimmed
 * column, or nothing when there is no row. Each call runs its own query, so every answer reads the
 * register as it stands now.
 */
#include "core/lookups.h"

#include "core/query.h"

#include <QRegularExpression>

#include <optional>

namespace {

// Terminal 7 becomes "007", the form that jhsz.jh holds; a number above 999 keeps all its digits.
QString TerminalNumberText(int terminal)
{
    return QString::asprintf("%03d", terminal);
}

// The trimmed column of the terminal's register row; nothing when there is no row.
std::optional<QString> TerminalField(int terminal, const char* column, const QSqlDatabase& connection)
{
    QSqlQuery query = NewQuery(connection);
    // The column name is pasted into the SQL text, so only the fixed names passed in this file
    // reach it; the terminal number itself is bound.
    RunSQL(query, QStringLiteral("SELECT %1 FROM jhsz WHERE jh = ?").arg(QLatin1String(column)), true,
           {TerminalNumberText(terminal)});
    if (!query.next())
        return std::nullopt;
    return query.value(0).toString().trimmed();
}

} // namespace

int NextPersonId(const QSqlDatabase& connection)
{
    const QString highest = QueryScalar(connection, QStringLiteral("SELECT MAX(ryid) FROM ryxx"));
    // MAX over an empty table gives NULL, which reads as empty text, so the first account gets 1;
    // a highest of "41" gives 42.
    return highest.isEmpty() ? 1 : highest.toInt() + 1;
}

QString NextCardNo(const QSqlDatabase& connection)
{
    // Card numbers are zero-padded to six digits, so the text order is the
    // number order. A number held by a card write that has not stored its rows (it may be
    // on a card already) is never proposed again.
    const QString highest = QueryScalar(connection, QStringLiteral("SELECT MAX(n) FROM (SELECT MAX(rfkh) AS n FROM ryxx "
                                                                   "UNION ALL SELECT MAX(HeldNo) FROM CardOps) numbers"));
    // Empty only when neither the accounts nor the held card writes have a number.
    if (highest.isEmpty())
        return QStringLiteral("000001");
    bool ok = false;
    const int number = highest.toInt(&ok);
    if (!ok || number < 0)
        throw ConversionError(QStringLiteral("最大卡号“%1”不是数字，无法生成新卡号").arg(highest).toStdString());
    // For example, "000041" reads as 41 and gives "000042". At 999999 the result is empty, because
    // a seventh digit would break the six-digit text order.
    if (number >= 999999)
        return QString();
    return QString::asprintf("%06d", number + 1);
}

bool AccountCarriesCardNo(const QString& cardNo, const QSqlDatabase& connection)
{
    return !IsQueryEmpty(connection, QStringLiteral("SELECT ryid FROM ryxx WHERE rfkh = ?"), {cardNo});
}

int GetNetType(int terminal, const QSqlDatabase& connection)
{
    const std::optional<QString> type = TerminalField(terminal, "NetType", connection);
    // A missing row is std::nullopt, which equals neither text, so that terminal counts as serial.
    if (type == QStringLiteral("TCP通信"))
        return NetTcp;
    if (type == QStringLiteral("无线通信"))
        return NetWireless;
    return NetSerial;
}

int GetComPort(int terminal, const QSqlDatabase& connection)
{
    const std::optional<QString> netNo = TerminalField(terminal, "NetNo", connection);
    static const QRegularExpression comPort(QStringLiteral("^COM(\\d{1,5})$"),
                                            QRegularExpression::CaseInsensitiveOption);
    // A terminal with no row is matched as empty text, which fails and throws. The match ignores
    // case, so "com3" gives 3.
    const QRegularExpressionMatch match = comPort.match(netNo.value_or(QString()));
    if (!match.hasMatch())
        throw ConversionError(QStringLiteral("%1号机的串口“%2”不是 COM 加端口号")
                                  .arg(TerminalNumberText(terminal), netNo.value_or(QStringLiteral("（未登记）")))
                                  .toStdString());
    return match.captured(1).toInt();
}

QString GetNetAddr(int terminal, const QSqlDatabase& connection)
{
    return TerminalField(terminal, "NetNo", connection).value_or(QString());
}
