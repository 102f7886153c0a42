/*
 * Prepares each terminal test on an upgraded database, adds accounts and terminals through plain
 * inserts, and counts rows. It also turns RecordFields into record bytes and then into the text
 * line the store takes.
 */
#include "terminal_db_fixture.h"

#include "core/query.h"
#include "core/upgrade.h"

void TerminalDbTest::SetUp()
{
    DbTest::SetUp();
    // A skipped or failed base setup leaves no database to upgrade.
    if (IsSkipped() || HasFatalFailure()) return;
    RunStartupUpgrade(db());
}

void TerminalDbTest::AddAccount(int ryid, const QString& cardNo, int lssjCount, Money rfye, Money mrfye)
{
    ExecCommand(db(),
                "INSERT INTO ryxx (ryid, rfzt, rybh, ryxm, rfkh, rfye, Mrfye, LssjCount, SurCnt) "
                "VALUES (?, 32, ?, ?, ?, ?, ?, ?, 0)",
                {ryid, QString::number(ryid), QStringLiteral("员工%1").arg(ryid), cardNo, rfye, mrfye, lssjCount});
}

void TerminalDbTest::AddTerminal(const QString& jh, const QString& netType, const QString& netNo, const QString& lx)
{
    ExecCommand(db(), "INSERT INTO jhsz (jh, NetType, NetNo, wz, lx) VALUES (?, ?, ?, '', ?)", {jh, netType, netNo, lx});
}

int TerminalDbTest::RowCount(const QString& table)
{
    return QueryScalar(db(), QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toInt();
}

std::array<std::uint8_t, TerminalRecord::Size> RecordFields::Bytes() const
{
    std::array<std::uint8_t, TerminalRecord::Size> b{};
    // Writes the value big-endian into size bytes starting at offset, dropping higher bits. For
    // example, card 123 becomes 00 00 7B, and counter 65 536 in two bytes would become 00 00.
    auto put = [&b](int offset, std::uint32_t value, int size) {
        for (int i = size - 1; i >= 0; --i, value >>= 8)
            b[offset + i] = static_cast<std::uint8_t>(value & 0xFF);
    };
    put(0, terminal, 1);
    put(1, card, 3);
    for (int i = 0; i < 6; ++i)
        b[4 + i] = time[i];
    put(10, balance, 4);
    put(14, subsidyBalance, 4);
    put(18, amount, 4);
    put(22, kind, 1);
    put(23, counter, 2);
    return b;
}

RecordTextLine RecordFields::Line() const
{
    const auto bytes = Bytes();
    return *BuildRecordLine(TerminalRecord::Decode(std::span<const std::uint8_t, TerminalRecord::Size>(bytes)));
}
