#include "accounts/cardissue.h"

#include <iconv.h>

#include <cerrno>

#include "accounts/cardwritefailure.h"
#include "core/cardstates.h"
#include "core/funcpub.h"
#include "corvash/corvash.h"
#include "ui/formhelpers.h"

namespace {

// One character (a code point) in GBK; nothing when GBK cannot hold it.
std::optional<QByteArray> GbkCharacter(iconv_t converter, const QString& character)
{
    QByteArray in = character.toUtf8();
    char out[8];
    char* inPtr = in.data();
    size_t inLeft = size_t(in.size());
    char* outPtr = out;
    size_t outLeft = sizeof out;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    if (iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft) == size_t(-1) || inLeft != 0) return std::nullopt;
    return QByteArray(out, int(sizeof out - outLeft));
}

}  // namespace

std::optional<QByteArray> CardNameBytes(const QString& name, char pad, int size)
{
    iconv_t converter = iconv_open("GBK", "UTF-8");
    if (converter == iconv_t(-1)) return std::nullopt;
    QByteArray bytes;
    bool complete = true;
    bool full = false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const qsizetype length = name.at(i).isHighSurrogate() && i + 1 < name.size() ? 2 : 1;
        const std::optional<QByteArray> character = GbkCharacter(converter, name.mid(i, length));
        i += length - 1;
        if (!character) {
            complete = false;
            break;
        }
        if (!full && bytes.size() + character->size() <= size)
            bytes += *character;
        else
            full = true;  // the rest is checked but does not fit
    }
    iconv_close(converter);
    if (!complete) return std::nullopt;
    bytes.append(size - bytes.size(), pad);
    return bytes;
}

std::optional<int> ReadCardNoQuietly()
{
    const TFRMfuncpub& shared = FRMfuncpub();
    const QByteArray key = shared.CardPassword.toLatin1();
    if (SetMacPW(shared.ReaderPort, shared.ReaderBaud, key.constData()) != 1) return std::nullopt;
    int cardNo = 0, cash = 0, subsidy = 0, counter = 0;
    if (ReadCardBasic(shared.ReaderPort, shared.ReaderBaud, &cardNo, &cash, &subsidy, &counter) != 1) return std::nullopt;
    return cardNo;
}

bool ClearIssuedCard(int cardNo)
{
    if (ReadCardNoQuietly() != cardNo) return false;
    const TFRMfuncpub& shared = FRMfuncpub();
    ClearCard(shared.ReaderPort, shared.ReaderBaud);
    // The result of the clearing is what the card reads now, whatever the reply said.
    return ReadCardNoQuietly() == 0;
}

bool SettleIssueNotRecorded(int cardNo, const QString& kind, const QString& amount)
{
    const bool cleared = ClearIssuedCard(cardNo);
    const QString line = CardWriteFailureLine({CardNoText(cardNo), kind, amount, 0}) +
                         (cleared ? QStringLiteral("，卡片已清除") : QStringLiteral("，卡片未能清除"));
    const bool kept = AppendCardWriteFailure(line);
    QString text = QStringLiteral("卡片已写入，但数据库保存失败：") + line + QStringLiteral("。") +
                   (cleared ? QStringLiteral("请重新提交。") : QStringLiteral("请收回此卡。"));
    text += kept ? QStringLiteral("已记入本机文件%1。").arg(QString::fromUtf8(kCardWriteFailureFile))
                 : QStringLiteral("本机文件%1也无法写入，请立即抄下此记录。").arg(QString::fromUtf8(kCardWriteFailureFile));
    ShowError(text, QStringLiteral("错误"));
    return cleared;
}

void UndoFailedIssue(int cardNo, const QString& kind, const QString& amount)
{
    if (ReadCardNoQuietly() != cardNo || ClearIssuedCard(cardNo)) return;
    AppendCardWriteFailure(CardWriteFailureLine({CardNoText(cardNo), kind, amount, 0}) + QStringLiteral("，卡片未能清除"));
}
