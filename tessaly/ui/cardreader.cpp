/*
 * Reads the card on the desktop reader in two steps: the card key from the shared settings is
 * loaded into the reader, then the card's number, cash, subsidy and counter are read. The library
 * signals success with 1, and either step failing tells the operator and gives nothing. ReadCardNo
 * and PickCardNo build on that one read.
 */
#include "ui/cardreader.h"

#include <QLineEdit>

#include "ui/formhelpers.h"
#include "core/funcpub.h"
#include "corvash/corvash.h"

std::optional<CardOnReader> ReadCardOnReader()
{
    const TFRMfuncpub& shared = FRMfuncpub();
    const QByteArray key = shared.CardPassword.toLatin1();
    if (SetMacPW(shared.ReaderPort, shared.ReaderBaud, key.constData()) != 1) {
        ShowError(QStringLiteral("设置读写器密码失败，读卡信息失败！"), QStringLiteral("提示"));
        return std::nullopt;
    }
    CardOnReader card;
    if (ReadCardBasic(shared.ReaderPort, shared.ReaderBaud, &card.cardNo, &card.cash, &card.subsidy, &card.counter) != 1) {
        ShowError(QStringLiteral("读卡信息失败！"), QStringLiteral("提示"));
        return std::nullopt;
    }
    return card;
}

int ReadCardNo()
{
    const std::optional<CardOnReader> card = ReadCardOnReader();
    return card ? card->cardNo : -1;
}

void PickCardNo(QLineEdit* cardEdit)
{
    cardEdit->clear();
    const int cardNo = ReadCardNo();
    // %.6d pads to six digits, so card 42 shows as 000042; -1, for no card read, leaves the edit
    // empty.
    if (cardNo >= 0) cardEdit->setText(QString::asprintf("%.6d", cardNo));
}
