/*
 * Implements the screen-lock dialog and ScreenLocked, which reports whether the lock is showing.
 * Every way out goes through done, which lets the dialog finish only once tryUnlock has set
 * unlocked_.
 */
#include "admin/sdpm.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QVBoxLayout>

#include "core/funcpub.h"

FormSlot<tfrmsdpm> frmsdpm;

tfrmsdpm::tfrmsdpm(QWidget* owner) : QDialog(owner, Qt::FramelessWindowHint | Qt::Dialog), edt1(new QLineEdit(this))
{
    setObjectName(QStringLiteral("frmsdpm"));
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(245, 63);
    edt1->setObjectName(QStringLiteral("edt1"));
    edt1->setEchoMode(QLineEdit::Password);
    QPalette red = edt1->palette();
    red.setColor(QPalette::Text, Qt::red);
    edt1->setPalette(red);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("请输入解锁密码"), this));
    layout->addWidget(edt1);
    // The window is centred on the owner's frame; with no owner it stays where Qt places it.
    if (owner) move(owner->geometry().center() - rect().center());
    ReleaseOnClose(this, frmsdpm, OnClose::Free);
}

void tfrmsdpm::tryUnlock()
{
    // A wrong password is ignored without a message and stays in the field.
    if (!FRMfuncpub().IsAdminPassword(edt1->text())) return;
    // This is set before accept, since done lets the dialog finish only when unlocked_ is true.
    unlocked_ = true;
    edt1->clear();
    accept();
}

void tfrmsdpm::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return tryUnlock();
    if (event->key() == Qt::Key_Escape) return;  // QDialog would reject
    QDialog::keyPressEvent(event);
}

void tfrmsdpm::reject() {}

void tfrmsdpm::done(int result)
{
    if (unlocked_) QDialog::done(result);
}

void tfrmsdpm::closeEvent(QCloseEvent* event)
{
    if (!unlocked_) return event->ignore();
    QDialog::closeEvent(event);
}

bool ScreenLocked() { return frmsdpm && frmsdpm->isVisible(); }
