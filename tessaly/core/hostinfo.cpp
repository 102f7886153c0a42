/*
 * Resolves the workstation's host name to an IPv4 address and keeps the result in the globals
 * ComputerName and HostIP, which WorkstationText joins for the log. GetHostInfo asks the installed
 * HostInfoSource and falls back to SystemHostInfo while none is installed; ScopedHostInfoSource
 * swaps a source in and puts the previous one back on destruction.
 */
#include "core/hostinfo.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

QString ComputerName;
QString HostIP;

namespace {

HostInfoSource& CurrentSource()
{
    static HostInfoSource source;
    return source;
}

} // namespace

std::optional<HostInfo> SystemHostInfo()
{
    char name[64] = {};
    // Passing one byte less than the buffer keeps its last byte zero, so the name stays terminated
    // even if gethostname truncates it.
    if (gethostname(name, sizeof name - 1) != 0)
        return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr)
        return std::nullopt;
    HostInfo info;
    info.computerName = QString::fromLocal8Bit(name);
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        char text[INET_ADDRSTRLEN] = {};
        const auto* address = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
        if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr)
            info.ip = QString::fromLatin1(text);
    }
    freeaddrinfo(found);
    return info;
}

void SetHostInfoSource(HostInfoSource source)
{
    CurrentSource() = std::move(source);
}

ScopedHostInfoSource::ScopedHostInfoSource(HostInfoSource source)
    : previous_(CurrentSource())
{
    SetHostInfoSource(std::move(source));
}

ScopedHostInfoSource::~ScopedHostInfoSource()
{
    SetHostInfoSource(std::move(previous_));
}

void GetHostInfo()
{
    const HostInfoSource& source = CurrentSource();
    const std::optional<HostInfo> info = source ? source() : SystemHostInfo();
    if (!info)
        return;
    ComputerName = info->computerName;
    HostIP = info->ip;
}

QString WorkstationText()
{
    // Before any successful GetHostInfo both globals are empty and this gives "()".
    return ComputerName + QLatin1Char('(') + HostIP + QLatin1Char(')');
}
