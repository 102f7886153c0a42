/*
 * Runs the attach tool. RunVardock checks the Data Link first, then shows a one-button window. A
 * click reads the INI flag, asks for the administrator password through Tfrm_firstpassword, calls
 * AttachDatabase and then sets the flag. Each path shows a message and then closes the window,
 * which ends the tool.
 */
#include "autocreatedb.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QStyle>

#include "attach.h"
#include "core/dberror.h"
#include "ui/formhelpers.h"
#include "ui/formrunner.h"
#include "firstpassword.h"

namespace {

const QString kCaption = QStringLiteral("信息");
const QString kFailed = QStringLiteral("数据库创建失败!,原因:");

}  // namespace

Tfrm_autocreatedb::Tfrm_autocreatedb(const DataLink& link, const QString& iniPath, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      BitBtn1(new QPushButton(QStringLiteral("创建数据库"), this)),
      link_(link),
      iniPath_(iniPath)
{
    setObjectName(QStringLiteral("frm_autocreatedb"));
    setWindowTitle(QStringLiteral("创建数据库"));
    setFixedSize(239, 76);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(22, 16, 203, 41);
    QFont font(QStringLiteral("隶书"));
    font.setPixelSize(16);
    BitBtn1->setFont(font);
    BitBtn1->setCursor(Qt::PointingHandCursor);
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DriveHDIcon));
    connect(BitBtn1, &QPushButton::clicked, this, &Tfrm_autocreatedb::BitBtn1Click);
}

void Tfrm_autocreatedb::BitBtn1Click()
{
    // A set flag means nothing is created again, even if the database itself is gone.
    if (ReadCreatedFlag(iniPath_)) {
        ShowInfo(QStringLiteral("数据库已创建!!"), kCaption);
    } else {
        ShowInfo(QStringLiteral("数据库未创建,系统将自动创建数据库!"), kCaption);
        Tfrm_firstpassword prompt(this);
        // Cancelling or closing the password dialog creates nothing and leaves the flag unset.
        if (formRunner().runModal(prompt) != QDialog::Accepted) {
            ShowInfo(kFailed + QStringLiteral("未设置管理员密码"), kCaption);
        } else {
            try {
                AttachDatabase(link_, prompt.password());
                ShowInfo(QStringLiteral("数据库已成功创建!!"), kCaption);
                // The flag is written only after AttachDatabase returns, so a failed creation
                // leaves it unset and a later run tries again. A failed write goes to the same
                // handler as a creation error.
                if (!WriteCreatedFlag(iniPath_)) throw DbError(QStringLiteral("无法写入 ") + iniPath_);
            } catch (const DbError& error) {
                ShowInfo(kFailed + error.Message(), kCaption);
            }
        }
    }
    // Whatever the outcome, the window closes and the tool ends.
    accept();
}

int RunVardock()
{
    QString reason;
    const std::optional<DataLink> link = OpenAttachConnection(AttachDataLinkPath(), &reason);
    if (!link) {
        ShowInfo(kFailed + reason, kCaption);
        // The exit code is 0 even when the connection check fails.
        return 0;
    }
    Tfrm_autocreatedb window(*link, AttachIniPath());
    formRunner().runModal(window);
    return 0;
}
