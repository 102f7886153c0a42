#pragma once
// The workstation's name and address, as every operation-log row records them.
#include <QString>

#include <functional>
#include <optional>

struct HostInfo {
    QString computerName;
    QString ip;  // IPv4, dotted
};

// Where GetHostInfo takes the name and address from: by default the system's
// host name resolved to its IPv4 addresses (the last one wins); nothing when the
// name does not resolve. Tests install a fixed source.
using HostInfoSource = std::function<std::optional<HostInfo>()>;

std::optional<HostInfo> SystemHostInfo();
void SetHostInfoSource(HostInfoSource source);  // an empty function restores the system's

// Installs a source for the lifetime of the object, then restores the previous one.
class ScopedHostInfoSource {
public:
    explicit ScopedHostInfoSource(HostInfoSource source);
    ~ScopedHostInfoSource();
    ScopedHostInfoSource(const ScopedHostInfoSource&) = delete;
    ScopedHostInfoSource& operator=(const ScopedHostInfoSource&) = delete;
private:
    HostInfoSource previous_;
};

// Set by GetHostInfo; empty until it has succeeded.
extern QString ComputerName;
extern QString HostIP;

// Reads the source into ComputerName and HostIP; leaves both as they were when
// the source has nothing.
void GetHostInfo();

// The workstation as the log writes it: ComputerName + "(" + HostIP + ")".
QString WorkstationText();
