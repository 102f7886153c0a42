#pragma once
// Whether the database holds a card write that a program left open in its journal: the rows
// the operation writes in its one transaction are looked up.
#include <QDateTime>
#include <QString>

#include <optional>

// `line` as the journal names the operation (CardWriteFailureLine, CancellationFailureLine),
// begun at `begun`. A record row by card, kind and counter; a cancellation by its row in `zx`
// and a replacement by its row in `hk`, each made at or after `begun`; an issue by the account
// holding the card as issued. False when the database does not hold it or the line names no
// such operation; nothing when the database could not be asked (not open, or it failed to
// answer): then nobody knows yet.
std::optional<bool> DatabaseHoldsCardWrite(const QString& line, const QDateTime& begun);
