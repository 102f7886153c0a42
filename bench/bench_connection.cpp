/*
 * Parses a Data Link string and, only when it parses, opens it as the main connection and keeps
 * the parsed link in DM_main() too.
 */
#include "bench_connection.h"

#include <cstdio>
#include <optional>

#include "core/database.h"
#include "core/datalink.h"

bool OpenNamedDatabase(const QString& connection)
{
    QString error;
    const std::optional<DataLink> link = ParseDataLink(connection, QString(), &error);
    if (!link) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    DM_main().acn = OpenDatabase(*link, QString::fromLatin1(kMainConnectionName));
    DM_main().link = *link;
    return true;
}
