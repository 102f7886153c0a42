/*
 * Appends record lines to a file for each day under AppDir()/Txt, named by the program clock's
 * date, so calls made after the date changes write to a new file.
 */
#include "core/daylog.h"

#include "core/appdir.h"
#include "core/clock.h"

#include <QFile>

QString DayLogPath()
{
    return AppDir() + QStringLiteral("Txt/") + now().date().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".txt");
}

void AppendDayLog(const QString& line)
{
    const QString path = DayLogPath();
    QFile file(path);
    // Records of the staff's transactions: readable by the owner only, like the database.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append, QFile::ReadOwner | QFile::WriteOwner))
        throw DayLogError(QStringLiteral("无法打开记录文件 %1：%2").arg(path, file.errorString()).toStdString());
    // UTF-8 text with CR LF after each line, matching the day file's format.
    const QByteArray bytes = line.toUtf8() + "\r\n";
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw DayLogError(QStringLiteral("无法写入记录文件 %1：%2").arg(path, file.errorString()).toStdString());
}
