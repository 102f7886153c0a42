/*
 * Builds the one-line text prompt and runs it through the form runner, returning either the edited
 * text or the default text.
 */
#include "ui/inputbox.h"
#include "ui/formhelpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/formrunner.h"

TInputBox::TInputBox(QWidget* owner, const QString& caption, const QString& prompt, const QString& text)
    : QDialog(owner)
{
    // The tests' runner finds the box and its widgets by these object names, so renaming any of
    // them breaks those scripts.
    setObjectName(QStringLiteral("InputBox"));
    setWindowTitle(caption);
    lblprompt = new QLabel(prompt, this);
    lblprompt->setObjectName(QStringLiteral("lblprompt"));
    edt = new QLineEdit(text, this);
    edt->setObjectName(QStringLiteral("edt"));
    btnok = new QPushButton(QStringLiteral("确定"), this);
    btnok->setObjectName(QStringLiteral("btnok"));
    // As the default button, btnok is pressed by Enter in the edit.
    btnok->setDefault(true);
    btncancel = new QPushButton(QStringLiteral("取消"), this);
    btncancel->setObjectName(QStringLiteral("btncancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnok);
    buttons->addWidget(btncancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblprompt);
    layout->addWidget(edt);
    layout->addLayout(buttons);
    connect(btnok, &QPushButton::clicked, this, Guarded(this, &QDialog::accept));
    connect(btncancel, &QPushButton::clicked, this, Guarded(this, &QDialog::reject));
}

QString InputBox(QWidget* owner, const QString& caption, const QString& prompt, const QString& text)
{
    // The box lives on the stack, so its text is read before returning. A rejected or closed box
    // returns `text` unchanged, even if it was edited.
    TInputBox box(owner, caption, prompt, text);
    if (formRunner().runModal(box) != QDialog::Accepted)
        return text;
    return box.edt->text();
}
