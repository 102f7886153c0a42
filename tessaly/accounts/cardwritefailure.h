#pragma once
// A card written whose database writes then failed: card and database are apart. The
// operator is told card, kind, amount and new counter, and the same line is appended to a
// local text file in the program folder, from which the operation can be entered again.
#include <QDateTime>
#include <QString>

#include <optional>

#include "core/money.h"

class CardJournalEntry;
class DbError;

// The local file, in the program folder.
inline constexpr const char* kCardWriteFailureFile = "卡片未入库记录.txt";
// The card's counter as the lines name it, the name 读卡信息 shows ("记录序号"); lines and
// journals written by earlier versions name it "卡计数器".
inline constexpr const char* kCounterName = "记录序号";
inline constexpr const char* kEarlierCounterName = "卡计数器";

struct CardWriteFailure {
    QString cardNo;
    QString kind;
    QString amount;  // as the operation shows it (yuan, or counts)
    int counter = 0; // the counter now on the card
    QString outcome{}; // what became of the card, when the operation did something about it
};

// "卡号000123，现金交费，金额12.5，记录序号7", followed by "，" and the outcome when there is one
// ("卡号000045，新开帐户，金额20，记录序号0，卡片已清除").
QString CardWriteFailureLine(const CardWriteFailure& failure);
// Appends the time (now, or the time given) and the line to the local file, which is made
// readable by its owner only; false when the file cannot be written.
bool AppendCardWriteFailure(const QString& line);
bool AppendCardWriteFailure(const QString& line, const QDateTime& time);
// "卡号000123，记录序号未能更新为7": a card whose counter stayed behind the one recorded.
QString CounterLagLine(const QString& cardNo, int counter);
// Whether the operator is to re-enter the operation from its line: not when its card was
// cleared again, so that nothing of it is left.
enum class ReEntry { Needed, NotNeeded };

// Appends the line, then shows the error (caption "错误"), which names the file, or says
// that the file could not be written.
void ReportCardWriteFailure(const CardWriteFailure& failure, CardJournalEntry* journal = nullptr,
                            ReEntry reEntry = ReEntry::Needed);

// Settles the operation in its journal entry (when given) with the line, appends the line,
// and only then shows `what` + the line as an error (caption "错误") that names the file and
// asks to re-enter from it (or says that nothing needs re-entering), or says that the file
// could not be written. The entry is marked done by its owner afterwards: a program ended
// while the error is shown leaves the operation settled and named once, and what the owner
// still does after the error (an account's own number released) is done by the next start.
void ReportCardApart(const QString& what, const QString& line, CardJournalEntry* journal = nullptr,
                     ReEntry reEntry = ReEntry::Needed);

// The operator's text of a database error without the database's own words (those go to the
// log): the program's own text as it stands, the common failures in their words, any other
// as "数据库保存失败".
QString ChineseTextOf(const DbError& error);

// A card wiped for a cancellation whose database writes then failed: the account keeps its
// balances and state. "卡号000123，注销，退还余额35，退还押金20，记录序号7"
QString CancellationFailureLine(const QString& cardNo, const QString& balance, const QString& deposit, int counter);
// Appends the line and shows "卡片已清除，但帐户未注销：" + the line (ReportCardApart).
void ReportCancellationFailure(const QString& cardNo, const QString& balance, const QString& deposit, int counter,
                               CardJournalEntry* journal = nullptr);

// What a line of either form above names: the card, the kind ("注销" for a cancellation) and
// the counter; nothing for another line. Lines naming the counter "卡计数器" are read too.
struct CardWriteNamed {
    QString cardNo;
    QString kind;
    int counter = 0;
};
std::optional<CardWriteNamed> ParseCardWriteLine(const QString& line);
// The line with the counter named as new lines name it.
QString WithCurrentCounterName(const QString& line);
