#pragma once
// Copying a file over another without ever losing the one that is there.

#include <QString>

// Copies `source` to `target`, replacing an existing target only once the whole copy has
// been written beside it. On failure the target is left as it was and `error` (when given)
// says why.
bool CopyOver(const QString& source, const QString& target, QString* error = nullptr);
