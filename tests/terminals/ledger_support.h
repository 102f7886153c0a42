// What the ledger tests share: a record's identity as lssj, the terminals and the text files
// show it, and the test programs they start and kill.
#pragma once

#include "terminal/records.h"
#include "terminals/terminalrecord.h"

#include <QByteArray>
#include <QProcess>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

struct RecordKey
{
    int terminal;
    QString card;
    int counter;
    QString time;  // "yyyy-MM-dd HH:mm:ss"
    qlonglong amountFen;
    bool operator<(const RecordKey& o) const
    {
        return std::tie(terminal, card, counter, time, amountFen) < std::tie(o.terminal, o.card, o.counter, o.time, o.amountFen);
    }
};

QString CardText(std::uint32_t card);
RecordKey KeyOfRecord(const termsim::TerminalRecord& record);
RecordKey KeyOfLine(const RecordLineValues& line);
// The keys of every lssj row.
std::multiset<RecordKey> StoredRecordKeys(const QSqlDatabase& db);

// Starts a test program built beside the test with TESSALY_HOME = `home`.
std::unique_ptr<QProcess> StartTestProgram(const QString& program, const QString& home, const QStringList& args);
// Kills every process still running with SIGKILL and collects their output.
void KillAll(std::vector<std::unique_ptr<QProcess>>& processes, QByteArray& output);
