/*
 * Backs the database up from a dialog into a time-stamped file and refuses to close while the
 * backup runs. showEvent proposes BackupFilePath(now()) unless a backup is in progress. btn1Click
 * sets busy_ and disables the buttons, runs TSQLBackup with a progress callback, and a scope guard
 * restores both however the backup ends. reject and closeEvent check busy_, so Escape and the
 * window's close button do nothing until then.
 */
#include "admin/backup.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "admin/sqlbackup.h"
#include "core/appdir.h"
#include "core/clock.h"
#include "core/database.h"
#include "core/dberror.h"
#include "ui/formhelpers.h"

FormSlot<Tfrm_BackUp> frm_BackUp;

QString BackupFilePath(const QDateTime& time)
{
    // yyMMddHHmmss gives twelve digits, so two backups started within the same second get the same
    // path.
    return AppDir() + QStringLiteral("BACKUP/") + time.toString(QStringLiteral("yyMMddHHmmss")) +
           QStringLiteral("_SQLBackUp");
}

Tfrm_BackUp::Tfrm_BackUp(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frm_BackUp"));
    setWindowTitle(QStringLiteral("数据库备份"));
    auto* pathBox = new QGroupBox(QStringLiteral("备份文件路径"), this);
    edt1 = new QLineEdit(pathBox);
    edt1->setObjectName(QStringLiteral("edt1"));
    edt1->setReadOnly(true);
    (new QVBoxLayout(pathBox))->addWidget(edt1);
    lbl2 = new QLabel(this);
    lbl2->setObjectName(QStringLiteral("lbl2"));
    btn1 = new QPushButton(QStringLiteral("数据库备份"), this);
    btn1->setObjectName(QStringLiteral("btn1"));
    btn2 = new QPushButton(QStringLiteral("退  出"), this);
    btn2->setObjectName(QStringLiteral("btn2"));
    pb1 = new QProgressBar(this);
    pb1->setObjectName(QStringLiteral("pb1"));
    pb1->setRange(0, 100);
    pb1->setValue(0);
    auto* status = new QHBoxLayout;
    status->addWidget(new QLabel(QStringLiteral("操作状态："), this));
    status->addWidget(lbl2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btn1);
    buttons->addWidget(btn2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pathBox);
    layout->addLayout(status);
    layout->addLayout(buttons);
    layout->addWidget(pb1);
    connect(btn1, &QPushButton::clicked, this, Guarded(this, &Tfrm_BackUp::btn1Click));
    connect(btn2, &QPushButton::clicked, this, Guarded(this, &QDialog::close));
    ReleaseOnClose(this, frm_BackUp, OnClose::Free);
}

void Tfrm_BackUp::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Keeps the proposed path while a backup runs, since showing the form again mid-backup must
    // not change the displayed target.
    if (!busy_) edt1->setText(BackupFilePath(now()));
}

void Tfrm_BackUp::btn1Click()
{
    if (edt1->text().trimmed().isEmpty()) return ShowWarning(QStringLiteral("请选择备份文件路径！"), QStringLiteral("提示"));
    lbl2->setText(QStringLiteral("正在备份数据库，请稍等..."));
    // Paints the status text at once, because the backup runs on this thread and blocks the event
    // loop.
    lbl2->repaint();
    QString failure;
    {
        // Whatever ends the backup, the form can be used and closed again afterwards.
        busy_ = true;
        SetButtonsEnabled(this, false);
        // The destructor runs when the inner block ends, on success, on either caught error or on
        // any other exception, so the form never stays locked.
        struct Idle {
            Tfrm_BackUp* form;
            ~Idle()
            {
                SetButtonsEnabled(form, true);
                form->busy_ = false;
            }
        } idle{this};
        TSQLBackup SQLBackup1(DM_main().link);
        SQLBackup1.PercentComplete = [this](const QString&, int percent) {
            pb1->setValue(percent);
            // Delivering events here is why the buttons are disabled and busy_ blocks reject and
            // closeEvent.
            QApplication::processEvents();  // paints; closing is refused while busy
        };
        try {
            SQLBackup1.BackupToFile(edt1->text().trimmed());
        } catch (const BackupError& error) {
            failure = error.Message();
        } catch (const DbError& error) {
            failure = QStringLiteral("备份数据库失败：") + error.Message();
        }
    }
    // Shown after the block, so busy_ is already false and the operator can retry or close.
    if (!failure.isEmpty()) return ShowError(failure, QStringLiteral("提示"));
    lbl2->clear();
    ShowInfo(QStringLiteral("备份数据库成功！"), QStringLiteral("提示"));
    close();
}

void Tfrm_BackUp::reject()
{
    if (!busy_) QDialog::reject();
}

void Tfrm_BackUp::closeEvent(QCloseEvent* event)
{
    if (busy_) return event->ignore();
    QDialog::closeEvent(event);
}
