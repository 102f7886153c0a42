/*
 * Resolves the program folder in the order: explicit override, TESSALY_HOME, executable folder,
 * working folder.
 */
#include "core/appdir.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutex>

namespace {

QMutex overrideLock;
QString overrideFolder;

QString WithTrailingSlash(QString folder) {
  // A relative folder is resolved against the working folder, then ".." and duplicate separators
  // are removed.
  folder = QDir::cleanPath(QDir(folder).absolutePath());
  if (!folder.endsWith('/')) folder += '/';
  return folder;
}

}  // namespace

QString AppDir() {
  {
    QMutexLocker lock(&overrideLock);
    if (!overrideFolder.isEmpty()) return overrideFolder;
  }
  const QString home = qEnvironmentVariable("TESSALY_HOME");
  if (!home.isEmpty()) return WithTrailingSlash(home);
  // Without an application object there is no executable path, so the working folder is used.
  if (QCoreApplication::instance()) return WithTrailingSlash(QCoreApplication::applicationDirPath());
  return WithTrailingSlash(QDir::currentPath());
}

void SetAppDir(const QString& folder) {
  QMutexLocker lock(&overrideLock);
  overrideFolder = folder.isEmpty() ? QString() : WithTrailingSlash(folder);
}
