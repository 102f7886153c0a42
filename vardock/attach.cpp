/*
 * Finds the attach tool's Data Link and INI files, reads and rewrites one flag in that INI file,
 * checks that a Data Link's target can be reached, and creates the database it names. The two INI
 * functions share readLines and the same trimmed, case-insensitive matching of section and key, so
 * the value written is the one later read back. OpenAttachConnection runs before AttachDatabase
 * and fails early when an SQLite folder is missing or a PostgreSQL server does not answer.
 * AttachDatabase picks the creation path by the link's backend.
 */
#include "attach.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QRegularExpression>

#include "core/appdir.h"
#include "core/database.h"
#include "core/dberror.h"
#include "core/install.h"

namespace {

const QString kSection = QStringLiteral("选项");
const QString kKey = QStringLiteral("是否创建");

bool isSectionLine(const QString& line) { return line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']')); }

QString sectionName(const QString& line) { return line.mid(1, line.size() - 2).trimmed(); }

QStringList readLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QString text = QString::fromUtf8(file.readAll());
    // A leading byte order mark is dropped so that a section header on the first line still starts
    // with '[' and isSectionLine accepts it.
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    // Both CRLF and LF files split into lines. A file that cannot be opened gives an empty list,
    // so reading it yields false and writing it builds a new file.
    return text.split(QRegularExpression(QStringLiteral("\r?\n")));
}

}  // namespace

// Resolved against the process's current directory, so the result depends on where the tool is
// started, unlike AttachIniPath.
QString AttachDataLinkPath() { return QDir::current().filePath(QString::fromUtf8(kAttachDataLinkName)); }

QString AttachIniPath()
{
    // For a program file "vardock.exe", completeBaseName gives "vardock", and the file name
    // becomes "vardock配置文件.INI".
    return AppDir() + QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() +
           QStringLiteral("配置文件.INI");
}

bool ReadCreatedFlag(const QString& iniPath)
{
    bool inSection = false;
    for (const QString& raw : readLines(iniPath)) {
        const QString line = raw.trimmed();
        if (isSectionLine(line)) {
            // Each header switches inSection, so keys outside the kSection section, including any
            // before the first header, are ignored.
            inSection = sectionName(line).compare(kSection, Qt::CaseInsensitive) == 0;
            continue;
        }
        const int equals = line.indexOf(QLatin1Char('='));
        if (!inSection || equals < 0 || line.left(equals).trimmed().compare(kKey, Qt::CaseInsensitive) != 0) continue;
        const QString value = line.mid(equals + 1).trimmed();
        bool number = false;
        const int n = value.toInt(&number);
        // "1" or "-2" give true and "0" false; text that is not a number counts only when it is
        // "true" in any case, so "yes" is false. The first matching key decides.
        return number ? n != 0 : value.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0;
    }
    return false;
}

bool WriteCreatedFlag(const QString& iniPath)
{
    QStringList lines = readLines(iniPath);
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty()) lines.removeLast();
    const QString entry = kKey + QStringLiteral("=1");
    int section = -1;
    for (int i = 0; i < lines.size(); ++i)
        if (isSectionLine(lines[i].trimmed()) && sectionName(lines[i].trimmed()).compare(kSection, Qt::CaseInsensitive) == 0)
            section = i;
    if (section < 0) {
        lines << QLatin1Char('[') + kSection + QLatin1Char(']') << entry;
    } else {
        int end = section + 1;
        bool replaced = false;
        // Scans to the next header or the end of the file; every matching key line in the section
        // is overwritten. When none matches, the entry is inserted at `end`, just before the next
        // header.
        for (; end < lines.size() && !isSectionLine(lines[end].trimmed()); ++end) {
            const QString line = lines[end].trimmed();
            const int equals = line.indexOf(QLatin1Char('='));
            if (equals >= 0 && line.left(equals).trimmed().compare(kKey, Qt::CaseInsensitive) == 0) {
                lines[end] = entry;
                replaced = true;
            }
        }
        if (!replaced) lines.insert(end, entry);
    }
    // QSaveFile writes to a temporary file that commit moves over the target, so a failed write
    // leaves the old file in place.
    QSaveFile file(iniPath);
    if (!file.open(QIODevice::WriteOnly)) return false;
    // Output always uses CRLF and UTF-8 without a byte order mark, even if the file had one.
    file.write((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
    return file.commit();
}

std::optional<DataLink> OpenAttachConnection(const QString& dataLinkPath, QString* reason)
{
    std::optional<DataLink> link = ReadDataLinkFile(dataLinkPath, reason);
    if (!link) return std::nullopt;
    // For SQLite only the parent folder is checked; the file itself need not exist, and
    // attachSQLite later refuses one that does.
    if (link->backend == Backend::SQLite) {
        const QFileInfo file(link->dataSource);
        if (!file.absoluteDir().exists()) {
            if (reason) *reason = QStringLiteral("数据库文件夹不存在：") + file.absolutePath();
            return std::nullopt;
        }
        return link;
    }
    DataLink server = *link;
    // The check connects to the "postgres" database because the target database need not exist
    // yet. It only tests that the server answers and accepts the credentials, then closes the
    // connection.
    server.database = QStringLiteral("postgres");
    try {
        QSqlDatabase connection = OpenDatabase(server, QStringLiteral("vardock-check"));
        CloseDatabase(connection);
    } catch (const DbError& error) {
        if (reason) *reason = error.Message();
        return std::nullopt;
    }
    return link;
}

namespace {

void attachSQLite(const DataLink& link, const QString& adminPassword)
{
    const QFileInfo target(link.dataSource);
    if (target.exists()) throw DbError(QStringLiteral("数据库文件已存在：") + target.absoluteFilePath());
    CreateSQLiteDatabase(target.absoluteFilePath(), adminPassword);
}

}  // namespace

void AttachDatabase(const DataLink& link, const QString& adminPassword)
{
    if (link.backend == Backend::SQLite)
        attachSQLite(link, adminPassword);
    else
        CreatePostgreSQLDatabase(link, adminPassword);
}
