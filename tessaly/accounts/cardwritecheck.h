#pragma once
// Whether the database holds a card write that a program left open in its journal: the rows
// the operation writes in its one transaction are looked up.
#include <QDateTime>
#include <QString>

// `line` as the journal names the operation (CardWriteFailureLine, CancellationFailureLine),
// begun at `begun`. A record row by card, kind and counter; a cancellation by its row in `zx`
// and a replacement by its row in `hk`, each made at or after `begun`; an issue by the account
// holding the card as issued. False when the database does not hold it, when the line names
// no such operation and when the database is not open or fails to answer.
bool DatabaseHoldsCardWrite(const QString& line, const QDateTime& begun);
