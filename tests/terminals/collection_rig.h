// Terminals of the simulator registered in the database, and a collection monitor that
// records what the collection shows: the ground of the collection and ledger tests.
#pragma once

#include "hang_guard.h"
#include "terminal/terminal_sim.h"
#include "terminal_db_fixture.h"
#include "terminals/downrecodethr.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QSqlDatabase>
#include <chrono>
#include <functional>
#include <map>
#include <memory>

// A serial line ($TESSALY_COM_DIR/COM1) and TCP endpoints on 127.0.0.2, .3, ... sharing one
// port, each terminal with a row in jhsz.
class CollectionRig
{
public:
    explicit CollectionRig(const QSqlDatabase& db);

    // Adds a terminal on the serial line or at its own TCP address and registers it.
    termsim::TerminalId AddSerialTerminal(int number);
    termsim::TerminalId AddTcpTerminal(int number);
    // Adds a terminal behind the wireless server (started with the first one) and registers it.
    termsim::TerminalId AddWirelessTerminal(int number);
    void AddRecords(termsim::TerminalId terminal, int count, std::uint32_t seed);

    termsim::TerminalSimulator& sim() { return sim_; }
    CollectionSettings Settings() const;
    // Records not yet acknowledged, over all terminals.
    std::size_t Pending() const;
    std::size_t TotalRecords() const;

private:
    QSqlDatabase db_;
    QTemporaryDir comDir_;
    termsim::TerminalSimulator sim_;
    termsim::LinkId serialLine_ = -1;
    std::uint16_t tcpPort_ = 0;
    termsim::LinkId wirelessServer_ = -1;
    std::uint16_t wirelessPort_ = 0;
    int nextAddress_ = 2;
    std::vector<termsim::TerminalId> terminals_;
};

// Records what the collection shows, and answers its settings.
class RecordingMonitor : public CollectionMonitor
{
public:
    explicit RecordingMonitor(CollectionSettings settings) : settings_(std::move(settings)) {}
    CollectionSettings Settings() override { return settings_; }
    void ShowCurrentTerminal(int terminal) override { terminals << terminal; }
    void ShowRecordLine(const StoredRecord& record, const QString& personName) override
    {
        shown.push_back(record);
        names << personName;
        if (onShown)
            onShown(record);
    }
    void ShowCollectionProblem(const QString& text) override { problems << text; }

    QList<int> terminals;
    std::vector<StoredRecord> shown;
    QStringList names;
    QStringList problems;
    std::function<void(const StoredRecord&)> onShown;

private:
    CollectionSettings settings_;
};

// Serves the user-interface thread until `done` holds or the time is up.
bool WaitFor(const std::function<bool()>& done, int timeoutMs);

// The time the terminal library is designed to give a serial terminal that stays silent for one
// command with N receive attempts: three sends, each followed by N + 1 attempts of 200 ms. The
// bound of a wait for such a command is HangGuardMs of it (hang_guard.h).
constexpr std::chrono::milliseconds SilentSerialCommand(int receiveAttempts)
{
    return 3 * (receiveAttempts + 1) * std::chrono::milliseconds(200);
}

// The database fixture with a rig on its database.
class CollectionRigTest : public TerminalDbTest
{
protected:
    void SetUp() override
    {
        TerminalDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        rig = std::make_unique<CollectionRig>(db());
    }
    void TearDown() override
    {
        rig.reset();
        TerminalDbTest::TearDown();
    }

    std::unique_ptr<CollectionRig> rig;
};
