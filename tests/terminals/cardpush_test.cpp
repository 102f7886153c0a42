// What a loss or an unlock push leaves in the database: card state, pending terminals and the
// blacklist change together or not at all.
#include "db_fixture.h"

#include "core/dberror.h"
#include "core/query.h"
#include "terminals/cardpush.h"

namespace {

QString Q(const char* text) { return QString::fromUtf8(text); }

// Each test starts with account 7 in state 32 holding card 000123.
class CardPushStore : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ExecCommand("INSERT INTO ryxx (ryid, rfzt, rybh, ryxm, rfkh) "
                    "VALUES (7, 32, '7', 'x', '000123')");
    }
    // The state comes back as text, so tests compare it with strings such as "97".
    QString State() { return QueryScalar("SELECT rfzt FROM ryxx WHERE ryid = 7"); }
    int Count(const QString& sql) { return QueryScalar(sql).toInt(); }
};

}  // namespace

TEST_P(CardPushStore, LossKeepsThePendingTerminalsAndBlacklistsTheCardOnce)
{
    // The same loss is pushed three times: failures "002,004" then "004" keep state 97 with one
    // gswcg row whose jh is the failed list, and "" ends at 96 with no row; the card is still
    // blacklisted only once and each log text is written once.
    struct Step {
        const char* failed;
        const char* state;
        int pendingRows;
    } steps[] = {{"002,004", "97", 1}, {"004", "97", 1}, {"", "96", 0}};
    for (const Step& step : steps) {
        StoreLossPushed(ReadPushAccount(7), QString::fromLatin1(step.failed));
        EXPECT_EQ(State(), step.state) << step.failed;
        EXPECT_EQ(Count("SELECT COUNT(*) FROM gswcg WHERE ryid = 7"), step.pendingRows) << step.failed;
        if (step.pendingRows) {
            EXPECT_EQ(QueryScalar("SELECT jh FROM gswcg WHERE ryid = 7"), step.failed);
        }
    }
    EXPECT_EQ(Count("SELECT COUNT(*) FROM hmd WHERE rfkh = '000123' AND ryid = 7"), 1);
    EXPECT_EQ(Count(Q("SELECT COUNT(*) FROM log WHERE nr = '000123(加入黑名单)'")), 1);
    EXPECT_EQ(Count(Q("SELECT COUNT(*) FROM log WHERE nr = '000123(提交挂失全部成功)'")), 1);
}

TEST_P(CardPushStore, ARefusedWriteChangesNothing)
{
    // The trigger refuses inserts into gswcg, so StoreLossPushed throws; the state update,
    // blacklist and log writes of the same call are not kept either.
    CreateRefusingTrigger(QStringLiteral("refuse_pending"), QStringLiteral("INSERT"), QStringLiteral("gswcg"));
    EXPECT_THROW(StoreLossPushed(ReadPushAccount(7), QStringLiteral("002")), DbError);
    EXPECT_EQ(State(), "32");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM hmd"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM log"), 0);
}

TEST_P(CardPushStore, UnlockTakesOnlyTheCurrentCardOffTheBlacklist)
{
    // The account is lost with its card blacklisted, plus an older card 000100 of the same
    // account.
    ExecCommand("UPDATE ryxx SET rfzt = 96 WHERE ryid = 7");
    ExecCommand("INSERT INTO hmd (rfkh, ryid, sj) VALUES ('000123', 7, ?)", {QDateTime::currentDateTime()});
    ExecCommand("INSERT INTO hmd (rfkh, ryid, sj) VALUES ('000100', 7, ?)", {QDateTime::currentDateTime()});
    StoreUnlockPushed(ReadPushAccount(7), QStringLiteral("003"));
    EXPECT_EQ(State(), "33");
    EXPECT_EQ(QueryScalar("SELECT jh FROM jgwcg WHERE ryid = 7"), "003");
    // The unlock push leaves both blacklist rows until the pending terminals are resolved.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM hmd"), 2);

    // The last pending terminal left the register: the unlock ends.
    StorePendingResolved(ReadPushAccount(7));
    // Resolving with no pending terminal left ends the unlock at 32, empties jgwcg and removes
    // only the current card's blacklist row.
    EXPECT_EQ(State(), "32");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM jgwcg"), 0);
    EXPECT_EQ(QueryScalar("SELECT rfkh FROM hmd"), "000100");
}

TEST_P(CardPushStore, APendingLossEndsLost)
{
    ExecCommand("UPDATE ryxx SET rfzt = 97 WHERE ryid = 7");
    ExecCommand("INSERT INTO gswcg (ryid, jh) VALUES (7, '009')");
    // A loss still pending in state 97 ends at 96 once resolved, and its gswcg rows are removed.
    StorePendingResolved(ReadPushAccount(7));
    EXPECT_EQ(State(), "96");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM gswcg"), 0);
}

// Instantiates the TEST_P cases of the suite.
TESSALY_DB_TEST_SUITE(CardPushStore);
