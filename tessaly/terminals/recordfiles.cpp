/*
 * Writes terminal records to text files beside the day log: accepted lines go through
 * AppendDayLog, and rejected records become hexadecimal lines in a sibling file named after the
 * day file's base name. Both writers create the folder first and report any failure as
 * DayLogError.
 */
#include "terminals/recordfiles.h"

#include "core/daylog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

void EnsureFolderOf(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    // mkpath also returns true for a folder that already exists, so only a failed creation throws.
    if (!QDir().mkpath(folder))
        throw DayLogError(QStringLiteral("无法建立文件夹 %1").arg(folder).toStdString());
}

}  // namespace

void WriteDayFileLine(const RecordTextLine& line)
{
    EnsureFolderOf(DayLogPath());
    AppendDayLog(line);
}

QString RejectsFilePath()
{
    const QFileInfo day(DayLogPath());
    return day.absolutePath() + QLatin1Char('/') + day.completeBaseName() + QStringLiteral("-rejected.txt");
}

void WriteRejectedRecord(const TerminalRecord& record)
{
    const QString path = RejectsFilePath();
    EnsureFolderOf(path);
    QFile file(path);
    const QByteArray bytes = RecordHex(record).toLatin1() + "\r\n";
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append, QFile::ReadOwner | QFile::WriteOwner) ||
        file.write(bytes) != bytes.size() || !file.flush())
        throw DayLogError(QStringLiteral("无法写入文件 %1：%2").arg(path, file.errorString()).toStdString());
}
