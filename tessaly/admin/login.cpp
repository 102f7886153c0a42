#include "admin/login.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "core/clock.h"
#include "ui/formfill.h"
#include "ui/formhelpers.h"
#include "core/funcpub.h"
#include "core/hostinfo.h"
#include "ui/mainframe.h"
#include "core/passwordhash.h"
#include "core/query.h"
#include "core/records.h"

FormSlot<Tfrmlogin> frmlogin;

namespace {
const QString kCaption = QStringLiteral("提示");
}

Tfrmlogin::Tfrmlogin(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint),
      cbb1(new QComboBox(this)),
      edt1(new QLineEdit(this)),
      btn1(new QPushButton(QStringLiteral("登  陆"), this)),
      btn2(new QPushButton(QStringLiteral("退  出"), this))
{
    setObjectName(QStringLiteral("frmlogin"));
    setWindowTitle(QStringLiteral("用户登陆"));
    cbb1->setObjectName(QStringLiteral("cbb1"));
    edt1->setObjectName(QStringLiteral("edt1"));
    edt1->setEchoMode(QLineEdit::Password);
    btn1->setObjectName(QStringLiteral("btn1"));
    btn2->setObjectName(QStringLiteral("btn2"));
    btn1->setDefault(true);  // Enter logs in
    btn2->setAutoDefault(false);

    auto* title = new QLabel(QStringLiteral("Halvary"), this);
    title->setObjectName(QStringLiteral("lbltitle"));
    QFont titleFont = title->font();
    titleFont.setPointSize(22);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    auto* heading = new QLabel(QStringLiteral("用户登陆"), this);
    heading->setAlignment(Qt::AlignCenter);

    auto* form = new QVBoxLayout(this);
    form->setContentsMargins(24, 18, 24, 18);
    form->addWidget(title);
    form->addWidget(heading);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("操作员："), this));
    nameRow->addWidget(cbb1, 1);
    form->addLayout(nameRow);
    auto* passwordRow = new QHBoxLayout;
    passwordRow->addWidget(new QLabel(QStringLiteral("密  码："), this));
    passwordRow->addWidget(edt1, 1);
    form->addLayout(passwordRow);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btn1);
    buttons->addWidget(btn2);
    buttons->addStretch();
    form->addLayout(buttons);
    // The dialog keeps the size its layout asks for: a window manager can neither shrink it
    // to a strip nor stretch it, whoever owns it.
    form->setSizeConstraint(QLayout::SetFixedSize);
    cbb1->setMinimumWidth(220);
    edt1->setMinimumWidth(220);
    setFrameStyle();

    connect(btn1, &QPushButton::clicked, this, [this] { ShowingDbErrors([this] { btn1Click(); }); });
    connect(btn2, &QPushButton::clicked, this, Guarded(this, &Tfrmlogin::btn2Click));
    connect(cbb1, &QComboBox::activated, edt1, Guarded([this] { edt1->setFocus(); }));
    ReleaseOnClose(this, frmlogin, OnClose::EmptySlot);

    cbb1->setEditable(false);
    ShowingDbErrors([this] { readOperators(); });
    GetHostInfo();
}

void Tfrmlogin::readOperators()
{
    FillCombo(cbb1, QStringLiteral("select username from qx order by userno"), false);
    if (cbb1->count() > 0) cbb1->setCurrentIndex(0);
}

void Tfrmlogin::setFrameStyle()
{
    // Without a caption bar the dialog draws its own edge.
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral("Tfrmlogin { border: 2px solid #1f4e79; }"));
}

void Tfrmlogin::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (clockAsked_) return;
    clockAsked_ = true;
    centreOnDesktop();
    const QString question = QStringLiteral("当前电脑时间：") + DateTimeText(now()) +
                             QStringLiteral(" 请检查电脑时间是否准确，是否继续？");
    if (!AskYesNo(question, kCaption)) {
        btn2Click();
        return;
    }
    edt1->setFocus();
}

void Tfrmlogin::centreOnDesktop()
{
    adjustSize();
    if (const QScreen* desktop = screen()) {
        QRect placed = geometry();
        placed.moveCenter(desktop->availableGeometry().center());
        move(placed.topLeft());
    }
}

void Tfrmlogin::reject()
{
    // Escape does not leave the dialog; only the two buttons do.
    if (leaving_) QDialog::reject();
}

void Tfrmlogin::closeEvent(QCloseEvent* event)
{
    // Alt+F4 is swallowed.
    if (leaving_)
        QDialog::closeEvent(event);
    else
        event->ignore();
}

void Tfrmlogin::btn1Click()
{
    // The operators could not be read when the dialog opened (the server was away): they are
    // read again, on the connection the click has opened again if need be
    // (ShowingDbErrors); while the database cannot be reached, its error is what the operator
    // reads.
    if (cbb1->count() == 0) readOperators();
    const QString name = cbb1->currentText().trimmed();
    if (name.isEmpty()) {
        ShowWarning(QStringLiteral("用户名不能为空！"), kCaption);
        cbb1->setFocus();
        return;
    }
    if (edt1->text().trimmed().isEmpty()) {
        ShowWarning(QStringLiteral("用户密码不能为空！"), kCaption);
        edt1->setFocus();
        return;
    }
    QSqlQuery qry1 = NewDMQuery();
    RunSQL(qry1, QStringLiteral("select password, qx from qx where username=?"), true, {name});
    if (!qry1.next()) {
        ShowWarning(QStringLiteral("数据库中无此操作人员！"), kCaption);
        cbb1->setFocus();
        return;
    }
    const QString storedPassword = qry1.value(0).toString().trimmed();
    const QString rights = qry1.value(1).toString().trimmed();
    // The log row below waits for another workstation's write only once no query is open.
    qry1.finish();
    if (!VerifyPassword(edt1->text(), storedPassword)) {
        ShowError(QStringLiteral("密码错误！"), kCaption);
        edt1->setFocus();
        return;
    }
    edt1->clear();
    TFRMfuncpub& shared = FRMfuncpub();
    shared.OperatorName = cbb1->currentText();
    WriteLog(shared.OperatorName + QStringLiteral(":登录系统"), QStringLiteral("系统"));
    if (frmmain) frmmain->OperatorLoggedIn(rights, shared.OperatorName);
    leaving_ = true;
    accept();
}

void Tfrmlogin::btn2Click()
{
    leaving_ = true;
    QDialog::reject();
    RequestTerminate();
}
