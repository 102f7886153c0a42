// The card information form against the reader simulator on a pseudo-terminal: money and count
// cards, a card read through its backup copies (marker), a blank card, a card without account.
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "account_fixture.h"
#include "accounts/ql.h"
#include "core/query.h"

namespace {

// Fixture for the card information form, with card data written straight onto a simulated card.
class CardInformationTest : public AccountFormTest {
protected:
    void TearDown() override
    {
        if (FRMql) delete FRMql.data();
        AccountFormTest::TearDown();
    }

    void placeCard(const readersim::CardAccount& account, bool marker = false)
    {
        // A fixed UID card whose sector kSector is written as issued; marker true writes the copy
        // that must be read from the other copies.
        readersim::Card card(readersim::CardType::Classic1K, {0x21, 0x22, 0x23, 0x24});
        readersim::writeIssuedCard(card, kSector, account, marker);
        reader_.placeCard(card);
    }

    // Opens the form and clicks its read button; the form is returned even when the EXPECT fails.
    tFRmql* readCard()
    {
        OpenCardInformation(nullptr);
        EXPECT_TRUE(FRMql);
        FRMql->btn1->click();
        return FRMql.data();
    }
};

// Holds the values in hundredths: cash 1234 is shown as 12.34, subsidy 250 as 2.5, reserve 500 as
// 5 and daily limit 10000 as 100; validity 301231 is shown as 2030-12-31.
readersim::CardAccount MoneyCard()
{
    readersim::CardAccount account;
    account.cardNo = 123;
    account.level = 'B';
    account.cash = 1234;
    account.subsidy = 250;
    account.reserve = 500;
    account.dailyLimit = 10000;
    account.validity = "301231";
    account.password = "246810";
    account.periodLimits = {1, 2, 3, 4};
    account.counter = 17;
    return account;
}

TEST_P(CardInformationTest, MoneyCardShowsItsPursesBesideItsHolder)
{
    // Card 123 matches the account's rfkh 000123, zero-padded to six digits; state 97 is shown as
    // 挂失卡.
    ExecCommand(QStringLiteral("insert into ryxx (ryid, rfzt, rybh, ryxm, bmmc, rfkh) values (1, 97, 'P1', '张三', '食堂', '000123')"));
    placeCard(MoneyCard());
    tFRmql* form = readCard();
    EXPECT_EQ(form->edtrfkh->text(), QStringLiteral("000123"));
    EXPECT_EQ(form->edtrfye->text(), QStringLiteral("12.34"));
    EXPECT_EQ(form->edtSurCnt->text(), QStringLiteral("0"));
    EXPECT_EQ(form->edt11->text(), QStringLiteral("2.5"));
    EXPECT_EQ(form->edtLeave->text(), QStringLiteral("B"));
    EXPECT_EQ(form->edtCardType->text(), QStringLiteral("计费卡"));
    EXPECT_EQ(form->lbl6->text(), QStringLiteral("保留余额："));
    EXPECT_EQ(form->edt6->text(), QStringLiteral("5"));
    EXPECT_EQ(form->lbl7->text(), QStringLiteral("每日限额："));
    EXPECT_EQ(form->edt7->text(), QStringLiteral("100"));
    EXPECT_EQ(form->edt1->text(), QStringLiteral("2030-12-31"));
    EXPECT_EQ(form->edt5->text(), QStringLiteral("4"));
    EXPECT_EQ(form->edt12->text(), QStringLiteral("17"));
    EXPECT_EQ(form->edt8->text(), QStringLiteral("P1"));
    EXPECT_EQ(form->edtryxm->text(), QStringLiteral("张三"));
    EXPECT_EQ(form->edt9->text(), QStringLiteral("食堂"));
    EXPECT_EQ(form->edtrfzt->text(), QStringLiteral("挂失卡"));
    EXPECT_EQ(form->edt13->text(), QStringLiteral("246810"));
    EXPECT_EQ(form->edt13->echoMode(), QLineEdit::Password);
    // Ctrl+F8 on the form shows the password in clear text.
    QKeyEvent ctrlF8(QEvent::KeyPress, Qt::Key_F8, Qt::ControlModifier);
    QApplication::sendEvent(form, &ctrlF8);
    EXPECT_EQ(form->edt13->echoMode(), QLineEdit::Normal);
}

TEST_P(CardInformationTest, CountCardShowsCountsAndItsCaptions)
{
    ExecCommand(QStringLiteral("insert into ryxx (ryid, rfzt, rybh, ryxm, rfkh) values (1, 32, 'P1', '李四', '000123')"));
    readersim::CardAccount account = MoneyCard();
    // Level K makes it a count card: cash is shown as the remaining count, the money balance as 0,
    // and the captions of edt6 and edt7 change from amounts to counts.
    account.level = 'K';
    account.cash = 12;
    account.reserve = 2;
    account.dailyLimit = 3;
    placeCard(account);
    tFRmql* form = readCard();
    EXPECT_EQ(form->edtCardType->text(), QStringLiteral("计次卡"));
    EXPECT_EQ(form->edtSurCnt->text(), QStringLiteral("12"));
    EXPECT_EQ(form->edtrfye->text(), QStringLiteral("0"));
    EXPECT_EQ(form->lbl6->text(), QStringLiteral("保留次数："));
    EXPECT_EQ(form->edt6->text(), QStringLiteral("2"));
    EXPECT_EQ(form->lbl7->text(), QStringLiteral("每日限次："));
    EXPECT_EQ(form->edt7->text(), QStringLiteral("3"));
    EXPECT_EQ(form->edtrfzt->text(), QStringLiteral("正常卡"));
}

TEST_P(CardInformationTest, MarkedCardIsReadFromItsOtherCopies)
{
    // A marked card shows the same purses and counter as an unmarked one.
    ExecCommand(QStringLiteral("insert into ryxx (ryid, rfzt, rybh, ryxm, rfkh) values (1, 64, 'P1', '王五', '000123')"));
    placeCard(MoneyCard(), true);
    tFRmql* form = readCard();
    EXPECT_EQ(form->edtrfye->text(), QStringLiteral("12.34"));
    EXPECT_EQ(form->edt12->text(), QStringLiteral("17"));
    EXPECT_EQ(form->edtrfzt->text(), QStringLiteral("已销卡"));
}

TEST_P(CardInformationTest, BlankCardAndCardWithoutAccount)
{
    // A card without any written data gives a warning and leaves the fields empty.
    reader_.placeCard(readersim::Card(readersim::CardType::Classic1K, {1, 2, 3, 4}));
    prompts.expect(PromptKind::Warning, QStringLiteral("该卡无任何信息"), QStringLiteral("提示"));
    tFRmql* form = readCard();
    EXPECT_TRUE(form->edtrfkh->text().isEmpty());
    EXPECT_TRUE(form->edtrfye->text().isEmpty());

    // This test adds no ryxx row, so the card's number has no account: its own values are shown
    // and the holder fields stay empty.
    placeCard(MoneyCard());  // recycled: its account is gone
    prompts.expect(PromptKind::Error, QStringLiteral("数据库中无此卡账户信息，请回收此卡！"), QStringLiteral("警告"));
    form->btn1->click();
    EXPECT_EQ(form->edtrfkh->text(), QStringLiteral("000123"));
    EXPECT_EQ(form->edtrfye->text(), QStringLiteral("12.34"));
    EXPECT_TRUE(form->edtryxm->text().isEmpty());
}

TEST_P(CardInformationTest, NoCardOnTheReaderFailsTheRead)
{
    // With no card on the reader the read fails with an error prompt.
    reader_.removeCard();
    prompts.expect(PromptKind::Error, QStringLiteral("读卡信息失败"), QStringLiteral("提示"));
    readCard();
}

TESSALY_DB_TEST_SUITE(CardInformationTest);

}  // namespace
