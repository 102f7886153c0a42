/*
 * Builds a simulated terminal network for tests and registers each terminal in the jhsz table of
 * the given database. The constructor exports a temporary directory as TESSALY_COM_DIR and opens
 * one serial line in it. Each TCP terminal gets its own loopback address on one shared port, and
 * wireless terminals share a server started with the first of them. Every added terminal is kept
 * in terminals_, over which Pending and TotalRecords sum the simulator's state. WaitFor keeps the
 * Qt event loop turning while a test waits.
 */
#include "collection_rig.h"

#include "core/query.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

CollectionRig::CollectionRig(const QSqlDatabase& db)
    : db_(db)
{
    // The variable and the serial line use the same temporary path, which is removed when the rig
    // is destroyed.
    qputenv("TESSALY_COM_DIR", comDir_.path().toLocal8Bit());
    serialLine_ = sim_.addSerialLine({.comPort = 1, .comDir = comDir_.path().toStdString()});
}

termsim::TerminalId CollectionRig::AddSerialTerminal(int number)
{
    const termsim::TerminalId id = sim_.addTerminal(serialLine_, static_cast<std::uint8_t>(number));
    ExecCommand(db_, "INSERT INTO jhsz (jh, NetType, NetNo, wz, lx) VALUES (?, '串口通信', 'COM1', '', '主机设备')",
                {QStringLiteral("%1").arg(number, 3, 10, QLatin1Char('0'))});
    terminals_.push_back(id);
    return id;
}

termsim::TerminalId CollectionRig::AddTcpTerminal(int number)
{
    const std::string address = "127.0.0." + std::to_string(nextAddress_++);
    const termsim::LinkId link = sim_.addTcpEndpoint({.address = address, .port = tcpPort_});
    tcpPort_ = sim_.port(link);
    const termsim::TerminalId id = sim_.addTerminal(link, static_cast<std::uint8_t>(number));
    ExecCommand(db_, "INSERT INTO jhsz (jh, NetType, NetNo, wz, lx) VALUES (?, 'TCP通信', ?, '', '主机设备')",
                {QStringLiteral("%1").arg(number, 3, 10, QLatin1Char('0')), QString::fromStdString(address)});
    terminals_.push_back(id);
    return id;
}

termsim::TerminalId CollectionRig::AddWirelessTerminal(int number)
{
    // wirelessServer_ stays -1 until the first wireless terminal is added.
    if (wirelessServer_ < 0) {
        wirelessServer_ = sim_.addWirelessServer({.address = "127.0.0.1"});
        wirelessPort_ = sim_.port(wirelessServer_);
    }
    const termsim::TerminalId id = sim_.addTerminal(wirelessServer_, static_cast<std::uint8_t>(number));
    ExecCommand(db_, "INSERT INTO jhsz (jh, NetType, NetNo, wz, lx) VALUES (?, '无线通信', '127.0.0.1', '', '主机设备')",
                {QStringLiteral("%1").arg(number, 3, 10, QLatin1Char('0'))});
    terminals_.push_back(id);
    return id;
}

void CollectionRig::AddRecords(termsim::TerminalId terminal, int count, std::uint32_t seed)
{
    const auto number = sim_.state(terminal).number;
    sim_.addRecords(terminal, termsim::RecordGenerator(number, seed).make(count));
}

CollectionSettings CollectionRig::Settings() const
{
    CollectionSettings settings;
    settings.link.terminalBaud = 115200;
    // Both ports are 0 until a TCP or a wireless terminal has been added.
    settings.link.terminalPort = tcpPort_;
    settings.link.gprsPort = wirelessPort_;
    settings.store.operatorName = QStringLiteral("采集测试");
    return settings;
}

std::size_t CollectionRig::Pending() const
{
    std::size_t pending = 0;
    for (termsim::TerminalId id : terminals_) {
        const termsim::TerminalState state = sim_.state(id);
        // Unacknowledged records of one terminal: 30 records with 12 acknowledged add 18.
        pending += state.records.size() - state.acknowledged;
    }
    return pending;
}

std::size_t CollectionRig::TotalRecords() const
{
    std::size_t total = 0;
    for (termsim::TerminalId id : terminals_)
        total += sim_.state(id).records.size();
    return total;
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // done is checked before the timer, so a condition that already holds returns true even with a
    // timeout of 0. False comes only once more than timeoutMs has passed. Each round serves events
    // for up to 5 ms, then sleeps 2 ms.
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}
