/*
 * Lets the logged-in operator change their password. Saving checks the old password against qx and
 * stores the new one. For the administrator, it also refreshes the hash that the shared settings
 * compare with. Closing the dialog in any way reloads the shared settings.
 */
#include "admin/modipassword.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/formhelpers.h"
#include "core/funcpub.h"
#include "core/passwordhash.h"
#include "core/query.h"
#include "core/rights.h"

FormSlot<tfrmmodipassword> FRMmodipassword;

tfrmmodipassword::tfrmmodipassword(QWidget* owner)
    : QDialog(owner),
      edt_oldpw(new QLineEdit(this)),
      edt_newpw(new QLineEdit(this)),
      btnsave(new QPushButton(QStringLiteral("保存(F10)"), this)),
      btnclose(new QPushButton(QStringLiteral("离开(F8)"), this))
{
    setObjectName(QStringLiteral("FRMmodipassword"));
    setWindowTitle(QStringLiteral("修改口令"));
    edt_oldpw->setObjectName(QStringLiteral("edt_oldpw"));
    edt_newpw->setObjectName(QStringLiteral("edt_newpw"));
    for (QLineEdit* edit : {edt_oldpw, edt_newpw}) {
        edit->setMaxLength(20);
        edit->setEchoMode(QLineEdit::Password);
    }
    btnsave->setObjectName(QStringLiteral("btnsave"));
    btnclose->setObjectName(QStringLiteral("btnclose"));
    // Neither button is a default, so Enter in a password field neither saves nor leaves; F10 and
    // F8 do.
    for (QPushButton* button : {btnsave, btnclose}) button->setAutoDefault(false);

    auto* fields = new QGridLayout;
    fields->addWidget(new QLabel(QStringLiteral("旧密码"), this), 0, 0);
    fields->addWidget(edt_oldpw, 0, 1);
    fields->addWidget(new QLabel(QStringLiteral("新密码"), this), 1, 0);
    fields->addWidget(edt_newpw, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnsave);
    buttons->addWidget(btnclose);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);

    BindKey(this, Qt::Key_F10, btnsave);
    BindKey(this, Qt::Key_F8, btnclose);
    connect(btnsave, &QPushButton::clicked, this, [this] { ShowingDbErrors([this] { btnsaveClick(); }); });
    connect(btnclose, &QPushButton::clicked, this, Guarded(this, &QDialog::close));
    // Closing reloads the settings, so the administrator's gates know the new password.
    connect(this, &QDialog::finished, this, [] { ShowingDbErrors([] { FRMfuncpub().LoadSettings(); }); });
    ReleaseOnClose(this, FRMmodipassword, OnClose::EmptySlot);
}

void tfrmmodipassword::btnsaveClick()
{
    TFRMfuncpub& shared = FRMfuncpub();
    // The old password is checked before the new one is required, so a wrong old password is
    // reported even when the new field is empty.
    if (!CheckOperatorPassword(DM_main().acn, shared.OperatorName, edt_oldpw->text())) {
        ShowError(QStringLiteral("密码错误！"), QStringLiteral("提示"));
        edt_oldpw->setFocus();
        return;
    }
    if (CheckRequired(edt_newpw, QStringLiteral("新密码"))) return;
    // The new password is stored as typed, without trimming, up to the 20 characters the edit
    // allows.
    const QString password = edt_newpw->text();
    SetOperatorPassword(DM_main().acn, shared.OperatorName, password);
    // The administrator's gates compare with the stored hash: take the new one at once.
    if (IsAdministrator(shared.OperatorName))
        shared.AdminPassword = QueryScalar(QStringLiteral("select password from qx where username=?"),
                                           {QString::fromUtf8(kAdministrator)});
    // Both fields are cleared only after a successful save; on a failure the typed text stays so
    // it can be corrected.
    edt_oldpw->clear();
    edt_newpw->clear();
    ShowInfo(QStringLiteral("修改口令成功！"), QStringLiteral("信息"));
}
