/*
 * Reads, parses and writes the Data Link file. ReadDataLinkFile checks the file's size and decodes
 * its bytes by their byte-order mark. It keeps the last line that is not blank, a '[' header or a
 * ';' comment, and hands that line to ParseDataLink. ParseDataLink splits the line with SplitPairs
 * into lower-cased keys and fills a DataLink for its backend. WriteDataLinkFile writes an init
 * string after a header and a comment line that the reader skips.
 */
#include "core/datalink.h"

#include "core/appdir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QStringDecoder>

namespace {

void SetError(QString* error, const QString& text) {
  if (error) *error = text;
}

// Trims, then drops one pair of matching quotes: "'a;b'" gives a;b, while "'x\"" keeps both quote
// characters.
QString Unquoted(QString value) {
  value = value.trimmed();
  if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"') && value.back() == value.front())
    value = value.mid(1, value.size() - 2);
  return value;
}

// Key=value pairs separated by ';' (a ';' inside a quoted value stays in the value).
QMap<QString, QString> SplitPairs(const QString& text) {
  QMap<QString, QString> pairs;
  QString part;
  QChar quote;
  // A part with no '=', or one that starts with '=', adds nothing; a repeated key replaces the
  // earlier value.
  auto flush = [&] {
    const int eq = part.indexOf('=');
    if (eq > 0) pairs.insert(part.left(eq).trimmed().toLower(), Unquoted(part.mid(eq + 1)));
    part.clear();
  };
  for (QChar c : text) {
    if (!quote.isNull()) {
      if (c == quote) quote = QChar();
    } else if ((c == '\'' || c == '"') && part.contains('=') && part.mid(part.indexOf('=') + 1).trimmed().isEmpty()) {
      quote = c;
    } else if (c == ';') {
      flush();
      continue;
    }
    // Quote characters are kept here too, so "Password='a;b'" reaches flush whole and Unquoted
    // strips the quotes.
    part += c;
  }
  flush();
  return pairs;
}

// Without the UTF-16LE mark the bytes are taken as UTF-8, and a UTF-8 mark is dropped first.
QString DecodeFileBytes(const QByteArray& bytes) {
  if (bytes.startsWith("\xFF\xFE")) {
    QStringDecoder decoder(QStringDecoder::Utf16LE);
    return decoder.decode(bytes.mid(2));
  }
  if (bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes.mid(3));
  return QString::fromUtf8(bytes);
}

}  // namespace

std::optional<DataLink> ParseDataLink(const QString& initString, const QString& baseDir, QString* error) {
  const QMap<QString, QString> pairs = SplitPairs(initString);
  const QString provider = pairs.value("provider").trimmed();
  DataLink link;
  if (provider.compare("SQLite", Qt::CaseInsensitive) == 0) {
    link.backend = Backend::SQLite;
  } else if (provider.compare("PostgreSQL", Qt::CaseInsensitive) == 0) {
    link.backend = Backend::PostgreSQL;
  } else {
    SetError(error, provider.isEmpty() ? QStringLiteral("数据库连结中没有 Provider") : QStringLiteral("不支持的 Provider：") + provider);
    return std::nullopt;
  }
  link.dataSource = pairs.value("data source").trimmed();
  if (link.dataSource.isEmpty()) {
    SetError(error, QStringLiteral("数据库连结中没有 Data Source"));
    return std::nullopt;
  }
  if (link.backend == Backend::SQLite) {
    // The path is made absolute and cleaned: "data/../tessaly.db" under /opt/app gives
    // /opt/app/tessaly.db. SQLite returns here, so Port and the PostgreSQL keys are never checked.
    link.dataSource = QDir::cleanPath(QDir(baseDir).absoluteFilePath(link.dataSource));
    return link;
  }
  // Without a Port key the default 5432 stays; "0", "65536" and "abc" are refused.
  if (pairs.contains("port")) {
    bool ok = false;
    link.port = pairs.value("port").trimmed().toInt(&ok);
    if (!ok || link.port <= 0 || link.port > 65535) {
      SetError(error, QStringLiteral("数据库连结中的 Port 不是有效的端口号"));
      return std::nullopt;
    }
  }
  link.database = pairs.value("initial catalog").trimmed();
  link.user = pairs.value("user id").trimmed();
  if (link.database.isEmpty() || link.user.isEmpty()) {
    SetError(error, QStringLiteral("PostgreSQL 数据库连结须有 Initial Catalog 和 User ID"));
    return std::nullopt;
  }
  // An empty "Password=" counts as a password, but a missing key does not.
  link.hasPassword = pairs.contains("password");
  link.password = pairs.value("password");
  return link;
}

std::optional<DataLink> ReadDataLinkFile(const QString& path, QString* error) {
  const QFileInfo info(path);
  if (!info.isFile()) {
    SetError(error, QStringLiteral("找不到数据库连结文件：") + path);
    return std::nullopt;
  }
  // The same text serves both size checks.
  const QString tooLarge = QStringLiteral("数据库连结文件超过 %1 字节：").arg(kMaxDataLinkFileBytes) + path;
  if (info.size() > kMaxDataLinkFileBytes) {
    SetError(error, tooLarge);
    return std::nullopt;
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    SetError(error, QStringLiteral("无法读取文件：%1（%2）").arg(path, file.errorString()));
    return std::nullopt;
  }
  // Reads at most one byte past the limit, so a file that grew after the size check is still
  // refused without being read in full.
  const QByteArray bytes = file.read(kMaxDataLinkFileBytes + 1);  // the file may have grown meanwhile
  if (bytes.size() > kMaxDataLinkFileBytes) {
    SetError(error, tooLarge);
    return std::nullopt;
  }
  const QString text = DecodeFileBytes(bytes);
  QString initString;
  for (const QString& rawLine : text.split('\n')) {
    const QString line = rawLine.trimmed();
    if (line.isEmpty() || line.startsWith('[') || line.startsWith(';')) continue;
    initString = line;  // the last init-string line wins, as in the Windows format there is one
  }
  if (initString.isEmpty()) {
    SetError(error, QStringLiteral("数据库连结文件中没有连接字符串：") + path);
    return std::nullopt;
  }
  // The file's own folder is the base, so a relative SQLite file lies beside the Data Link file.
  return ParseDataLink(initString, QFileInfo(path).absolutePath(), error);
}

QString DataLinkInitString(const DataLink& link) {
  if (link.backend == Backend::SQLite) return "Provider=SQLite;Data Source=" + link.dataSource;
  QString text = "Provider=PostgreSQL;Data Source=" + link.dataSource + ";Port=" + QString::number(link.port) +
                 ";Initial Catalog=" + link.database + ";User ID=" + link.user;
  if (link.hasPassword) text += ";Password=" + link.password;
  return text;
}

bool WriteDataLinkFile(const QString& path, const QString& initString) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, QFile::ReadOwner | QFile::WriteOwner)) return false;
  const QString text = "[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n" + initString + "\r\n";
  QByteArray bytes("\xFF\xFE", 2);
  // After the mark, each UTF-16 unit of the text is appended as two bytes.
  bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
  // Succeeds only when every byte was written and the flush worked.
  return file.write(bytes) == bytes.size() && file.flush();
}

QString DataLinkFilePath() { return AppDir() + kDataLinkFileName; }
