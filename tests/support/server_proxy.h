#pragma once
// A TCP proxy on 127.0.0.1 in front of the test's PostgreSQL server, for a server that stops
// answering. While it passes, each connection made to it is carried to the server and back.
// Once silent, the connections it carried end, as the sessions of a server that went away do,
// and every new one is accepted and read but never answered, like a connection to a host that
// drops what it is sent: the client waits until its own time-out. It can pass again.
//
// A proxy cannot make the connections it carried wait unanswered: the system acknowledges what
// they send whatever the proxy does, and their client would wait for an answer without end.
// A silent host acknowledges nothing, which the client's TCP time-outs find (core/database.h).
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class ServerProxy {
 public:
  // In front of the server at 127.0.0.1:`serverPort`; silent from the start when `silent`.
  explicit ServerProxy(int serverPort, bool silent = false);
  ~ServerProxy();
  ServerProxy(const ServerProxy&) = delete;
  ServerProxy& operator=(const ServerProxy&) = delete;

  // The port to connect to.
  int Port() const { return port_; }
  // Switches; once it returns, the carried connections have ended (when silent) and no new
  // one goes unanswered (when passing).
  void SetSilent(bool silent);
  // The connections made to it while silent, every one made before the call included.
  int UnansweredConnections();

 private:
  struct Carried {
    int client;
    int server;
  };
  // Has the thread apply `silent` and take every connection waiting to be accepted.
  void Settle(bool silent);
  void Run();
  void AcceptWaiting();
  // Moves what waits on `from` to `to`; false once either end has closed.
  static bool Pass(int from, int to);
  void EndCarried();

  const int serverPort_;
  int listener_ = -1;
  int port_ = 0;
  int wake_ = -1;  // an eventfd that ends the thread's wait
  std::mutex lock_;
  std::condition_variable applied_;
  bool silent_ = false;
  int changes_ = 0;  // settlings asked for
  int appliedChanges_ = 0;
  bool quit_ = false;
  int unanswered_ = 0;
  // The thread's own.
  std::vector<Carried> carried_;
  std::vector<int> unansweredSockets_;
  std::thread thread_;
};
