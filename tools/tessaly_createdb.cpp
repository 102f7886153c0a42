// tessaly-createdb: creates the embedded SQLite database of the program in a folder.
//
//   tessaly-createdb [FOLDER]
//
// FOLDER (default: the current folder) receives tessaly.db with the shipped tables and seed
// rows and, when it has none yet, the Data Link file "数据库连结测试.udl" naming it; both
// are readable by their owner only, and so is FOLDER when this tool makes it (a run that
// creates no database leaves no folder it made behind). The
// administrator's first password comes from $TESSALY_ADMIN_PASSWORD or, when that is not
// set, is asked for twice on the terminal without echo, and again until the two agree and are
// not empty (the end of the terminal's input gives up).

#include "core/datalink.h"
#include "core/dberror.h"
#include "core/install.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <iostream>
#include <optional>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr const char* kDatabaseFileName = "tessaly.db";

std::optional<std::string> ReadHidden(const char* prompt) {
  std::cerr << prompt << std::flush;
  termios saved{};
  tcgetattr(STDIN_FILENO, &saved);
  termios hidden = saved;
  hidden.c_lflag &= ~ECHO;
  tcsetattr(STDIN_FILENO, TCSANOW, &hidden);
  std::string line;
  const bool ok = bool(std::getline(std::cin, line));
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  std::cerr << std::endl;
  if (!ok) return std::nullopt;
  return line;
}

// Asks for the password and its repeat until both agree and it is not empty, as the dialog
// of the attach tool does; nothing when the input ends.
std::optional<QString> AskPassword() {
  for (;;) {
    const auto first = ReadHidden("管理员密码：");
    if (!first) return std::nullopt;
    if (first->empty()) {
      std::cerr << "密码不能为空！" << std::endl;
      continue;
    }
    const auto second = ReadHidden("再次输入：");
    if (!second) return std::nullopt;
    if (*second == *first) return QString::fromStdString(*first);
    std::cerr << "两次输入的密码不一致！" << std::endl;
  }
}

std::optional<QString> AdministratorPassword() {
  const QString fromEnvironment = qEnvironmentVariable("TESSALY_ADMIN_PASSWORD");
  if (!fromEnvironment.isEmpty()) return fromEnvironment;
  if (!isatty(STDIN_FILENO)) {
    std::cerr << "没有可输入密码的终端：请设置环境变量 TESSALY_ADMIN_PASSWORD" << std::endl;
    return std::nullopt;
  }
  return AskPassword();
}

// Removes the folders `made` (outermost first) from the innermost out, each only when empty.
void RemoveFolders(const QStringList& made) {
  for (auto folder = made.crbegin(); folder != made.crend(); ++folder) QDir().rmdir(*folder);
}

// Makes the folder and the missing ones above it, the folder itself its owner's alone (it
// holds the card key's database; one that exists already keeps its mode). Returns the folders it made, outermost first;
// nothing, and none of them left, when it cannot.
std::optional<QStringList> MakeFolder(const QString& path) {
  QStringList missing;
  for (QString folder = QDir::cleanPath(path); !QFileInfo::exists(folder); folder = QFileInfo(folder).path())
    missing.prepend(folder);
  QStringList made;
  for (const QString& folder : missing) {
    if (!QDir().mkdir(folder)) break;
    made << folder;
  }
  const bool ok = made.size() == missing.size() && QFileInfo(path).isDir() &&
                  (made.isEmpty() ||
                   QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  if (ok) return made;
  RemoveFolders(made);
  return std::nullopt;
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() > 2 || (args.size() == 2 && args[1].startsWith('-'))) {
    std::cerr << "用法：tessaly-createdb [文件夹]" << std::endl;
    return 2;
  }
  const QDir folder(args.size() == 2 ? args[1] : QDir::currentPath());
  const QString database = folder.absoluteFilePath(kDatabaseFileName);
  if (QFileInfo::exists(database)) {
    std::cerr << "数据库文件已存在：" << database.toStdString() << "，未做任何改动" << std::endl;
    return 1;
  }
  // The password before the folder: a run that gives up leaves nothing behind.
  const std::optional<QString> password = AdministratorPassword();
  if (!password) return 1;
  const std::optional<QStringList> madeFolders = MakeFolder(folder.absolutePath());
  if (!madeFolders) {
    std::cerr << "无法创建文件夹：" << folder.absolutePath().toStdString() << std::endl;
    return 1;
  }
  try {
    CreateSQLiteDatabase(database, *password);
  } catch (const DbError& error) {
    RemoveFolders(*madeFolders);
    std::cerr << "数据库创建失败!,原因:" << error.what() << std::endl;
    return 1;
  }
  const QString dataLink = folder.absoluteFilePath(kDataLinkFileName);
  if (!QFileInfo::exists(dataLink) &&
      !WriteDataLinkFile(dataLink, QStringLiteral("Provider=SQLite;Data Source=") + kDatabaseFileName)) {
    std::cerr << "无法写入 " << dataLink.toStdString() << std::endl;
    return 1;
  }
  std::cout << "数据库已成功创建：" << database.toStdString() << std::endl;
  return 0;
}
