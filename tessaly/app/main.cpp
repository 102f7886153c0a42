// Start-up of the management program: open the database named by the Data Link file
// beside the program and bring it up to date.

#include "core/database.h"
#include "core/dberror.h"
#include "core/prompter.h"
#include "core/upgrade.h"

#include <QApplication>
#include <QTextStream>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tessaly"));

  ConnectDB();
  try {
    RunStartupUpgrade();
  } catch (const DbError& error) {
    CurrentPrompter().ShowError(error.Message(), QStringLiteral("警告"));
    DisconnectDB();
    return 1;
  }

  // The main window is not built yet: report that the database is open and end.
  QTextStream(stdout) << "Tessaly: database open (" << BackendName(DM_main().link.backend) << ")\n";
  DisconnectDB();
  return 0;
}
