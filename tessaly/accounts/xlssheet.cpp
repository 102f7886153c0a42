#include "accounts/xlssheet.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <QProcess>

#include "accounts/xlsreader/xlsstream.h"

namespace {

QString readerProgram;
int readerSilenceMs = 60000;

// What the program takes of a reader's answer. A sheet of the format's 65 536 rows, each with
// the import's six columns filled to their widths, is an answer of about 12 MB and 400 000
// cells; a workbook that asks for more (one long text repeated in every cell, a value far out
// to the right and at the bottom) is no sheet of persons, and would hold the window and the
// memory for its size.
constexpr qsizetype kMaxAnswerBytes = qsizetype(64) << 20;
constexpr qsizetype kMaxCells = qsizetype(65536) * 64;

QString ReaderProgram()
{
    return readerProgram.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/tessaly-xlsreader")
                                   : readerProgram;
}

// Ends a reader that is still running.
void Stop(QProcess& reader)
{
    reader.kill();
    reader.waitForFinished();
}

// Everything the reader wrote, or nothing when it crashed, failed, stayed silent too long or
// wrote more than the program takes (it is then killed).
std::optional<QByteArray> RunReader(const QString& path, const QString& name)
{
    QProcess reader;
    reader.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    reader.start(ReaderProgram(), {path, name.trimmed()});
    if (!reader.waitForStarted()) return std::nullopt;
    reader.closeWriteChannel();
    QByteArray answer;
    QElapsedTimer silence;
    silence.start();
    for (;;) {
        if (reader.waitForReadyRead(100)) {
            answer += reader.readAllStandardOutput();
            silence.restart();
        } else if (reader.state() == QProcess::NotRunning) {
            answer += reader.readAllStandardOutput();
            break;
        } else if (silence.elapsed() >= readerSilenceMs) {
            Stop(reader);
            return std::nullopt;
        }
        if (answer.size() > kMaxAnswerBytes) {
            Stop(reader);
            return std::nullopt;
        }
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    if (reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0) return std::nullopt;
    return answer;
}

}  // namespace

void SetXlsReader(const QString& program, int silenceMs)
{
    readerProgram = program;
    readerSilenceMs = silenceMs;
}

std::optional<XlsSheet> ReadXlsSheet(const QString& path, const QString& name, QString* error)
{
    const QString notAWorkbook = QStringLiteral("不是可读的EXCEL 97-2003工作簿(*.xls)：") + path;
    const std::optional<QByteArray> answer = RunReader(path, name);
    if (!answer) {
        *error = notAWorkbook;
        return std::nullopt;
    }
    QDataStream in(*answer);
    in.setVersion(XlsStream::kVersion);
    quint32 magic = 0;
    qint32 outcome = -1;
    in >> magic >> outcome;
    XlsSheet sheet;
    if (outcome == XlsStream::SheetRead) {
        qint32 columns = 0;
        qint32 rows = 0;
        in >> columns >> rows;
        sheet.columns = columns;
        qsizetype cellsRead = 0;
        for (qint32 r = 0; r < rows && in.status() == QDataStream::Ok; ++r) {
            QStringList cells;
            in >> cells;
            cellsRead += cells.size();
            if (cellsRead > kMaxCells) {
                *error = notAWorkbook;
                return std::nullopt;
            }
            if (r == 0)
                sheet.titles = cells;
            else
                sheet.rows << cells;
        }
    }
    quint32 end = 0;
    in >> end;
    if (in.status() != QDataStream::Ok || !in.atEnd() || magic != XlsStream::kMagic || end != XlsStream::kMagic) {
        *error = notAWorkbook;
        return std::nullopt;
    }
    switch (outcome) {
    case XlsStream::SheetRead: return sheet;
    case XlsStream::NoSuchSheet: *error = QStringLiteral("工作簿中没有工作表：") + name.trimmed(); break;
    case XlsStream::SheetUnreadable: *error = QStringLiteral("工作表无法读取：") + name.trimmed(); break;
    default: *error = notAWorkbook; break;
    }
    return std::nullopt;
}
