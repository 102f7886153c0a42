/*
 * Small builders for the account forms. They create line edits, labels and combo boxes owned by a
 * parent and give each an object name. They also fill grids that pair a caption with its control,
 * two fields to a row.
 */
#include "accounts/formparts.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

#include "core/funcpub.h"

QLineEdit* NamedEdit(QWidget* parent, const char* name, int length)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    // A length of 0 or less keeps QLineEdit's default maximum.
    if (length > 0) edit->setMaxLength(length);
    return edit;
}

QLineEdit* ShownEdit(QWidget* parent, const char* name)
{
    QLineEdit* edit = NamedEdit(parent, name);
    edit->setReadOnly(true);
    return edit;
}

QLineEdit* TypedEdit(QWidget* parent, const char* name, int length, const QString& allowed)
{
    QLineEdit* edit = NamedEdit(parent, name, length);
    // `allowed` becomes a character class repeated any number of times, so "0-9" accepts only
    // digits or an empty text; the edit owns the validator.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QLatin1Char('[') + allowed + QStringLiteral("]*")), edit));
    return edit;
}

QLabel* NamedLabel(QWidget* parent, const char* name, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

QComboBox* NamedCombo(QWidget* parent, const char* name)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

void AddField(QGridLayout* grid, int row, int column, const QString& caption, QWidget* control)
{
    grid->addWidget(new QLabel(caption, grid->parentWidget()), row, column);
    grid->addWidget(control, row, column + 1);
}

QGroupBox* FieldGroup(QWidget* parent, const QString& title, std::initializer_list<std::pair<const char*, QWidget*>> fields)
{
    auto* group = new QGroupBox(title, parent);
    auto* grid = new QGridLayout(group);
    int index = 0;
    for (const auto& [caption, control] : fields) {
        // Each field takes a caption column and a control column. For example, the third field
        // (index 2) goes to row 1, columns 0 and 1.
        AddField(grid, index / 2, (index % 2) * 2, QString::fromUtf8(caption), control);
        ++index;
    }
    return group;
}

int ReaderPort() { return FRMfuncpub().ReaderPort; }
int ReaderBaud() { return FRMfuncpub().ReaderBaud; }
