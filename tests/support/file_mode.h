#pragma once
// The permission bits of a file (as `ls -l` shows them, e.g. 0600), or -1 when it is missing.
#include <QFile>
#include <QString>
#include <sys/stat.h>

inline int FileMode(const QString& path) {
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) return -1;
  return int(info.st_mode & 07777);
}
