/*
 * Prompts for the administrator password, passes it through the shared FRMfuncpub state, and
 * checks it there. The typed text is cleared before and after the check.
 */
#include "ui/inputpassword.h"
#include "ui/formhelpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/funcpub.h"

FormSlot<tfrminputpassword> frminputpassword;

tfrminputpassword::tfrminputpassword(QWidget* owner)
    : QDialog(owner), edt(new QLineEdit(this)), btnok(new QPushButton(QStringLiteral("确 定"), this))
{
    setObjectName(QStringLiteral("frminputpassword"));
    setWindowTitle(QStringLiteral("密码输入框"));
    edt->setObjectName(QStringLiteral("edt"));
    edt->setEchoMode(QLineEdit::Password);
    btnok->setObjectName(QStringLiteral("btnok"));
    btnok->setDefault(true);
    auto* label = new QLabel(QStringLiteral("输入正确密码才能操作"), this);
    label->setObjectName(QStringLiteral("lbl1"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(edt);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnok);
    layout->addLayout(buttons);
    // The caller never reads edt; the text reaches AdminPasswordGate through
    // FRMfuncpub().EnteredPassword.
    connect(btnok, &QPushButton::clicked, this, Guarded([this] {
        FRMfuncpub().EnteredPassword = edt->text();
        accept();
    }));
    // The typed text lives no longer than the prompt: cleared when it closes, and the
    // prompt freed.
    connect(this, &QDialog::finished, edt, &QLineEdit::clear);
    // With Free the prompt is destroyed on close, and its QPointer slot then empties, so a later
    // OpenForm creates a new prompt.
    ReleaseOnClose(this, frminputpassword, OnClose::Free);
}

bool AdminPasswordGate(QWidget* owner)
{
    TFRMfuncpub& shared = FRMfuncpub();
    // Cleared first so that only text typed into this prompt is ever checked.
    shared.EnteredPassword.clear();
    const bool confirmed = OpenForm(frminputpassword, owner, Showing::Modal) == QDialog::Accepted;
    // A cancelled prompt short-circuits here, so IsAdminPassword runs only after "确 定".
    const bool open = confirmed && shared.IsAdminPassword(shared.EnteredPassword);
    // The typed text is not kept once it has been checked.
    shared.EnteredPassword.clear();
    return open;
}
