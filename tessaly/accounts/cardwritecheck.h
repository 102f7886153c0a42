#pragma once
// Whether the database holds a card write that a program left open in its journal: the rows
// the operation writes in its one transaction are looked up.
#include <QDateTime>
#include <QString>

#include "accounts/cardoperation.h"

#include <optional>

// `line` as the journal names the operation (CardWriteFailureLine, CancellationFailureLine),
// with its identity `operationId` (empty when it has none). An operation of
// CardOps (new account, issue, replacement, cancellation with the card) by its own row there,
// marked done by its transaction: one without identity (an earlier version's journal) cannot
// be told from another workstation's rows and is not taken as stored. A record row by card,
// kind and counter, written at or after `begun` (a card replaced at its counter's end counts
// from 0 again under the same number). False when the database does not hold it or the line names no such
// operation; nothing when the database could not be asked (not open, or it failed to
// answer): then nobody knows yet.
std::optional<bool> DatabaseHoldsCardWrite(const QString& line, const QDateTime& begun, const QString& operationId = {});

// What an operation a program left open (by its identity) still holds of its account
// (CardOps): nothing when the database could not be asked.
std::optional<HoldOnAccount> HoldOnItsAccountNow(const QString& operationId);
// Releases what it holds (ReleaseHolds); false when the database did not let it.
bool ReleasedHolds(const QString& operationId, ReleaseOf what);
