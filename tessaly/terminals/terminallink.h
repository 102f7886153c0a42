// Choosing a terminal's link in the terminal library before each terminal command.
//
// The register lookups (jhsz) run first, without any lock; then, under TerminalLinkLock,
// SetConnectInfo selects the link and exactly one command runs on it. So the lock is never
// held during a database query, and no other thread's command can run between the choice
// of the link and the command it was chosen for.
#pragma once

#include "core/database.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <functional>
#include <optional>

// The settings that say how terminals are reached (a snapshot of the shared settings).
struct TerminalLinkSettings
{
    int terminalBaud = 9600;  // serial terminals
    int terminalPort = 0;     // TCP port of the TCP terminals
    int gprsPort = 0;         // TCP port of the wireless server
};

// The link settings as loaded now (read on the user-interface thread).
TerminalLinkSettings CurrentLinkSettings();

// The arguments of SetConnectInfo for one terminal.
struct TerminalLink
{
    int terminal = 0;
    int netType = 0;      // 0 serial, 1 TCP, 2 wireless (GetNetType)
    int network = 0;      // 0 serial, 1 TCP: what the library is told
    int comPort = 0;
    QByteArray address;   // dotted IPv4 address of a TCP or wireless link
    int baudOrPort = 0;
};

// `ConnectTerminal`: the link of the terminal from the register, or nothing when it cannot
// give one (no register row, or a serial row whose NetNo is not "COM" and a number).
// Throws DbError.
std::optional<TerminalLink> ConnectTerminal(int terminal, const TerminalLinkSettings& settings,
                                            const QSqlDatabase& connection = DM_main().acn);

// Runs one terminal command on the link as one unit under TerminalLinkLock; returns the
// command's result (1 success, 0 failure).
int RunTerminalCommand(const TerminalLink& link, const std::function<int()>& command);
