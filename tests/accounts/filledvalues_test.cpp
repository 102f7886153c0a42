// Values the forms fill in from the database or the settings are never cut by the fields'
// maximum lengths: each stored value below stays as it was after a save that changes
// something else (account modify, a new account's default deposit, the replacement fee).
#include <QCoreApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <functional>

#include "accounts/addryxx.h"
#include "accounts/hk.h"
#include "account_fixture.h"
#include "core/cardstates.h"
#include "core/funcpub.h"
#include "core/query.h"

namespace {

// The one department seeded into bmxx and into the shared department list, so both the entry
// form's list and the database know it.
const QString kDepartment = QStringLiteral("食堂");

// Adds one department and known defaults in the shared function object to the account form
// fixture. It deletes the two forms this suite opens, so each case starts without them.
class FilledValuesTest : public AccountFormTest {
protected:
    void SetUp() override
    {
        AccountFormTest::SetUp();
        // A skipped backend or a failed base setup leaves nothing to seed.
        if (IsSkipped() || HasFatalFailure()) return;
        ExecCommand(QStringLiteral("INSERT INTO bmxx (bmmc) VALUES (?)"), {kDepartment});
        // These shared defaults are what the forms fill in. A case may raise DefaultDeposit or
        // ReplaceFee before opening its form.
        TFRMfuncpub& shared = FRMfuncpub();
        shared.DeptNames = {kDepartment};
        shared.DefaultDeposit = Money::FromYuan(20);
        shared.DefaultDailyLimit = Money::FromYuan(100);
        shared.DefaultReserve = Money();
        shared.DefaultCardPassword = QStringLiteral("123456");
        shared.ReplaceFee = Money::FromYuan(10);
    }
    void TearDown() override
    {
        // Each form is deleted only while its pointer is non-null.
        if (FRMaddryxx) delete FRMaddryxx.data();
        if (FRMhk) delete FRMhk.data();
        AccountFormTest::TearDown();
    }

    // An account of the department with its card on the reader.
    void addAccountInDepartment(int ryid)
    {
        // The card number is 100 + ryid, the same rfkh that storeDeposit gives its lssj row
        // through CardNoText.
        addAccount({.ryid = ryid, .cardNo = 100 + ryid});
        // Password and validity date give the row more stored values that the modify form loads
        // and saves back.
        ExecCommand(QStringLiteral("UPDATE ryxx SET bmmc = ?, password = '654321', LimitTime = ? WHERE ryid = ?"),
                    {kDepartment, QDate(2030, 6, 30), ryid});
    }
    // Modify: the note changes, nothing else is touched.
    void modifyNote(int ryid)
    {
        // The selection tells the entry form which account to load. "modi" opens it for that
        // account, as "add" opens it empty.
        TestSelection list(ryid);
        flushClosedForms();
        OpenAccountEntry(nullptr, QStringLiteral("modi"), list);
        ASSERT_TRUE(FRMaddryxx);
        FRMaddryxx->edt3->setText(QStringLiteral("备注"));
        // The success prompt is scripted before the click that raises it.
        prompts.expect(PromptKind::Information, QStringLiteral("修改账户信息成功"), QStringLiteral("提示"));
        FRMaddryxx->btnSub->click();
        EXPECT_EQ(QueryScalar(QStringLiteral("SELECT Note1 FROM ryxx WHERE ryid = ?"), {ryid}), QStringLiteral("备注"));
    }
    // Reads the first column of the first row as Money and prints it as text, so 1000 yuan reads
    // "1000" and 12.5 reads "12.5". No row gives "(none)".
    QString money(const QString& sql, const SqlValues& values)
    {
        QSqlQuery query = NewDMQuery();
        RunSQL(query, sql, true, values);
        return query.next() ? MoneyValue(query, 0).ToText() : QStringLiteral("(none)");
    }
};

TEST_P(FilledValuesTest, StoredValuesLongerThanTheirFieldsStayAsTheyWere)
{
    // A field that cut this name on load would save back only its first eight characters.
    const QString longName = QStringLiteral("一二三四五六七八九十甲乙");  // 12 characters, the field takes 8
    struct Case {
        const char* what;
        std::function<void(int ryid)> store;  // the stored value, before the form opens
        std::function<void(int ryid)> save;   // the form's save that touches something else
        std::function<QString(int ryid)> read;
        QString expected;
    };
    const auto depositOf = [this](int ryid) { return money(QStringLiteral("SELECT yj FROM ryxx WHERE ryid = ?"), {ryid}); };
    // Sum and row count together show whether the save rewrote the deposit row or added one.
    // Either would no longer read "1000 in 1 row(s)".
    const auto depositRows = [this](int ryid) {
        return money(QStringLiteral("SELECT SUM(xfje) FROM lssj WHERE ryid = ? AND xffs = ?"), {ryid, TransactionKind::Deposit}) +
               QStringLiteral(" in %1 row(s)").arg(count(QStringLiteral("SELECT COUNT(*) FROM lssj WHERE ryid = ? AND xffs = ?"),
                                                         {ryid, TransactionKind::Deposit}));
    };
    // Builds a store step for the given yuan text. The account gets that deposit in yj and one
    // matching Deposit row in lssj with bs 0, both parsed exactly.
    const auto storeDeposit = [this](const char* yuan) {
        return [this, yuan](int ryid) {
            addAccountInDepartment(ryid);
            ExecCommand(QStringLiteral("UPDATE ryxx SET yj = ? WHERE ryid = ?"), {Money::Parse(QString::fromLatin1(yuan)).value(), ryid});
            ExecCommand(QStringLiteral("INSERT INTO lssj (ryid, rfkh, xfzl, xffs, xfje, bs) VALUES (?, ?, ?, ?, ?, 0)"),
                        {ryid, CardNoText(100 + ryid), TransactionGroup::Add, TransactionKind::Deposit,
                         Money::Parse(QString::fromLatin1(yuan)).value()});
        };
    };
    const auto modify = [this](int ryid) { modifyNote(ryid); };
    const QList<Case> cases = {
        {"modify, deposit 1000", storeDeposit("1000"), modify, depositOf, QStringLiteral("1000")},
        {"modify, deposit 1000, its row", storeDeposit("1000"), modify, depositRows, QStringLiteral("1000 in 1 row(s)")},
        {"modify, deposit 12.5", storeDeposit("12.5"), modify, depositOf, QStringLiteral("12.5")},
        {"modify, deposit 12.5, its row", storeDeposit("12.5"), modify, depositRows, QStringLiteral("12.5 in 1 row(s)")},
        {"modify, a 12-character name",
         [&](int ryid) {
             addAccountInDepartment(ryid);
             ExecCommand(QStringLiteral("UPDATE ryxx SET ryxm = ? WHERE ryid = ?"), {longName, ryid});
         },
         modify, [](int ryid) { return QueryScalar(QStringLiteral("SELECT ryxm FROM ryxx WHERE ryid = ?"), {ryid}); }, longName},
        {"new account, default deposit 1000", [](int) { FRMfuncpub().DefaultDeposit = Money::FromYuan(1000); },
         [this](int ryid) {
             // The store step only raised DefaultDeposit to 1000 yuan, so the new account's yj can
             // come from nothing but that default.
             placeBlankCard();
             TestSelection list(0);
             flushClosedForms();
             OpenAccountEntry(nullptr, QStringLiteral("add"), list);
             ASSERT_TRUE(FRMaddryxx);
             // The read step finds the new account by this name, not by the loop's ryid.
             FRMaddryxx->edtryxm->setText(QStringLiteral("员工%1").arg(ryid));
             FRMaddryxx->cbbmmc->setCurrentText(kDepartment);
             FRMaddryxx->edtrfye->setText(QStringLiteral("0"));
             prompts.expect(PromptKind::Information, QStringLiteral("新开帐户成功,卡内现有余额：0 元"), QStringLiteral("信息"));
             FRMaddryxx->btnSub->click();
         },
         [this](int ryid) { return money(QStringLiteral("SELECT yj FROM ryxx WHERE ryxm = ?"), {QStringLiteral("员工%1").arg(ryid)}); },
         QStringLiteral("1000")},
        {"replacement, fee 1000",
         [this](int ryid) {
             // The fee row this replacement leaves in lssj must carry the full 1000 yuan.
             FRMfuncpub().ReplaceFee = Money::FromYuan(1000);
             addAccountInDepartment(ryid);
         },
         [this](int ryid) {
             placeBlankCard();
             TestSelection list(ryid);
             flushClosedForms();
             OpenCardReplacement(nullptr, list);
             ASSERT_TRUE(FRMhk);
             // The replacement asks for confirmation first; answering yes lets it write the card
             // and report success.
             prompts.answer(QStringLiteral("换卡时请确定流水采集完全并清除所有旧流水数据，是否进行换卡?"), true)
                 .expect(PromptKind::Information, QStringLiteral("换卡成功"), QStringLiteral("信息"));
             FRMhk->btnselectbmmc->click();
         },
         [this](int ryid) {
             return money(QStringLiteral("SELECT xfje FROM lssj WHERE ryid = ? AND xffs = ?"), {ryid, TransactionKind::ReplacementFee});
         },
         QStringLiteral("1000")},
    };
    // Each case takes its own ryid and so its own card number, so rows from earlier cases never
    // match a later read.
    int ryid = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.store(ryid);
        c.save(ryid);
        // Compared as std::string so a failure prints both values.
        EXPECT_EQ(c.read(ryid).toStdString(), c.expected.toStdString());
        ++ryid;
    }
}

// Registers the TEST_P cases of this fixture; without it they would not run.
TESSALY_DB_TEST_SUITE(FilledValuesTest);

}  // namespace
