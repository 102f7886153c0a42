#include "ui/cardreader.h"

#include <QLineEdit>

#include "ui/formhelpers.h"
#include "core/funcpub.h"
#include "corvash/corvash.h"

int ReadCardNo()
{
    const TFRMfuncpub& shared = FRMfuncpub();
    const QByteArray key = shared.CardPassword.toLatin1();
    if (SetMacPW(shared.ReaderPort, shared.ReaderBaud, key.constData()) != 1) {
        ShowError(QStringLiteral("设置读写器密码失败，读卡信息失败！"), QStringLiteral("提示"));
        return -1;
    }
    int cardNo = 0;
    int cash = 0;
    int subsidy = 0;
    int counter = 0;
    if (ReadCardBasic(shared.ReaderPort, shared.ReaderBaud, &cardNo, &cash, &subsidy, &counter) != 1) {
        ShowError(QStringLiteral("读卡信息失败！"), QStringLiteral("提示"));
        return -1;
    }
    return cardNo;
}

void PickCardNo(QLineEdit* cardEdit)
{
    cardEdit->clear();
    const int cardNo = ReadCardNo();
    if (cardNo >= 0) cardEdit->setText(QString::asprintf("%.6d", cardNo));
}
