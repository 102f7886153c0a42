/*
 * Builds the lines that name a card written apart from the database, appends them with their time
 * to a local file readable by its owner, shows them to the operator, and parses them back for the
 * start's lookup. ReportCardApart sets the order: first the journal entry is settled, then the
 * file is appended and synced, and only then is the error shown. A program ended while the dialog
 * is open thus has the line in both places.
 */
#include "accounts/cardwritefailure.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

#include "accounts/cardjournal.h"
#include "core/appdir.h"
#include "core/dberror.h"
#include "ui/formhelpers.h"

namespace {

QString CounterName() { return QString::fromUtf8(kCounterName); }

}  // namespace

QString CardWriteFailureLine(const CardWriteFailure& failure)
{
    const QString line = QStringLiteral("卡号%1，%2，金额%3，%4%5")
                             .arg(failure.cardNo, failure.kind, failure.amount, CounterName())
                             .arg(failure.counter);
    // Without an outcome the line ends at the counter; ParseCardWriteLine accepts either a "，" or
    // the end after the counter digits.
    return failure.outcome.isEmpty() ? line : line + QStringLiteral("，") + failure.outcome;
}

QString CounterLagLine(const QString& cardNo, int counter)
{
    return QStringLiteral("卡号%1，%2未能更新为%3").arg(cardNo, CounterName()).arg(counter);
}

bool AppendCardWriteFailure(const QString& text)
{
    return AppendCardWriteFailure(text, QDateTime::currentDateTime());
}

bool AppendCardWriteFailure(const QString& text, const QDateTime& time)
{
    QFile file(AppDir() + QString::fromUtf8(kCardWriteFailureFile));
    // Card numbers and amounts: readable by the owner only, like the database; a file an
    // earlier version made readable by others is made private too.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        ::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0)
        return false;
    const QString line = time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QLatin1Char(' ') + text + QLatin1Char('\n');
    const QByteArray bytes = line.toUtf8();
    // On the disk before the caller goes on (a start removes the journal it came from).
    return file.write(bytes) == bytes.size() && file.flush() && ::fsync(file.handle()) == 0;
}

void ReportCardApart(const QString& what, const QString& line, CardJournalEntry* journal, ReEntry reEntry)
{
    const QDateTime time = QDateTime::currentDateTime();
    // A settle that fails only warns; the file and the dialog still carry the line.
    if (journal && !journal->Settle(line, time)) qWarning("card-write journal: the failure line was not recorded");
    const QString file = QString::fromUtf8(kCardWriteFailureFile);
    const bool appended = AppendCardWriteFailure(line, time);
    QString where;
    if (reEntry == ReEntry::NotNeeded)
        where = appended ? QStringLiteral("无需补录，已记入本机文件%1备查。").arg(file)
                         : QStringLiteral("无需补录（本机文件%1无法写入）。").arg(file);
    else
        where = appended ? QStringLiteral("已记入本机文件%1，请据此补录。").arg(file)
                         : QStringLiteral("本机文件%1也无法写入，请立即抄下此记录补录。").arg(file);
    ShowError(what + line + QStringLiteral("。") + where, QStringLiteral("错误"));
}

void ReportCardWriteFailure(const CardWriteFailure& failure, CardJournalEntry* journal, ReEntry reEntry)
{
    ReportCardApart(QStringLiteral("卡片已写入，但数据库保存失败："), CardWriteFailureLine(failure), journal, reEntry);
}

QString ChineseTextOf(const DbError& error)
{
    // An error without database text is the program's own and is shown as it stands; otherwise the
    // fault's known text is shown, or the generic text when TextOfFault has none.
    if (error.DatabaseText().isEmpty()) return error.Message();
    const char* text = TextOfFault(error.Fault());
    return text ? QString::fromUtf8(text) : QStringLiteral("数据库保存失败");
}

QString CancellationFailureLine(const QString& cardNo, const QString& balance, const QString& deposit, int counter)
{
    return QStringLiteral("卡号%1，注销，退还余额%2，退还押金%3，%4%5").arg(cardNo, balance, deposit, CounterName()).arg(counter);
}

void ReportCancellationFailure(const QString& cardNo, const QString& balance, const QString& deposit, int counter,
                               CardJournalEntry* journal)
{
    ReportCardApart(QStringLiteral("卡片已清除，但帐户未注销："), CancellationFailureLine(cardNo, balance, deposit, counter),
                    journal);
}

std::optional<CardWriteNamed> ParseCardWriteLine(const QString& line)
{
    // Card digits come first, then either the cancellation form (kind captured as "注销") or any
    // kind followed by an amount, then the counter under its current or earlier name. For example,
    // "卡号000123，现金交费，金额12.5，记录序号7，卡片已清除" gives card 000123, kind 现金交费 and counter 7.
    static const QRegularExpression named(
        QStringLiteral("^卡号(\\d+)，(?:(注销)，退还余额[^，]*，退还押金[^，]*|([^，]+)，金额[^，]*)，(?:%1|%2)(\\d+)(?:，|$)")
            .arg(QString::fromUtf8(kCounterName), QString::fromUtf8(kEarlierCounterName)));
    const QRegularExpressionMatch match = named.match(line);
    if (!match.hasMatch()) return std::nullopt;
    // Group 2 is filled only for a cancellation; for any other line the kind is group 3.
    const QString kind = match.captured(2).isEmpty() ? match.captured(3) : match.captured(2);
    return CardWriteNamed{match.captured(1), kind, match.captured(4).toInt()};
}

QString WithCurrentCounterName(const QString& line)
{
    QString current = line;
    // Every earlier name that follows a "，" is renamed, as lines place it.
    return current.replace(QStringLiteral("，") + QString::fromUtf8(kEarlierCounterName), QStringLiteral("，") + CounterName());
}
