#include "terminals/downrecodethr.h"

#include "core/daylog.h"
#include "core/dberror.h"
#include "core/dialect.h"
#include "core/funcpub.h"
#include "core/lookups.h"
#include "core/query.h"
#include "pellick/pellick.h"
#include "terminals/collectionlock.h"
#include "terminals/recordfiles.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QSqlQuery>
#include <QUuid>
#include <array>
#include <chrono>

namespace {

const char* const CollectableTerminalsSql =
    "SELECT jh FROM jhsz WHERE ((lx = ?) OR (lx = ? AND NetType = ?)) AND NetType <> ? ORDER BY jh";

}  // namespace

CollectionSettings CurrentCollectionSettings()
{
    CollectionSettings settings;
    settings.link = CurrentLinkSettings();
    settings.store.operatorName = FRMfuncpub().OperatorName;
    settings.store.moneyScale = FRMfuncpub().MoneyScale;
    return settings;
}

QList<int> CollectableTerminals(const QSqlDatabase& connection)
{
    QSqlQuery query = NewQuery(connection);
    RunSQL(query, QString::fromLatin1(CollectableTerminalsSql), true,
           {QStringLiteral("主机设备"), QStringLiteral("手持设备"), QStringLiteral("TCP通信"), QStringLiteral("无线通信")});
    QList<int> terminals;
    while (query.next())
        terminals << query.value(0).toString().trimmed().toInt();
    return terminals;
}

TDownRecodeThr::TDownRecodeThr(const DataLink& link, CollectionMonitor* monitor)
    : FLink(link)
    , FMonitor(monitor)
{
    start();
}

TDownRecodeThr::~TDownRecodeThr()
{
    requestInterruption();
    // The thread may be waiting for a call on the user-interface thread: keep serving them.
    while (!wait(1))
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

int TDownRecodeThr::GetPaused() const
{
    QMutexLocker locker(&FLock);
    return FPaused;
}

void TDownRecodeThr::SetPaused(int paused)
{
    QMutexLocker locker(&FLock);
    FPaused = paused;
}

template <class Work>
void TDownRecodeThr::OnUserInterface(Work work)
{
    QMetaObject::invokeMethod(&FUserInterface, work, Qt::BlockingQueuedConnection);
}

void TDownRecodeThr::run()
{
    FConnectionName = QStringLiteral("collection-%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    while (!isInterruptionRequested()) {
        msleep(1);
        if (GetPaused() == 0)
            RunPass();
    }
    CloseConnection();
}

bool TDownRecodeThr::OpenConnection()
{
    if (FConnection.isOpen())
        return true;
    try {
        FConnection = OpenDatabase(FLink, FConnectionName);
        FStore = std::make_unique<RecordStore>(FConnection);
        FNameLookups = std::make_unique<PreparedStatementsByRows>(FConnection, [](int cards) {
            return QStringLiteral("SELECT rfkh, ryxm FROM ryxx WHERE rfkh IN (%1)")
                .arg(QStringList(cards, QStringLiteral("?")).join(QStringLiteral(", ")));
        });
    } catch (const DbError& e) {
        DatabaseProblem(e, QStringLiteral("系统发生错误，请联系技术人员：%1").arg(e.Message()));
        return false;
    }
    FServerAwayTold = false;
    return true;
}

void TDownRecodeThr::CloseConnection()
{
    FStore.reset();  // its statements go before their connection
    FNameLookups.reset();
    if (FConnection.isValid())
        CloseDatabase(FConnection);
    FConnection = QSqlDatabase();
}

void TDownRecodeThr::RunPass()
{
    OnUserInterface([this] { FSettings = FMonitor->Settings(); });
    if (!OpenConnection()) {
        PauseFor(RetryAfterDatabaseErrorMs);
        return;
    }
    QList<int> terminals;
    try {
        terminals = CollectableTerminals(FConnection);
    } catch (const DbError& e) {
        DatabaseProblem(e, e.Message());
        CloseConnection();  // opened afresh in the next pass
        PauseFor(RetryAfterDatabaseErrorMs);
        return;
    }
    bool anyPolled = false;
    for (int terminal : terminals) {
        if (!Continuing() || !OpenConnection())
            break;
        anyPolled |= PollTerminal(terminal);
        if (FConnectionFailed) {
            CloseConnection();  // opened afresh for the next terminal
            FConnectionFailed = false;
        }
    }
    // Every terminal was being collected elsewhere (or could not be locked): the next pass
    // waits as a terminal's next poll would, instead of asking for the locks at once again.
    if (!anyPolled)
        PauseFor(PollPauseMs);
}

bool TDownRecodeThr::PollTerminal(int terminal)
{
    std::optional<TerminalLink> link;
    try {
        link = ConnectTerminal(terminal, FSettings.link, FConnection);
    } catch (const DbError& e) {
        DatabaseProblem(e, e.Message());
        return false;
    }
    if (link && link->netType == NetWireless)
        return false;
    // Held from the first fetch to the last acknowledgement; another process collecting the
    // terminal (on this or another workstation) keeps it until its next pass.
    std::unique_ptr<TerminalCollectionLock> collecting;
    try {
        collecting = TerminalCollectionLock::TryTake(FConnection, terminal);
    } catch (const DbError& e) {
        DatabaseProblem(e, e.Message());
        FConnectionFailed = BackendOf(FConnection) == Backend::PostgreSQL;
        return false;
    }
    if (!collecting)
        return false;
    OnUserInterface([this, terminal] { FMonitor->ShowCurrentTerminal(terminal); });
    if (!link)
        return false;  // no link to choose: as a terminal that does not answer

    std::array<std::uint8_t, TerminalRecordBatch::BufferSize> batch{};
    int failures = 0;
    while (failures < FailuresBeforeNextTerminal && Continuing()) {
        batch.fill(0);  // a slot the reply does not fill stays zero
        const int fetched =
            RunTerminalCommand(*link, [&] { return GetEvent(static_cast<unsigned>(terminal), batch.data()); });
        if (!fetched) {
            ++failures;
            continue;
        }
        const std::vector<TerminalRecord> records = TerminalRecordBatch::Decode(batch);
        if (records.empty())
            return true;  // the terminal has nothing more
        failures = 0;
        if (!StoreBatch(records))
            return true;  // the terminal keeps the batch; it is offered again in a later pass
        if (!collecting->StillHeld()) {
            // The session that held the lock is gone: another may be collecting the terminal.
            // Unacknowledged, the batch is offered again, and storing it again changes nothing.
            FConnectionFailed = true;
            return true;
        }
        Acknowledge(*link, records.size());
        PauseFor(PollPauseMs);
    }
    return true;
}

bool TDownRecodeThr::StoreBatch(const std::vector<TerminalRecord>& records)
{
    QList<RecordTextLine> lines;
    for (const TerminalRecord& record : records) {
        const std::optional<RecordTextLine> line = BuildRecordLine(record);
        QString rejected;
        if (!line)
            rejected = QStringLiteral("%1号设备的记录卡号%2超出六位").arg(record.terminal).arg(record.cardNo);
        else if (IsForgedRecordLine(*line, FSettings.store.moneyScale))
            rejected = QStringLiteral("%1号设备卡号%2的记录数值超出范围（记录序号、余额或金额）")
                           .arg(record.terminal)
                           .arg(record.cardNo, 6, 10, QLatin1Char('0'));
        if (!rejected.isEmpty()) {
            try {
                WriteRejectedRecord(record);
            } catch (const DayLogError& e) {
                Problem(QString::fromStdString(e.what()));
                return false;  // its bytes are kept nowhere yet: leave it with the terminal
            }
            Problem(rejected + QStringLiteral("，未存入数据库，原始数据已保存在") + RejectsFilePath());
            continue;
        }
        try {
            WriteDayFileLine(*line);
        } catch (const DayLogError& e) {
            Problem(QString::fromStdString(e.what()));  // the record is still stored
        }
        lines << *line;
    }
    std::vector<StoredRecord> stored;
    try {
        stored = FStore->StoreBatch(lines, FSettings.store);
    } catch (const DbError& e) {
        DatabaseProblem(e, QStringLiteral("记录保存失败，稍后重新采集：%1").arg(e.Message()));
        FConnectionFailed = true;
        return false;
    }
    ShowStored(stored);
    return true;
}

void TDownRecodeThr::ShowStored(const std::vector<StoredRecord>& stored)
{
    QStringList cards;
    for (const StoredRecord& record : stored)
        if (record.PostedToLssj() && !cards.contains(record.cardNo))
            cards << record.cardNo;
    if (cards.isEmpty())
        return;
    QHash<QString, QString> names;
    try {
        names = AccountNames(cards);
    } catch (const DbError&) {
        // the records are stored; they are shown without the names
    }
    for (const StoredRecord& record : stored) {
        if (!record.PostedToLssj())
            continue;
        const QString name = names.value(record.cardNo);
        OnUserInterface([this, &record, &name] { FMonitor->ShowRecordLine(record, name); });
    }
}

QHash<QString, QString> TDownRecodeThr::AccountNames(const QStringList& cards)
{
    QHash<QString, QString> names;
    for (qsizetype first = 0; first < cards.size(); first += CardsPerNameLookup) {
        const QStringList some = cards.mid(first, CardsPerNameLookup);
        PreparedStatement& lookup = FNameLookups->For(static_cast<int>(some.size()));
        SqlValues values;
        for (const QString& card : some)
            values << card;
        lookup.Run(values);
        while (lookup.Query().next())
            names.insert(lookup.Query().value(0).toString(), lookup.Query().value(1).toString().trimmed());
    }
    return names;
}

void TDownRecodeThr::Acknowledge(const TerminalLink& link, std::size_t count)
{
    const std::array<std::uint8_t, 4> number{static_cast<std::uint8_t>(count >> 24),
                                             static_cast<std::uint8_t>(count >> 16),
                                             static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)};
    // A lost acknowledgement is harmless: the terminal offers the batch again and storing
    // it again changes nothing.
    RunTerminalCommand(link, [&] { return ClrMultiPenData(static_cast<unsigned>(link.terminal), number.data()); });
}

void TDownRecodeThr::Problem(const QString& text)
{
    OnUserInterface([this, &text] { FMonitor->ShowCollectionProblem(text); });
}

void TDownRecodeThr::DatabaseProblem(const DbError& error, const QString& text)
{
    const DbFault fault = error.Fault();
    if (fault != DbFault::NoServer && fault != DbFault::ConnectionLost && fault != DbFault::NoFreeConnection)
        return Problem(text);
    if (FServerAwayTold)
        return;
    FServerAwayTold = true;
    const QString away = fault == DbFault::NoFreeConnection ? QStringLiteral("数据库服务器没有空闲连接")
                                                           : QStringLiteral("无法连接数据库服务器");
    Problem(away + QStringLiteral("，实时采集暂停，数据库恢复后将自动继续采集"));
}

void TDownRecodeThr::PauseFor(int ms) const
{
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    // Steps of at most 5 ms, the last one no longer than what is left.
    while (!isInterruptionRequested()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0)
            break;
        msleep(static_cast<unsigned long>(std::min<decltype(left)>(left, 5)));
    }
}
