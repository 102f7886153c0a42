// Terminal groups and meal periods in the database: the terminal list text as readers cut it,
// the group text operators may save, the member rows kept with their group, and the checks of
// a meal period's times.
#include "core/dberror.h"
#include "core/mealperiods.h"
#include "core/query.h"
#include "core/terminalgroups.h"
#include "db_fixture.h"

namespace {

// Turns UTF-8 literals into QStrings, so the Chinese names and log texts compare correctly.
QString Q(const char* text) { return QString::fromUtf8(text); }

}  // namespace

TEST(TerminalListText, ReadersTakeThreeCharactersEveryFourPositions)
{
    const struct {
        const char* text;
        QStringList members;
    } cases[] = {
        {"001,002,003", {"001", "002", "003"}},
        {"001,002,", {"001", "002"}},
        {"001", {"001"}},
        {" 001,002 ", {"001", "002"}},
        {"1,2,3", {"1,2"}},  // cut at the fixed positions
        {"1", {}},
        {"", {}},
    };
    // Members are cut as the three characters at positions 0, 4, 8 and so on, after trimming, and
    // pieces shorter than three are dropped: "1,2,3" gives "1,2", then "3" alone.
    for (const auto& c : cases)
        EXPECT_EQ(TerminalListNumbers(QString::fromLatin1(c.text)), c.members) << c.text;
}

TEST(TerminalListText, AGroupTextIsThreeDigitNumbersUpTo255EachOnceWithinSixtyCharacters)
{
    QStringList fifteen, sixteen;
    // fifteen holds 001 to 015, and sixteen becomes 001 to 016; joined, they are 59 and 63
    // characters long, on either side of sixty.
    for (int i = 1; i <= 16; ++i) (i <= 15 ? fifteen : sixteen) << QString::asprintf("%03d", i);
    sixteen = fifteen + sixteen;
    const struct {
        QString text;
        bool valid;
    } cases[] = {
        {"001,002,003", true},  {"001,002,", true},     {"001", true},
        {"000,255", true},      {fifteen.join(','), true},
        {"1,2,3", false},       {"256", false},         {"001,001", false},
        {sixteen.join(','), false},                     {"", false},
        {",001", false},        {"001,,002", false},    {"0012", false},
        {"001;002", false},     {"001,002,,", false},
    };
    // A text is refused when a field is not exactly three digits, is above 255 or repeats, when a
    // field is empty, or when the whole text passes sixty characters; one trailing comma is
    // allowed, two are not.
    for (const auto& c : cases)
        EXPECT_EQ(IsValidTerminalGroupText(c.text), c.valid) << c.text.toStdString();
}

TEST(MealPeriods, TimesMustReadAndOnlyTheFourthPeriodMayPassMidnight)
{
    const struct {
        const char* name;
        const char* start;
        const char* end;
        PeriodCheck check;
    } cases[] = {
        {"四时段", "22:00:00", "02:00:00", PeriodCheck::Valid},
        {"一时段", "22:00:00", "02:00:00", PeriodCheck::EndBeforeStart},
        {"一时段", "7:5", "9:00", PeriodCheck::Valid},
        {"一时段", "07:30", "07:30:00", PeriodCheck::Valid},  // equal times pass
        {"一时段", "25:00", "09:00", PeriodCheck::BadStart},
        {"一时段", "07:00", "9", PeriodCheck::BadEnd},
        {"一时段", "", "09:00", PeriodCheck::BadStart},
    };
    // Times may leave out seconds and use one digit for hours or minutes, and an end before the
    // start is accepted only for the period named 四时段.
    for (const auto& c : cases)
        EXPECT_EQ(CheckMealPeriod(Q(c.name), Q(c.start), Q(c.end)), c.check) << c.name << " " << c.start << " " << c.end;
}

class TerminalGroups : public DbTest {
protected:
    // Reads the members of one group as stored in fzmx, sorted and trimmed, so padding in jh does
    // not matter.
    QStringList members(const QString& group)
    {
        QStringList rows;
        QSqlQuery q = NewDMQuery();
        RunSQL(q, QStringLiteral("SELECT jh FROM fzmx WHERE zm = ? ORDER BY jh"), true, {group});
        while (q.next()) rows << q.value(0).toString().trimmed();
        return rows;
    }
    int logRows(const QString& text)
    {
        // Counts the log rows with exactly this text, to check that each edit is logged once.
        return QueryScalar(QStringLiteral("SELECT COUNT(*) FROM log WHERE nr = ?"), {text}).toInt();
    }
};

TEST_P(TerminalGroups, MembersFollowTheirGroupAndANameIsStoredOnce)
{
    // The apostrophe checks that a quote in the name is stored and logged as typed.
    const QString group = Q("O'Brien组");
    ASSERT_EQ(AddTerminalGroup(group, QStringLiteral("001,002,003"), Q("备")), GroupEdit::Done);
    EXPECT_EQ(members(group), (QStringList{"001", "002", "003"}));
    EXPECT_EQ(logRows(Q("新增分组O'Brien组机号(001,002,003)")), 1);

    // Adding an existing name returns NameExists and changes neither the fz text nor the members.
    EXPECT_EQ(AddTerminalGroup(group, QStringLiteral("009"), {}), GroupEdit::NameExists);
    EXPECT_EQ(QueryScalar(QStringLiteral("SELECT jh FROM fz WHERE zm = ?"), {group}), "001,002,003");
    EXPECT_EQ(members(group), (QStringList{"001", "002", "003"}));

    // A modify replaces all the members, and the log keeps the text as typed, trailing comma
    // included.
    ModifyTerminalGroup(group, QStringLiteral("004,005,"), {});
    EXPECT_EQ(members(group), (QStringList{"004", "005"}));
    EXPECT_EQ(logRows(Q("修改分组O'Brien组机号(004,005,)")), 1);

    // A second group shares member 001, to show that a delete removes only the deleted group's
    // members.
    ASSERT_EQ(AddTerminalGroup(Q("二组"), QStringLiteral("001"), {}), GroupEdit::Done);
    DeleteTerminalGroup(group);
    EXPECT_TRUE(members(group).isEmpty());
    EXPECT_TRUE(IsQueryEmpty(QStringLiteral("SELECT * FROM fz WHERE zm = ?"), {group}));
    EXPECT_EQ(logRows(Q("删除分组O'Brien组")), 1);
    EXPECT_EQ(members(Q("二组")), QStringList{"001"});
}

TEST_P(TerminalGroups, AFailedMemberWriteLeavesTheGroupAsItWas)
{
    ASSERT_EQ(AddTerminalGroup(Q("一组"), QStringLiteral("001,002"), {}), GroupEdit::Done);
    // A member row refused after the group row changed.
    CreateRefusingTrigger(QStringLiteral("refuse_member"), QStringLiteral("INSERT"), QStringLiteral("fzmx"),
                          QStringLiteral("NEW.jh = '004'"));
    EXPECT_THROW(ModifyTerminalGroup(Q("一组"), QStringLiteral("003,004"), {}), DbError);
    // The fz text and the member rows are both as before, so the group row change is undone
    // together with the members.
    EXPECT_EQ(QueryScalar(QStringLiteral("SELECT jh FROM fz WHERE zm = ?"), {Q("一组")}), "001,002");
    EXPECT_EQ(members(Q("一组")), (QStringList{"001", "002"}));
}

TESSALY_DB_TEST_SUITE(TerminalGroups);
