/*
 * Fills edits without cutting the text and keeps a stored amount, as properties of the edit, next
 * to the text shown for it. Saving then gives back the exact amount unless the operator changed
 * the text.
 */
#include "ui/filledit.h"

#include <QLineEdit>
#include <QVariant>

namespace {

const char* const kStoredUnits = "storedMoneyUnits";
const char* const kStoredText = "storedMoneyText";

}  // namespace

void FillEdit(QLineEdit* edit, const QString& text)
{
    // Only raises the limit; a shorter text leaves the field's limit as it was.
    if (text.size() > edit->maxLength()) edit->setMaxLength(int(text.size()));
    edit->setText(text);
}

void FillStoredMoney(QLineEdit* edit, Money stored)
{
    const QString text = stored.ToText();
    FillEdit(edit, text);
    edit->setProperty(kStoredUnits, QVariant::fromValue(stored.units()));
    edit->setProperty(kStoredText, text);
}

Money StoredOrTypedYuan(const QLineEdit* edit)
{
    const QVariant shown = edit->property(kStoredText);
    // With "12.5" shown and untouched, the stored units are saved; "13" typed saves 13 yuan;
    // "12.6" typed is no whole number and gives 0.
    if (shown.isValid() && shown.toString() == edit->text())
        return Money::FromUnits(edit->property(kStoredUnits).toLongLong());
    return Money::FromYuan(edit->text().trimmed().toLongLong());
}
