#pragma once
// A PostgreSQL server of its own, in a network namespace of its own, reached over a virtual
// Ethernet link that can fall silent: while silent the link drops every packet both ways, as a
// network that fails between a workstation and its server does. Neither side hears of it: the
// program's sessions and the server's see nothing but silence, and each side's own TCP
// time-outs are what end them. (A proxy cannot do this: the system acknowledges what the
// connections it carries send, whatever the proxy does.)
//
// It needs root (a network namespace, a link, a server run as the user postgres); where the
// machine does not allow it, Unavailable() says why and a test skips itself. The server's
// Unix-domain socket stays reachable while the link is silent, so a test can watch the server's
// side of the program's sessions throughout.
#include "core/datalink.h"

#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>

class IsolatedServer {
 public:
  // Why no isolated server can be started on this machine, or empty when one can.
  static QString Unavailable();

  // Starts the server, with a database `database` the program's role may use (still empty).
  // Failure() says what went wrong when it could not.
  explicit IsolatedServer(const QString& database);
  ~IsolatedServer();
  IsolatedServer(const IsolatedServer&) = delete;
  IsolatedServer& operator=(const IsolatedServer&) = delete;

  // Empty once the server runs.
  QString Failure() const { return failure_; }

  // How the program reaches the database, over the link.
  DataLink Link() const;
  // The address the server sees the program's sessions come from.
  QString ProgramAddress() const { return programAddress_; }

  // While silent, the link drops every packet both ways.
  void SetSilent(bool silent);

  // A connection to the database as its superuser over the server's Unix-domain socket,
  // whatever the link does.
  QSqlDatabase Watcher();

 private:
  bool Run(const QStringList& command);
  // A connection named `name` (not opened) to `database` as the superuser over the server's
  // Unix-domain socket.
  QSqlDatabase SocketConnection(const QString& name, const QString& database) const;
  bool Start();

  const QString database_;
  const QString namespace_;
  const QString programSide_, serverSide_;  // the link's two ends
  QString programAddress_, serverAddress_;
  QTemporaryDir folder_;  // the cluster and its socket
  QString pgBin_;
  bool linked_ = false;
  bool running_ = false;
  QString failure_;
};
