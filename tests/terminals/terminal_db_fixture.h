// The database fixture of the terminal tests: a fresh shipped database brought up to date
// by the start-up upgrade, with helpers to add accounts and terminals and to read rows.
#pragma once

#include "db_fixture.h"

#include "core/money.h"
#include "terminals/terminalrecord.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <cstdint>

class TerminalDbTest : public DbTest
{
protected:
    void SetUp() override;

    // An account with the card number (six digits) and the given counter and balances.
    void AddAccount(int ryid, const QString& cardNo, int lssjCount = 0, Money rfye = {}, Money mrfye = {});
    void AddTerminal(const QString& jh, const QString& netType, const QString& netNo,
                     const QString& lx = QStringLiteral("主机设备"));
    int RowCount(const QString& table);
};

// The bytes of one terminal record.
struct RecordFields
{
    int terminal = 3;
    std::uint32_t card = 123;
    std::array<std::uint8_t, 6> time{0x14, 0x11, 0x10, 0x08, 0x30, 0x05};
    std::uint32_t balance = 1234;
    std::uint32_t subsidyBalance = 0;
    std::uint32_t amount = 500;
    int kind = 0;
    int counter = 42;

    std::array<std::uint8_t, TerminalRecord::Size> Bytes() const;
    RecordTextLine Line() const;
};
