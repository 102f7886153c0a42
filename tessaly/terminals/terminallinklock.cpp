/*
 * A function-local static timed mutex serves as TerminalLinkLock. Off the user-interface thread
 * the guard simply blocks on it; on that thread it tries in 10 ms slices, processing events other
 * than user input between tries.
 */
#include "terminals/terminallinklock.h"

#include <QCoreApplication>
#include <QThread>
#include <chrono>

std::timed_mutex& TerminalLinkLock()
{
    static std::timed_mutex lock;
    return lock;
}

namespace {

bool OnUserInterfaceThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

}  // namespace

TerminalLinkGuard::TerminalLinkGuard()
{
    std::timed_mutex& lock = TerminalLinkLock();
    if (!OnUserInterfaceThread()) {
        lock.lock();
        return;
    }
    using namespace std::chrono_literals;
    while (!lock.try_lock_for(10ms))
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

TerminalLinkGuard::~TerminalLinkGuard()
{
    TerminalLinkLock().unlock();
}
