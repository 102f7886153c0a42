/*
 * A loopback TCP proxy whose single worker thread owns every socket. The thread polls an eventfd,
 * the listener, both ends of each carried pair and the connections left unanswered. Callers switch
 * modes through Settle: it raises changes_ under lock_, wakes the thread and blocks on applied_
 * until the thread has acted on that change. The thread closes carried pairs when the mode is
 * silent and accepts every pending connection. The destructor sets quit_, wakes the thread and
 * joins it before closing the sockets the thread owned.
 */
#include "server_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(uint16_t(port));
  return address;
}

}  // namespace

ServerProxy::ServerProxy(int serverPort, bool silent) : serverPort_(serverPort), silent_(silent) {
  // The listener binds port 0 so the system picks a free port, which getsockname then reads back.
  // It is non-blocking so that AcceptWaiting's loop ends once the backlog is empty.
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in address = Loopback(0);
  socklen_t size = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(listener_, 64) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    throw std::runtime_error("the proxy cannot listen");
  port_ = ntohs(address.sin_port);
  wake_ = ::eventfd(0, EFD_CLOEXEC);
  // The thread starts last, after every descriptor it uses exists.
  thread_ = std::thread(&ServerProxy::Run, this);
}

ServerProxy::~ServerProxy() {
  {
    std::lock_guard hold(lock_);
    quit_ = true;
  }
  // Without this write the thread would stay blocked in poll and never see quit_.
  const uint64_t one = 1;
  (void)!::write(wake_, &one, sizeof one);
  thread_.join();
  // carried_ and unansweredSockets_ belong to the thread, so they are closed only after the join.
  EndCarried();
  for (const int socket : unansweredSockets_) ::close(socket);
  ::close(listener_);
  ::close(wake_);
}

void ServerProxy::SetSilent(bool silent) { Settle(silent); }

// Settling with the current mode makes the thread accept every pending connection first, so
// connections made just before the call are counted.
int ServerProxy::UnansweredConnections() {
  bool silent;
  {
    std::lock_guard hold(lock_);
    silent = silent_;
  }
  Settle(silent);
  std::lock_guard hold(lock_);
  return unanswered_;
}

void ServerProxy::Settle(bool silent) {
  std::unique_lock hold(lock_);
  silent_ = silent;
  const int change = ++changes_;
  const uint64_t one = 1;
  (void)!::write(wake_, &one, sizeof one);
  // Because counts are compared with >=, a waiter is also released when a later change has already
  // been applied.
  applied_.wait(hold, [&] { return appliedChanges_ >= change; });
}

void ServerProxy::Run() {
  for (;;) {
    {
      std::unique_lock hold(lock_);
      if (quit_) return;
      if (appliedChanges_ != changes_) {
        const int change = changes_;
        if (silent_) EndCarried();
        // lock_ is released because AcceptWaiting takes it itself.
        hold.unlock();
        AcceptWaiting();
        hold.lock();
        // This stores the change captured earlier, not changes_, so a change that arrives while
        // unlocked is applied on the next pass.
        appliedChanges_ = change;
        applied_.notify_all();
      }
    }
    // Index layout: 0 is the eventfd, 1 the listener, then two entries per carried pair, then one
    // per unanswered socket. The loops below walk the same order.
    std::vector<pollfd> watched = {{wake_, POLLIN, 0}, {listener_, POLLIN, 0}};
    for (const Carried& pair : carried_) {
      watched.push_back({pair.client, POLLIN, 0});
      watched.push_back({pair.server, POLLIN, 0});
    }
    for (const int socket : unansweredSockets_) watched.push_back({socket, POLLIN, 0});
    if (::poll(watched.data(), watched.size(), -1) < 0) continue;
    // Draining the eventfd and restarting applies a pending switch before any traffic is moved.
    if (watched[0].revents) {
      uint64_t count;
      (void)!::read(wake_, &count, sizeof count);
      continue;  // a switch first
    }
    std::size_t at = 2;
    std::vector<Carried> stillCarried;
    for (const Carried& pair : carried_) {
      // If either direction fails, both sockets of the pair are closed.
      const bool open = (!watched[at].revents || Pass(pair.client, pair.server)) &&
                        (!watched[at + 1].revents || Pass(pair.server, pair.client));
      at += 2;
      if (open) {
        stillCarried.push_back(pair);
      } else {
        ::close(pair.client);
        ::close(pair.server);
      }
    }
    carried_ = std::move(stillCarried);
    std::vector<int> stillWaiting;
    for (const int socket : unansweredSockets_) {
      char discarded[4096];
      // Data from an unanswered client is read and thrown away; a close or an error by that client
      // closes its socket. The unanswered_ count is never lowered.
      if (watched[at++].revents && ::recv(socket, discarded, sizeof discarded, 0) <= 0)
        ::close(socket);
      else
        stillWaiting.push_back(socket);
    }
    unansweredSockets_ = std::move(stillWaiting);
    if (watched[1].revents) AcceptWaiting();
  }
}

void ServerProxy::AcceptWaiting() {
  // The loop runs until accept4 fails, which happens once the non-blocking listener has no
  // connection waiting.
  for (int client; (client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
    {
      std::lock_guard hold(lock_);
      if (silent_) {
        unansweredSockets_.push_back(client);
        ++unanswered_;
        continue;
      }
    }
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = Loopback(serverPort_);
    // If the server cannot be reached, the client's socket is closed at once.
    if (server < 0 || ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      if (server >= 0) ::close(server);
      ::close(client);
      continue;
    }
    carried_.push_back({client, server});
  }
}

bool ServerProxy::Pass(int from, int to) {
  char buffer[65536];
  const ssize_t got = ::recv(from, buffer, sizeof buffer, 0);
  if (got <= 0) return false;
  for (ssize_t sent = 0; sent < got;) {
    // MSG_NOSIGNAL turns a peer that has closed into an error return instead of SIGPIPE.
    const ssize_t wrote = ::send(to, buffer + sent, std::size_t(got - sent), MSG_NOSIGNAL);
    if (wrote <= 0) return false;
    sent += wrote;
  }
  return true;
}

void ServerProxy::EndCarried() {
  for (const Carried& pair : carried_) {
    ::close(pair.client);
    ::close(pair.server);
  }
  carried_.clear();
}
