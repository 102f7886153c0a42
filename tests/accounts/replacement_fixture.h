#pragma once
// The fixture of the card replacement tests (hk_test.cpp, and hk_slow_test.cpp for the faults
// the card library waits out).
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

#include "accounts/cardwritefailure.h"
#include "accounts/hk.h"
#include "account_fixture.h"
#include "core/query.h"
#include "file_mode.h"

const QString kQuestion = QStringLiteral("换卡时请确定流水采集完全并清除所有旧流水数据，是否进行换卡?");

class ReplacementTest : public AccountFormTest {
protected:
    void TearDown() override
    {
        if (FRMhk) delete FRMhk.data();
        AccountFormTest::TearDown();
    }
    tFRmhk* open(TestSelection& list)
    {
        flushClosedForms();
        OpenCardReplacement(nullptr, list);
        EXPECT_NE(FRMhk.data(), nullptr);
        return FRMhk.data();
    }
    QString one(const QString& sql, const SqlValues& values = {}) { return QueryScalar(sql, values); }

    // A lost account's replacement whose last OpenCard transaction (the header) takes effect
    // with `fault` on its reply: OpenCard fails, yet the new card is written. It is cleared
    // again, and the form says "换卡失败"; when the clearing fails too, the form names it, as
    // the local file does, as a live card that no account knows. The database is untouched.
    void replaceWithFailedLastReply(readersim::Fault fault, bool clearFails)
    {
        SCOPED_TRACE(clearFails ? "the clearing fails" : "the card is cleared");
        const QString file = home() + QString::fromUtf8(kCardWriteFailureFile);
        QFile::remove(file);
        ExecCommand(QStringLiteral("DELETE FROM ryxx"));
        addAccount({.ryid = 1, .cardNo = 57, .state = 96, .cash = 500, .counter = 3});
        placeBlankCard();
        TestSelection list(1);
        tFRmhk* form = open(list);
        // SetMacPW and a blank read (2), then OpenCard's eighth transaction.
        reader_.injectFault(2 + 8, {fault});
        // Two reads of the new card (1 + 7 each), then ClearCard's first transaction.
        if (clearFails) reader_.injectFault(2 + 8 + 8 + 8 + 1, {readersim::Fault::ErrorReply});
        if (clearFails)
            prompts.answer(kQuestion, true)
                .expect(PromptKind::Error,
                        QStringLiteral("换卡失败：卡号000058，换卡，金额5，记录序号3，卡片未能清除，请收回此卡。"
                                       "无需补录，已记入本机文件卡片未入库记录.txt备查。"),
                        QStringLiteral("错误"));
        else
            prompts.answer(kQuestion, true).expect(PromptKind::Error, QStringLiteral("换卡失败"), QStringLiteral("提示"));
        form->btnselectbmmc->click();
        reader_.clearFaults();
        if (clearFails)
            EXPECT_EQ(cardOnReader().cardNo, 58);
        else
            expectBlankCard();
        EXPECT_EQ(QueryScalar(QStringLiteral("SELECT rfkh FROM ryxx")), QStringLiteral("000057"));
        EXPECT_EQ(QueryScalar(QStringLiteral("SELECT rfzt FROM ryxx")), QStringLiteral("96"));
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM hk")), 0);
        EXPECT_TRUE(list.changed.isEmpty());
        delete form;
        const std::map<int, NamedDifferences> named = ReadNamedDifferences(file);
        EXPECT_EQ(named.size(), clearFails ? 1u : 0u);
        // Card numbers and amounts: readable by the owner only.
        if (clearFails) {
            EXPECT_EQ(FileMode(file), 0600);
        }
        if (clearFails && named.count(58)) {
            EXPECT_TRUE(named.at(58).liveWithoutAccount);
        }
    }
};

