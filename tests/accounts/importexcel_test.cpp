// The personnel import on both back ends, from .xls sheets that python3-xlwt writes: the
// accepted rows and their records, every refusal with its text, the checks that stop an
// import before its first row, workbooks that cannot be read, and a row the database refuses.
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>

#include "accounts/importexcel.h"
#include "core/clock.h"
#include "core/funcpub.h"
#include "core/query.h"
#include "core/upgrade.h"
#include "formtest.h"

namespace {

const QString kAsk = QStringLiteral("询问! 开始导入人事资料前请确定系统已经初始化?");
const QString kDone = QStringLiteral("导入人事资料成功");

// Writes an .xls workbook with one sheet: numbers in `rows` become number cells, texts text
// cells.
void WriteWorkbook(const QString& path, const QString& sheet, const QJsonArray& rows)
{
    const QString script = QStringLiteral(
        "import json, sys, xlwt\n"
        "spec = json.load(sys.stdin)\n"
        "book = xlwt.Workbook(encoding='utf-8')\n"
        "sheet = book.add_sheet(spec['sheet'])\n"
        "for r, row in enumerate(spec['rows']):\n"
        "    for c, value in enumerate(row):\n"
        "        if value is not None: sheet.write(r, c, value)\n"
        "book.save(spec['path'])\n");
    // Debian's python3-xlwt belongs to the system's interpreter, whatever else is on the path.
    const QString interpreter = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                                  : QStringLiteral("python3");
    QProcess python;
    python.start(interpreter, {QStringLiteral("-c"), script});
    ASSERT_TRUE(python.waitForStarted());
    python.write(QJsonDocument(QJsonObject{{QStringLiteral("path"), path}, {QStringLiteral("sheet"), sheet},
                                           {QStringLiteral("rows"), rows}})
                     .toJson());
    python.closeWriteChannel();
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
}

QJsonArray Titles()
{
    return QJsonArray{QStringLiteral("部门"), QStringLiteral("编号"), QStringLiteral("姓名"), QStringLiteral("卡号"),
                      QStringLiteral("预存"), QStringLiteral("押金")};
}

class PersonnelImportTest : public DbFormTest {
protected:
    void SetUp() override
    {
        DbFormTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        RunStartupUpgrade();
        FRMfuncpub().OperatorName = QStringLiteral("操作员甲");
        FRMfuncpub().DefaultCardPassword = QStringLiteral("123456");
        workbook = home() + QStringLiteral("/staff.xls");
        OpenPersonnelImport(nullptr);
        form = FRMimportexcel.data();
        ASSERT_NE(form, nullptr);
        form->edt_path->setText(workbook);
    }
    void TearDown() override
    {
        if (FRMimportexcel) delete FRMimportexcel.data();
        DbFormTest::TearDown();
    }

    // The import's question answered with Yes; the caller scripts the rest, then starts.
    ScriptedPrompter& asked() { return prompts.answer(kAsk, true); }
    void start() { form->BitBtn1->click(); }
    QString scalar(const QString& sql, const SqlValues& values = {}) { return QueryScalar(sql, values); }
    int count(const QString& sql, const SqlValues& values = {}) { return scalar(sql, values).toInt(); }

    QString workbook;
    tFRMimportexcel* form = nullptr;
};

TEST_P(PersonnelImportTest, RowsBecomeAccountsOrAreRefusedWithTheirReason)
{
    ExecCommand(QStringLiteral("insert into hmd (rfkh, ryid, sj) values ('000059', 99, ?)"), {QDateTime(QDate(2025, 1, 1), {})});
    struct Row {
        QJsonArray cells;
        const char* refusal;  // empty: accepted
    };
    const QList<Row> rows = {
        {{QStringLiteral("食堂"), QStringLiteral("P1"), QStringLiteral("甲"), 57, 12.34, 20}, ""},
        {{QStringLiteral("食堂"), QStringLiteral("P2"), QStringLiteral("乙"), QStringLiteral("000057"), 0, 0}, "卡号：000057 已存在"},
        {{QStringLiteral("研发'部"), QStringLiteral("P3"), QStringLiteral("丙"), QStringLiteral("58"), 12.345, 0}, "预存余额：12.345 格式错误"},
        {{QStringLiteral("食堂"), QStringLiteral("P4"), QStringLiteral("丁"), QStringLiteral("0"), 0, 0}, "人员卡号：0 格式错误"},
        {{QStringLiteral("食堂"), QStringLiteral("P5"), QStringLiteral("戊"), -5, 0, 0}, "人员卡号：-5 格式错误"},
        {{QStringLiteral("食堂"), QStringLiteral("P6"), QStringLiteral("己"), 1234567, 0, 0}, "人员卡号：1234567 格式错误"},
        {{QStringLiteral("食堂"), QStringLiteral("P7"), QStringLiteral("庚"), 59, 0, 0}, "卡号：000059 已是黑名单"},
        {{QStringLiteral("食堂"), QStringLiteral("P8"), QStringLiteral("辛"), 61, 0, -3}, "初始押金：-3 格式错误！"},
        {{QString(), QStringLiteral("P9"), QStringLiteral("壬"), 62, 0, 0}, "部门名称不能为空"},
        {{QStringLiteral("食堂"), QStringLiteral("P1"), QStringLiteral("癸"), 63, 0, 0}, "人员编号：P1 已存在"},
        {{QStringLiteral("食堂"), QStringLiteral("P10"), QString(), 64, 0, 0}, "人员姓名不能为空"},
        {{QStringLiteral("研发'部"), QStringLiteral("P11"), QStringLiteral("子"), QStringLiteral("57.0"), 0, 0}, "人员卡号：57.0 格式错误"},
        {{QStringLiteral("研发'部"), QStringLiteral("P12"), QStringLiteral("丑"), 60, QStringLiteral("12.34"), 0}, ""},
    };
    QJsonArray sheet{Titles()};
    for (const Row& row : rows) sheet.append(row.cells);
    WriteWorkbook(workbook, QStringLiteral("Sheet1"), sheet);
    form->edt_rfye->setText(QStringLiteral("5"));
    form->edt_yj->setText(QStringLiteral("6"));
    prompts.answer(kAsk, true);
    for (const Row& row : rows)
        if (*row.refusal) prompts.expect(PromptKind::Warning, QString::fromUtf8(row.refusal), QStringLiteral("提示"));
    prompts.expect(PromptKind::Information, kDone, QStringLiteral("信息"));
    form->BitBtn1->click();

    EXPECT_EQ(count(QStringLiteral("select count(*) from ryxx")), 2);
    QSqlQuery account = NewDMQuery();
    RunSQL(account, QStringLiteral("select * from ryxx where rfkh = '000057'"), true);
    ASSERT_TRUE(account.next());
    EXPECT_EQ(account.value(QStringLiteral("rfzt")).toInt(), 0);
    EXPECT_EQ(TextValue(account, QStringLiteral("ryxm")), QStringLiteral("甲"));
    EXPECT_EQ(MoneyValue(account, QStringLiteral("rfye")), Money::FromFen(1234));
    EXPECT_EQ(MoneyValue(account, QStringLiteral("yj")), Money::FromYuan(20));
    EXPECT_EQ(MoneyValue(account, QStringLiteral("LimitMoney")), Money::FromYuan(99999));
    EXPECT_EQ(TextValue(account, QStringLiteral("UserGB")), QStringLiteral("A"));
    EXPECT_EQ(TextValue(account, QStringLiteral("password")), QStringLiteral("123456"));
    EXPECT_EQ(account.value(QStringLiteral("sd4count")).toInt(), 255);
    EXPECT_EQ(DateTimeFromSql(account.value(QStringLiteral("LimitTime"))), QDateTime(QDate(2099, 1, 1), QTime(0, 0)));
    EXPECT_EQ(scalar(QStringLiteral("select CardType from ryxx where rfkh = '000060'")), QStringLiteral("计费卡"));

    // 000057: its deposit and its prepaid balance; 000060: 12.34 given as text, deposit 0.
    QSqlQuery records = NewDMQuery();
    RunSQL(records, QStringLiteral("select rfkh, xffs, xfzl, xfje, rfye, sky, bs from lssj order by rfkh, xffs"), true);
    QStringList seen;
    while (records.next())
        seen << QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                    .arg(TextValue(records, QStringLiteral("rfkh")), TextValue(records, QStringLiteral("xffs")),
                         TextValue(records, QStringLiteral("xfzl")), MoneyValue(records, 3).ToText(),
                         MoneyValue(records, 4).ToText(), TextValue(records, QStringLiteral("sky")),
                         records.value(6).toString());
    EXPECT_EQ(seen, (QStringList{QStringLiteral("000057 开户押金 增款 20 0 操作员甲 0"),
                                 QStringLiteral("000057 现金交费 增款 12.34 12.34 操作员甲 0"),
                                 QStringLiteral("000060 现金交费 增款 12.34 12.34 操作员甲 0")}));
    // The department of a refused row stays, once; no empty one is added.
    EXPECT_EQ(count(QStringLiteral("select count(*) from bmxx where bmmc = ?"), {QStringLiteral("研发'部")}), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from bmxx where bmmc = ''")), 0);
}

TEST_P(PersonnelImportTest, CountCardsTakeTheirCountsWithoutRecord)
{
    WriteWorkbook(workbook, QStringLiteral("人员"), {Titles(), QJsonArray{QStringLiteral("食堂"), QStringLiteral("P1"),
                                                                          QStringLiteral("甲"), 57, 30}});
    form->edt_sheet->setText(QStringLiteral("人员"));
    form->cbbCardType->setCurrentIndex(1);
    form->cbbCardTypeSelect();
    EXPECT_EQ(form->cbbLeave->currentText(), QStringLiteral("K"));
    EXPECT_FALSE(form->cbbLeave->isEnabled());
    EXPECT_EQ(form->lblJF->text(), QStringLiteral("充值次数："));
    EXPECT_EQ(form->lblBL->text(), QStringLiteral("保留次数："));
    form->edt_rfye->setText(QStringLiteral("5"));
    asked().expect(PromptKind::Information, kDone);
    start();
    QSqlQuery account = NewDMQuery();
    RunSQL(account, QStringLiteral("select SurCnt, rfye, yj, UserGB, CardType from ryxx"), true);
    ASSERT_TRUE(account.next());
    EXPECT_EQ(account.value(0).toInt(), 30);
    EXPECT_EQ(MoneyValue(account, 1), Money());
    EXPECT_EQ(MoneyValue(account, 2), Money());  // no deposit column
    EXPECT_EQ(TextValue(account, QStringLiteral("UserGB")), QStringLiteral("K"));
    EXPECT_EQ(TextValue(account, QStringLiteral("CardType")), QStringLiteral("计次卡"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from lssj")), 0);
}

TEST_P(PersonnelImportTest, ChecksBeforeTheFirstRowImportNothing)
{
    WriteWorkbook(workbook, QStringLiteral("sheet1"),
                  {Titles(), QJsonArray{QStringLiteral("食堂"), QStringLiteral("P1"), QStringLiteral("甲"), 57, 1, 2}});
    prompts.answer(kAsk, false);
    form->BitBtn1->click();

    form->edt_rfkh->setText(QStringLiteral("0"));
    asked().expect(PromptKind::Warning, QStringLiteral("卡号不能为0！"));
    start();
    form->edt_rfkh->setText(QStringLiteral("4"));

    form->edt2->clear();
    asked().expect(PromptKind::Warning, QStringLiteral("每日限额不能为空！"));
    start();
    form->edt2->setText(QStringLiteral("100"));
    form->edt3->clear();
    asked().expect(PromptKind::Warning, QStringLiteral("保留余额不能为空！"));
    start();
    form->edt3->setText(QStringLiteral("0"));

    form->edt_yj->setText(QStringLiteral("7"));
    asked().expect(PromptKind::Warning, QStringLiteral("工作表只有6列，没有第7列"));
    start();
    EXPECT_EQ(count(QStringLiteral("select count(*) from ryxx")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from bmxx")), 0);
}

TEST_P(PersonnelImportTest, AWorkbookThatCannotBeReadIsToldAndLogged)
{
    WriteWorkbook(workbook, QStringLiteral("sheet1"),
                  {Titles(), QJsonArray{QStringLiteral("食堂"), QStringLiteral("P1"), QStringLiteral("甲"), 57}});
    form->edt_sheet->setText(QStringLiteral("人员表"));
    asked().expect(PromptKind::Warning, QStringLiteral("打开EXCEL出错库出错!\n工作簿中没有工作表：人员表\n请咨询开发人员"));
    start();

    // A truncated workbook.
    QFile file(workbook);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.resize(file.size() / 2));
    file.close();
    form->edt_sheet->setText(QStringLiteral("sheet1"));
    asked().expect(PromptKind::Warning, {});
    start();
    EXPECT_TRUE(prompts.shown().back().text.startsWith(QStringLiteral("打开EXCEL出错库出错!\n")));

    // A workbook of the newer format (a zip archive).
    const QString newer = home() + QStringLiteral("/staff.xlsx");
    QFile zip(newer);
    ASSERT_TRUE(zip.open(QIODevice::WriteOnly));
    zip.write(QByteArray("PK\x03\x04", 4) + QByteArray(600, '\0'));
    zip.close();
    form->edt_path->setText(newer);
    asked().expect(PromptKind::Warning, QStringLiteral("打开EXCEL出错库出错!\n不是可读的EXCEL 97-2003工作簿(*.xls)：") + newer +
                                            QStringLiteral("\n请咨询开发人员"));
    start();
    EXPECT_EQ(count(QStringLiteral("select count(*) from ryxx")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from log where nr like ?"), {QStringLiteral("导入人事资料失败,原因:%")}), 3);
}

TEST_P(PersonnelImportTest, ARowTheDatabaseRefusesStopsTheImportWithoutItsRecords)
{
    if (backend() == Backend::SQLite) {
        ExecCommand(QStringLiteral("CREATE TRIGGER lssj_down BEFORE INSERT ON lssj WHEN NEW.rfkh = '000058' "
                                   "BEGIN SELECT RAISE(ABORT, 'down'); END"));
    } else {
        ExecCommand(QStringLiteral("CREATE FUNCTION lssj_down() RETURNS trigger AS $$ BEGIN IF NEW.rfkh = '000058' THEN "
                                   "RAISE EXCEPTION 'down'; END IF; RETURN NEW; END $$ LANGUAGE plpgsql"));
        ExecCommand(QStringLiteral("CREATE TRIGGER lssj_down BEFORE INSERT ON lssj FOR EACH ROW EXECUTE FUNCTION lssj_down()"));
    }
    QJsonArray sheet{Titles()};
    for (int card : {57, 58, 59})
        sheet.append(QJsonArray{QStringLiteral("食堂"), QStringLiteral("P%1").arg(card), QStringLiteral("甲"), card, 0, 10});
    WriteWorkbook(workbook, QStringLiteral("sheet1"), sheet);
    form->edt_rfye->setText(QStringLiteral("5"));
    form->edt_yj->setText(QStringLiteral("6"));
    asked().expect(PromptKind::Error, {});
    start();
    EXPECT_EQ(scalar(QStringLiteral("select rfkh from ryxx")), QStringLiteral("000057"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from ryxx")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from lssj")), 1);
}

TESSALY_DB_TEST_SUITE(PersonnelImportTest);

}  // namespace
