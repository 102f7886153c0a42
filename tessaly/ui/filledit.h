#pragma once
// Values the program puts into edit fields (from the database or the settings). A field's
// maximum length limits what the operator types, never what the program fills in: a value
// longer than the field is shown whole, and saved as it was unless the operator edits it.
#include <QString>

#include "core/money.h"

class QLineEdit;

// Shows `text` whole: while it is longer than the field's maximum length, the maximum is
// raised to its length.
void FillEdit(QLineEdit* edit, const QString& text);

// Shows a stored amount whole (12.5, 1000) in a field where the operator types whole yuan.
void FillStoredMoney(QLineEdit* edit, Money stored);
// What to save for a field filled by FillStoredMoney: the stored amount while the text is as
// it was shown, otherwise the typed whole yuan (0 for no number).
Money StoredOrTypedYuan(const QLineEdit* edit);
