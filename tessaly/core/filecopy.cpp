/*
 * Streams the source into a QSaveFile in 64 KiB chunks and commits only after every chunk was
 * written, so a failure at any step reports its reason through Fail and leaves the target as it
 * was.
 */
#include "core/filecopy.h"

#include <QFile>
#include <QSaveFile>

namespace {

bool Fail(const QString& why, QString* error)
{
    if (error)
        *error = why;
    return false;
}

}  // namespace

bool CopyOver(const QString& source, const QString& target, QString* error)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return Fail(in.errorString(), error);
    QSaveFile out(target);  // written to a file of its own, renamed over the target at commit
    if (!out.open(QIODevice::WriteOnly))
        return Fail(out.errorString(), error);
    constexpr qint64 kChunk = 64 * 1024;
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(kChunk);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError) {
            out.cancelWriting();
            return Fail(in.errorString(), error);
        }
        // Returning here without commit lets QSaveFile's destructor discard the partly written
        // file.
        if (out.write(chunk) != chunk.size())
            return Fail(out.errorString(), error);
    }
    if (!out.commit())
        return Fail(out.errorString(), error);
    return true;
}
