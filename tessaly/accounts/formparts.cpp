#include "accounts/formparts.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

#include "core/funcpub.h"

QLineEdit* ShownEdit(QWidget* parent, const char* name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setReadOnly(true);
    return edit;
}

QLineEdit* TypedEdit(QWidget* parent, const char* name, int length, const QString& allowed)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setMaxLength(length);
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QLatin1Char('[') + allowed + QStringLiteral("]*")), edit));
    return edit;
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
        AddField(grid, index / 2, (index % 2) * 2, QString::fromUtf8(caption), control);
        ++index;
    }
    return group;
}

int ReaderPort() { return FRMfuncpub().ReaderPort; }
int ReaderBaud() { return FRMfuncpub().ReaderBaud; }
