/*
 * A dialog asks for the administrator password twice, with masked entry. OK accepts only a
 * non-empty password whose two entries match, and Cancel rejects. The caller reads password()
 * after checking that the dialog was accepted.
 */
#include "firstpassword.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/formhelpers.h"

namespace {
const QString kCaption = QStringLiteral("信息");
}

Tfrm_firstpassword::Tfrm_firstpassword(QWidget* owner)
    : QDialog(owner),
      edtPassword(new QLineEdit(this)),
      edtConfirm(new QLineEdit(this)),
      btnOK(new QPushButton(QStringLiteral("确定"), this)),
      btnCancel(new QPushButton(QStringLiteral("取消"), this))
{
    setObjectName(QStringLiteral("frm_firstpassword"));
    setWindowTitle(QStringLiteral("管理员密码"));
    edtPassword->setObjectName(QStringLiteral("edtPassword"));
    edtConfirm->setObjectName(QStringLiteral("edtConfirm"));
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    for (QLineEdit* edit : {edtPassword, edtConfirm}) {
        edit->setEchoMode(QLineEdit::Password);
        // Both fields stop at 20 characters, so the two entries are cut to the same length.
        edit->setMaxLength(20);
    }
    // Pressing Enter in either field triggers btnOK, so it goes through the same checks as a
    // click.
    btnOK->setDefault(true);
    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("管理员密码："), edtPassword);
    fields->addRow(QStringLiteral("再次输入："), edtConfirm);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("请设置管理员的密码："), this));
    layout->addLayout(fields);
    layout->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, &Tfrm_firstpassword::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Returns the first field as typed, whether or not the dialog was accepted, so callers must check
// the result of the modal run first.
QString Tfrm_firstpassword::password() const { return edtPassword->text(); }

void Tfrm_firstpassword::btnOKClick()
{
    // No trimming is done, so a password made only of spaces is accepted.
    if (edtPassword->text().isEmpty()) {
        ShowWarning(QStringLiteral("密码不能为空！"), kCaption);
        edtPassword->setFocus();
        return;
    }
    if (edtPassword->text() != edtConfirm->text()) {
        ShowWarning(QStringLiteral("两次输入的密码不一致！"), kCaption);
        // Only the confirmation is cleared; the first entry stays for the user to type again.
        edtConfirm->clear();
        edtConfirm->setFocus();
        return;
    }
    accept();
}
