/*
 * Builds the SetConnectInfo arguments for one terminal and runs one command on them.
 * CurrentLinkSettings takes the snapshot, ConnectTerminal reads the register without any lock, and
 * RunTerminalCommand holds TerminalLinkGuard only for SetConnectInfo and the command.
 */
#include "terminals/terminallink.h"

#include "core/funcpub.h"
#include "core/lookups.h"
#include "core/sysparam.h"
#include "pellick/pellick.h"
#include "terminals/terminallinklock.h"

TerminalLinkSettings CurrentLinkSettings()
{
    TerminalLinkSettings settings;
    settings.terminalBaud = FRMfuncpub().TerminalBaud;
    settings.terminalPort = FRMfuncpub().TerminalPort;
    // With no GSysParam loaded, the wireless port is 0.
    settings.gprsPort = GSysParam ? GSysParam->GPRSPort() : 0;
    return settings;
}

std::optional<TerminalLink> ConnectTerminal(int terminal, const TerminalLinkSettings& settings,
                                            const QSqlDatabase& connection)
{
    TerminalLink link;
    link.terminal = terminal;
    link.netType = GetNetType(terminal, connection);
    if (link.netType == NetSerial) {
        try {
            link.comPort = GetComPort(terminal, connection);
        } catch (const ConversionError&) {
            return std::nullopt;  // no row, or no port number in it
        }
        link.network = 0;
        link.baudOrPort = settings.terminalBaud;
        return link;
    }
    link.network = 1;
    link.address = GetNetAddr(terminal, connection).toLatin1();
    // TCP and wireless links both tell the library network 1. Only the port differs: the wireless
    // server's port for a wireless link, the terminals' TCP port otherwise.
    link.baudOrPort = link.netType == NetWireless ? settings.gprsPort : settings.terminalPort;
    return link;
}

int RunTerminalCommand(const TerminalLink& link, const std::function<int()>& command)
{
    TerminalLinkGuard guard;
    SetConnectInfo(link.network, link.comPort, link.address.constData(), link.baudOrPort);
    return command();
}
