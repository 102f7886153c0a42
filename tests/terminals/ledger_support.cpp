/*
 * Builds one comparable RecordKey from three sources: simulated terminal records, parsed record
 * lines and lssj rows. Each source is given the same shape: a six-digit card, "yyyy-MM-dd
 * HH:mm:ss" time text and an amount in fen. Tests can then compare the multisets directly, and a
 * record stored twice shows up as a duplicate. The process helpers start the programs built next
 * to the test with TESSALY_HOME set and the offscreen platform, then kill them with SIGKILL and
 * collect their standard output.
 */
#include "ledger_support.h"

#include "core/clock.h"
#include "core/query.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlQuery>
#include <csignal>
#include <gtest/gtest.h>

// Zero-padded to six digits, so 12 becomes "000012". Longer numbers are kept whole.
QString CardText(std::uint32_t card)
{
    return QStringLiteral("%1").arg(card, 6, 10, QLatin1Char('0'));
}

RecordKey KeyOfRecord(const termsim::TerminalRecord& r)
{
    // Each field is padded to two digits, so the year 2024, month 2, day 10, 9:05:00 becomes
    // "2024-02-10 09:05:00", the same text that DateTimeText gives lssj rows.
    const QString time = QStringLiteral("%1-%2-%3 %4:%5:%6")
                             .arg(r.time.year)
                             .arg(r.time.month, 2, 10, QLatin1Char('0'))
                             .arg(r.time.day, 2, 10, QLatin1Char('0'))
                             .arg(r.time.hour, 2, 10, QLatin1Char('0'))
                             .arg(r.time.minute, 2, 10, QLatin1Char('0'))
                             .arg(r.time.second, 2, 10, QLatin1Char('0'));
    return {r.terminal, CardText(r.card), r.counter, time, static_cast<qlonglong>(r.amount)};
}

RecordKey KeyOfLine(const RecordLineValues& v)
{
    return {v.terminal, v.cardNo, v.counter, DateTimeText(v.time), v.amount};
}

std::multiset<RecordKey> StoredRecordKeys(const QSqlDatabase& db)
{
    std::multiset<RecordKey> stored;
    QSqlQuery rows = NewQuery(db);
    RunSQL(rows, "SELECT xfjh, rfkh, bs, xfsj, xfje FROM lssj", true);
    while (rows.next())
        stored.insert({rows.value(0).toInt(), rows.value(1).toString().trimmed(), rows.value(2).toInt(),
                       DateTimeText(DateTimeFromSql(rows.value(3))), *MoneyValue(rows, 4).ToFen()});
    return stored;
}

std::unique_ptr<QProcess> StartTestProgram(const QString& program, const QString& home, const QStringList& args)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TESSALY_HOME", QDir(home).absolutePath());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The program is looked up in the directory of the running test executable.
    process->start(QCoreApplication::applicationDirPath() + "/" + program, args);
    EXPECT_TRUE(process->waitForStarted(5000)) << program.toStdString();
    return process;
}

void KillAll(std::vector<std::unique_ptr<QProcess>>& processes, QByteArray& output)
{
    for (auto& process : processes) {
        // Only running processes are killed, but output is read from every process in vector
        // order. Clearing the vector then destroys the QProcess objects.
        if (process->state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(process->processId()), SIGKILL);
            process->waitForFinished(10000);
        }
        output += process->readAllStandardOutput();
    }
    processes.clear();
}
