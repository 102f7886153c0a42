/*
 * Edits the single company record in systemset. Its three text columns are read into three line
 * edits when the dialog is built. The save button writes them back inside a transaction through
 * cguserinfo, then reads them again. Closing the dialog has FRMfuncpub reload its settings, so
 * what was saved reaches the rest of the program. The dialog deletes itself on close and clears
 * frmuserinfo through ReleaseOnClose.
 */
#include "admin/userinfo.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/funcpub.h"
#include "core/procedures.h"
#include "core/query.h"
#include "core/transaction.h"
#include "ui/formhelpers.h"

FormSlot<tfrmuserinfo> frmuserinfo;

tfrmuserinfo::tfrmuserinfo(QWidget* owner)
    : QDialog(owner),
      edt_name(new QLineEdit(this)),
      edt_address(new QLineEdit(this)),
      edt_email(new QLineEdit(this)),
      btnsave(new QPushButton(QStringLiteral("保存"), this)),
      btnclose(new QPushButton(QStringLiteral("离开"), this))
{
    setObjectName(QStringLiteral("frmuserinfo"));
    setWindowTitle(QStringLiteral("用户基本信息"));
    edt_name->setObjectName(QStringLiteral("edt_name"));
    edt_address->setObjectName(QStringLiteral("edt_address"));
    edt_email->setObjectName(QStringLiteral("edt_email"));
    // Each field takes fifty characters at most, enforced by the edits before anything reaches the
    // database.
    for (QLineEdit* edit : {edt_name, edt_address, edt_email}) edit->setMaxLength(50);
    btnsave->setObjectName(QStringLiteral("btnsave"));
    btnclose->setObjectName(QStringLiteral("btnclose"));
    // Neither button becomes the dialog's default, so Enter in an edit does not press 保存 or 离开 and
    // is left to EnterMovesFocus.
    for (QPushButton* button : {btnsave, btnclose}) button->setAutoDefault(false);

    auto* fields = new QGridLayout;
    fields->addWidget(new QLabel(QStringLiteral("用户名称"), this), 0, 0);
    fields->addWidget(edt_name, 0, 1);
    fields->addWidget(new QLabel(QStringLiteral("（此项显示在打印页面页首）"), this), 0, 2);
    fields->addWidget(new QLabel(QStringLiteral("电话号码"), this), 1, 0);
    fields->addWidget(edt_address, 1, 1);
    fields->addWidget(new QLabel(QStringLiteral("地    址"), this), 2, 0);
    fields->addWidget(edt_email, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnsave);
    buttons->addWidget(btnclose);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);

    EnterMovesFocus(this);
    connect(btnsave, &QPushButton::clicked, this, Guarded([this] { btnsaveClick(); }));
    connect(btnclose, &QPushButton::clicked, this, Guarded(this, &QDialog::close));
    // Closing hands the company texts to the reports.
    connect(this, &QDialog::finished, this, [] { ShowingDbErrors([] { FRMfuncpub().LoadSettings(); }); });
    ReleaseOnClose(this, frmuserinfo, OnClose::Free);
    // Loading runs last, once every edit exists.
    ShowingDbErrors([this] { load(); });
}

void tfrmuserinfo::load()
{
    QSqlQuery row = NewDMQuery();
    RunSQL(row, QStringLiteral("select companyname,companyaddress,companyemail from systemset"), true);
    // With no systemset row the edits keep their empty text; only the first row is read.
    if (!row.next()) return;
    edt_name->setText(row.value(0).toString().trimmed());
    edt_address->setText(row.value(1).toString().trimmed());
    edt_email->setText(row.value(2).toString().trimmed());
}

void tfrmuserinfo::btnsaveClick()
{
    try {
        Transaction transaction;
        // Each value is trimmed before saving, as load trims what it reads.
        cguserinfo(edt_name->text().trimmed(), edt_address->text().trimmed(), edt_email->text().trimmed());
        // If cguserinfo throws DbError, Commit is never reached and control goes straight to the
        // catch below.
        transaction.Commit();
        load();
    } catch (const DbError& error) {
        ShowWarning(QStringLiteral("提交数据库出错！\n") + error.Message() + QStringLiteral("\n请咨询开发人员！"),
                    QStringLiteral("提示"));
        // Returning here keeps 保存完毕 for saves that committed.
        return;
    }
    ShowInfo(QStringLiteral("保存完毕！"), QStringLiteral("信息"));
}
