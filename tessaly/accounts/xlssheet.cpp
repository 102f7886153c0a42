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
constexpr qsizetype kMaxAnswerMiB = 64;
constexpr qsizetype kMaxAnswerBytes = kMaxAnswerMiB << 20;
constexpr qsizetype kMaxRows = 65536;
constexpr qsizetype kMaxColumns = 64;
constexpr qsizetype kMaxCells = kMaxRows * kMaxColumns;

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

// What a reader wrote: all of it, or its first bytes up to the program's bound, when it wrote
// more (it is then killed).
struct ReaderAnswer {
    QByteArray bytes;
    bool pastBound = false;
};

// The reader's answer, or nothing when it crashed, failed or stayed silent too long (it is
// then killed).
std::optional<ReaderAnswer> RunReader(const QString& path, const QString& name)
{
    QProcess reader;
    reader.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    reader.start(ReaderProgram(), {path, name.trimmed()});
    if (!reader.waitForStarted()) return std::nullopt;
    reader.closeWriteChannel();
    ReaderAnswer answer;
    QElapsedTimer silence;
    silence.start();
    for (;;) {
        const bool ready = reader.waitForReadyRead(100);
        const bool ended = !ready && reader.state() == QProcess::NotRunning;
        if (ready || ended) {
            answer.bytes += reader.readAllStandardOutput();
            silence.restart();
        }
        if (answer.bytes.size() > kMaxAnswerBytes) {
            Stop(reader);
            answer.pastBound = true;
            return answer;
        }
        if (ended) break;
        if (!ready && silence.elapsed() >= readerSilenceMs) {
            Stop(reader);
            return std::nullopt;
        }
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    if (reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0) return std::nullopt;
    return answer;
}

// Whether an answer begins as the reader's answer of a sheet read (an answer of anything else
// past the bound is no workbook the reader read).
bool BeginsAsSheet(const QByteArray& answer)
{
    QDataStream in(answer);
    in.setVersion(XlsStream::kVersion);
    quint32 magic = 0;
    qint32 outcome = -1;
    in >> magic >> outcome;
    return in.status() == QDataStream::Ok && magic == XlsStream::kMagic && outcome == XlsStream::SheetRead;
}

XlsReadError NotAWorkbook(const QString& path)
{
    return {QStringLiteral("不是可读的EXCEL 97-2003工作簿(*.xls)：") + path};
}

XlsReadError TooLarge(const QString& path)
{
    return {QStringLiteral("EXCEL工作簿太大，不能导入：%1\n"
                           "工作表读出后不能超过%2 MiB，单元格数不能超过%3行×%4列。请删去多余的行和列，或分成几个工作簿导入。")
                .arg(path)
                .arg(kMaxAnswerMiB)
                .arg(kMaxRows)
                .arg(kMaxColumns),
            true};
}

}  // namespace

void SetXlsReader(const QString& program, int silenceMs)
{
    readerProgram = program;
    readerSilenceMs = silenceMs;
}

std::optional<XlsSheet> ReadXlsSheet(const QString& path, const QString& name, XlsReadError* error)
{
    const std::optional<ReaderAnswer> answer = RunReader(path, name);
    if (!answer) {
        *error = NotAWorkbook(path);
        return std::nullopt;
    }
    if (answer->pastBound) {
        *error = BeginsAsSheet(answer->bytes) ? TooLarge(path) : NotAWorkbook(path);
        return std::nullopt;
    }
    QDataStream in(answer->bytes);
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
                *error = magic == XlsStream::kMagic ? TooLarge(path) : NotAWorkbook(path);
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
        *error = NotAWorkbook(path);
        return std::nullopt;
    }
    switch (outcome) {
    case XlsStream::SheetRead: return sheet;
    case XlsStream::NoSuchSheet: *error = {QStringLiteral("工作簿中没有工作表：") + name.trimmed()}; break;
    case XlsStream::SheetUnreadable: *error = {QStringLiteral("工作表无法读取：") + name.trimmed()}; break;
    default: *error = NotAWorkbook(path); break;
    }
    return std::nullopt;
}
