// TerminalLinkLock: the one process-wide lock that makes the choice of a terminal's link
// (SetConnectInfo) and the one terminal command that follows it a single unit. The
// terminal library keeps its link settings in process-wide variables, so no caller may
// call SetConnectInfo or a command outside this lock, and nobody holds it for longer
// than those two calls: never across a database query, a message box or a pause.
#pragma once

#include <mutex>

std::timed_mutex& TerminalLinkLock();

// Holds TerminalLinkLock for its lifetime. On the user-interface thread the wait keeps
// the window alive (paint and timer events are processed; user input is not, so no second
// terminal command can start from the waiting window).
class TerminalLinkGuard
{
public:
    TerminalLinkGuard();
    ~TerminalLinkGuard();
    TerminalLinkGuard(const TerminalLinkGuard&) = delete;
    TerminalLinkGuard& operator=(const TerminalLinkGuard&) = delete;
};
