// The personnel import on both back ends, from .xls sheets that python3-xlwt writes: the
// accepted rows and their records, every refusal with its text, the checks that stop an
// import before its first row, workbooks that cannot be read, and a row the database refuses.
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlRecord>

#include <random>

#include "accounts/importexcel.h"
#include "accounts/xlssheet.h"
#include "core/cardstates.h"
#include "core/clock.h"
#include "core/funcpub.h"
#include "core/query.h"
#include "core/upgrade.h"
#include "formtest.h"

namespace {

// Tests the personnel import form on each database back end, feeding it .xls workbooks that a
// Python helper writes with xlwt, or that are copied from test data or damaged on purpose. Each
// test writes a workbook to the fixture's path, sets the form's column fields, scripts the prompts
// it expects in order, then presses the start button and checks ryxx (accounts), lssj (money
// records), bmxx (departments) and log. Several tests call ReadXlsSheet directly to check the
// external reader that SetXlsReader selects. Those tests skip on back ends other than SQLite
// because no database is involved.
const QString kAsk = QStringLiteral("询问! 开始导入人事资料前请确定系统已经初始化?");
// The information shown once an import finishes; it follows every per-row warning, so it also
// marks that refused rows did not stop the import.
const QString kDone = QStringLiteral("导入人事资料成功");

// Rows of formatted cells without values below the data: from row `from` (counting from 0)
// up to but not including `to`, in the first `columns` columns.
struct BlankRows {
    // First formatted blank row, 0-based; the data written from `rows` starts at row 0 with the
    // titles.
    int from = 0;
    // One past the last blank row; from == to (the default) writes no blank cells.
    int to = 0;
    // How many columns from column 0 get the formatted blank cells.
    int columns = 0;
};

// Writes an .xls workbook with one sheet: numbers in `rows` become number cells, texts text
// cells.
void WriteWorkbook(const QString& path, const QString& sheet, const QJsonArray& rows, BlankRows blank = {})
{
    // The spec travels as JSON on stdin. JSON null cells are skipped, so a sheet can leave holes.
    // The blank cells get a solid-pattern style and an empty text, so they exist in the file with
    // no value.
    const QString script = QStringLiteral(
        "import json, sys, xlwt\n"
        "spec = json.load(sys.stdin)\n"
        "book = xlwt.Workbook(encoding='utf-8')\n"
        "sheet = book.add_sheet(spec['sheet'])\n"
        "for r, row in enumerate(spec['rows']):\n"
        "    for c, value in enumerate(row):\n"
        "        if value is not None: sheet.write(r, c, value)\n"
        "filled = xlwt.easyxf('pattern: pattern solid;')\n"
        "for r in range(spec['blankFrom'], spec['blankTo']):\n"
        "    for c in range(spec['blankColumns']):\n"
        "        sheet.write(r, c, '', filled)\n"
        "book.save(spec['path'])\n");
    // Debian's python3-xlwt belongs to the system's interpreter, whatever else is on the path.
    const QString interpreter = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                                  : QStringLiteral("python3");
    // ASSERT_* in this void helper only leaves the helper; callers that must stop on its failure
    // wrap it in ASSERT_NO_FATAL_FAILURE.
    QProcess python;
    python.start(interpreter, {QStringLiteral("-c"), script});
    ASSERT_TRUE(python.waitForStarted());
    python.write(QJsonDocument(QJsonObject{{QStringLiteral("path"), path}, {QStringLiteral("sheet"), sheet},
                                           {QStringLiteral("rows"), rows}, {QStringLiteral("blankFrom"), blank.from},
                                           {QStringLiteral("blankTo"), blank.to},
                                           {QStringLiteral("blankColumns"), blank.columns}})
                     .toJson());
    // Closing stdin ends json.load's input; without it the script would wait for more and the 30 s
    // wait would time out.
    python.closeWriteChannel();
    ASSERT_TRUE(python.waitForFinished(30000));
    // On a Python failure, such as a missing xlwt module, the script's stderr is attached to the
    // failure message.
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
}

// Writes an .xls workbook whose sheet "sheet1" the Python statements `fill` write into `sheet`
// (for sheets too large to describe cell by cell).
void GenerateWorkbook(const QString& path, const QString& fill)
{
    // The caller's statements run between add_sheet and save, and the output path arrives as
    // sys.argv[1], so `fill` only has to write cells into `sheet`.
    const QString script = QStringLiteral("import sys, xlwt\n"
                                          "book = xlwt.Workbook(encoding='utf-8')\n"
                                          "sheet = book.add_sheet('sheet1')\n") +
                           fill + QStringLiteral("\nbook.save(sys.argv[1])\n");
    const QString interpreter = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                                  : QStringLiteral("python3");
    QProcess python;
    // No stdin is needed here. The 120 s wait covers the largest generated sheet, 65536 rows of
    // six cells.
    python.start(interpreter, {QStringLiteral("-c"), script, path});
    ASSERT_TRUE(python.waitForStarted());
    python.closeWriteChannel();
    ASSERT_TRUE(python.waitForFinished(120000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
}

// What the operator reads of a workbook past the reader's bounds.
QString TooLargeText(const QString& workbook)
{
    // Has to match the program's text character for character, because the prompt and the log row
    // are compared with it whole.
    return QStringLiteral("EXCEL工作簿太大，不能导入：") + workbook +
           QStringLiteral("\n工作表读出后不能超过64 MiB，单元格数不能超过65536行×64列。"
                          "请删去多余的行和列，或分成几个工作簿导入。");
}

// What the operator reads of a workbook that is no readable .xls.
QString UnreadableText(const QString& workbook)
{
    // Built around the workbook path, so each test builds it for the path it set in edt_path.
    return QStringLiteral("打开EXCEL出错库出错!\n不是可读的EXCEL 97-2003工作簿(*.xls)：") + workbook +
           QStringLiteral("\n请咨询开发人员");
}

// The title row every test sheet starts with. The reader drops it from XlsSheet::rows, so sheet
// row 2 is the first data row.
QJsonArray Titles()
{
    return QJsonArray{QStringLiteral("部门"), QStringLiteral("编号"), QStringLiteral("姓名"), QStringLiteral("卡号"),
                      QStringLiteral("预存"), QStringLiteral("押金")};
}

// Runs each test against a fresh database with a newly opened import form, whose path field
// already names `workbook`.
class PersonnelImportTest : public DbFormTest {
protected:
    // The order matters: the schema is upgraded before the form opens, and the operator name and
    // default password are set before any import stores them.
    void SetUp() override
    {
        DbFormTest::SetUp();
        // DbFormTest may skip an unavailable back end or fail; nothing past this point may run
        // then.
        if (IsSkipped() || HasFatalFailure()) return;
        RunStartupUpgrade();
        // Each test starts with the reader configured at build time; some tests replace it with a
        // shell script.
        SetXlsReader(QStringLiteral(TESSALY_XLSREADER));
        // Stored as sky in each lssj record; the expected record texts end with this name.
        FRMfuncpub().OperatorName = QStringLiteral("操作员甲");
        // Becomes the password of every imported account, as the first test checks.
        FRMfuncpub().DefaultCardPassword = QStringLiteral("123456");
        workbook = home() + QStringLiteral("/staff.xls");
        OpenPersonnelImport(nullptr);
        form = FRMimportexcel.data();
        ASSERT_NE(form, nullptr);
        // The workbook does not exist yet; each test writes it before pressing start.
        form->edt_path->setText(workbook);
    }
    // Deletes the form if it still exists, and clears the reader so a script set by one test
    // cannot leak into the next.
    void TearDown() override
    {
        // FRMimportexcel is checked first because it can already be empty here.
        if (FRMimportexcel) delete FRMimportexcel.data();
        SetXlsReader({});
        DbFormTest::TearDown();
    }

    // The import's question answered with Yes; the caller scripts the rest, then starts.
    ScriptedPrompter& asked() { return prompts.answer(kAsk, true); }
    // Pressing BitBtn1 runs the import synchronously; every scripted prompt is consumed before
    // click() returns.
    void start() { form->BitBtn1->click(); }
    QString scalar(const QString& sql, const SqlValues& values = {}) { return QueryScalar(sql, values); }
    // Returns 0 when the scalar's text is not a number.
    int count(const QString& sql, const SqlValues& values = {}) { return scalar(sql, values).toInt(); }
    // The rows of `sql`, each its columns joined by blanks: the columns `money` names as amounts,
    // the others as trimmed text.
    // The path of a stand-in reader `name`: a shell script of `body` (none written without one).
    QString standInReader(const char* name, const QByteArray& body)
    {
        // The script lives in the test's home, named after `name`. With an empty body the path
        // names no file, which is the "missing" reader case.
        const QString program = home() + QStringLiteral("/reader-") + QLatin1String(name);
        if (body.isEmpty()) return program;
        QFile file(program);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body);
        file.close();
        // Owner-only rwx, so the reader can be executed.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return program;
    }
    // Money columns go through MoneyValue(...).ToText(), so an amount reads "20" or "12.34"
    // whatever the column type on either back end; every other column is trimmed, so padded CHAR
    // columns compare as plain text.
    QStringList rowTexts(const QString& sql, const QList<int>& money)
    {
        QSqlQuery query = NewDMQuery();
        RunSQL(query, sql, true);
        QStringList rows;
        while (query.next()) {
            QStringList columns;
            for (int c = 0; c < query.record().count(); ++c)
                columns << (money.contains(c) ? MoneyValue(query, c).ToText() : query.value(c).toString().trimmed());
            rows << columns.join(QLatin1Char(' '));
        }
        return rows;
    }

    QString workbook;
    tFRMimportexcel* form = nullptr;
};

TEST_P(PersonnelImportTest, RowsBecomeAccountsOrAreRefusedWithTheirReason)
{
    // Blacklists card 000059, so row P7 must be refused as blacklisted.
    ExecCommand(QStringLiteral("insert into hmd (rfkh, ryid, sj) values ('000059', 99, ?)"), {QDateTime(QDate(2025, 1, 1), {})});
    // A new account's card write that has not finished holds 000065: its card may carry it.
    ExecCommand(QStringLiteral("insert into CardOps (OpId, Kind, rfkh, HeldNo, BeginTime, Done) values "
                               "('00000000000000a1', '新开帐户', '000065', '000065', ?, 0)"),
                {QDateTime(QDate(2025, 1, 1), {})});
    // The workbook row and the warning it should cause. Warnings are expected in sheet order, and
    // all of them come before the final information.
    struct Row {
        QJsonArray cells;
        const char* refusal;  // empty: accepted
    };
    // Numbers and texts cover both cell kinds. Card 57 as a number becomes "000057", but "57.0" as
    // text is refused. 12.34 is stored as 1234 fen, while 12.345 has a third decimal and is
    // refused. Card 0, -5 and 1234567 are out of range. A repeated person number P1, a blank
    // department and a blank name are refused too. Rows P1 and P12 are the only ones accepted.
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
        {{QStringLiteral("食堂"), QStringLiteral("P13"), QStringLiteral("寅"), 65, 0, 0}, "卡号：000065 已存在"},
        {{QStringLiteral("研发'部"), QStringLiteral("P11"), QStringLiteral("子"), QStringLiteral("57.0"), 0, 0}, "人员卡号：57.0 格式错误"},
        {{QStringLiteral("研发'部"), QStringLiteral("P12"), QStringLiteral("丑"), 60, QStringLiteral("12.34"), 0}, ""},
    };
    QJsonArray sheet{Titles()};
    for (const Row& row : rows) sheet.append(row.cells);
    WriteWorkbook(workbook, QStringLiteral("Sheet1"), sheet);
    // edt_rfye and edt_yj take 1-based sheet columns: column 5 is the prepaid balance and column 6
    // the deposit.
    form->edt_rfye->setText(QStringLiteral("5"));
    form->edt_yj->setText(QStringLiteral("6"));
    prompts.answer(kAsk, true);
    for (const Row& row : rows)
        if (*row.refusal) prompts.expect(PromptKind::Warning, QString::fromUtf8(row.refusal), QStringLiteral("提示"));
    prompts.expect(PromptKind::Information, kDone, QStringLiteral("信息"));
    // Only the two accepted rows, P1 (000057) and P12 (000060), make accounts.
    form->BitBtn1->click();

    EXPECT_EQ(count(QStringLiteral("select count(*) from ryxx")), 2);
    QSqlQuery account = NewDMQuery();
    RunSQL(account, QStringLiteral("select * from ryxx where rfkh = '000057'"), true);
    ASSERT_TRUE(account.next());
    // Each imported account gets these defaults: state 0, LimitMoney 99999, UserGB "A", the
    // configured password, sd4count 255 and the fixed LimitTime.
    EXPECT_EQ(account.value(QStringLiteral("rfzt")).toInt(), 0);
    EXPECT_EQ(TextValue(account, QStringLiteral("ryxm")), QStringLiteral("甲"));
    EXPECT_EQ(MoneyValue(account, QStringLiteral("rfye")), Money::FromFen(1234));
    EXPECT_EQ(MoneyValue(account, QStringLiteral("yj")), Money::FromYuan(20));
    EXPECT_EQ(MoneyValue(account, QStringLiteral("LimitMoney")), Money::FromYuan(99999));
    EXPECT_EQ(TextValue(account, QStringLiteral("UserGB")), QStringLiteral("A"));
    EXPECT_EQ(TextValue(account, QStringLiteral("password")), QStringLiteral("123456"));
    EXPECT_EQ(account.value(QStringLiteral("sd4count")).toInt(), 255);
    EXPECT_EQ(DateTimeFromSql(account.value(QStringLiteral("LimitTime"))), QDateTime(QDate(2099, 1, 1), QTime(0, 0)));
    // The card type falls back to the default money-card kind because cbbCardType was left
    // untouched.
    EXPECT_EQ(scalar(QStringLiteral("select CardType from ryxx where rfkh = '000060'")), QStringLiteral("计费卡"));

    // 000057: its deposit and its prepaid balance; 000060: 12.34 given as text, deposit 0.
    EXPECT_EQ(rowTexts(QStringLiteral("select rfkh, xffs, xfzl, xfje, rfye, sky, bs from lssj order by rfkh, xffs"), {3, 4}),
              (QStringList{QStringLiteral("000057 开户押金 增款 20 0 操作员甲 0"),
                           QStringLiteral("000057 现金交费 增款 12.34 12.34 操作员甲 0"),
                           QStringLiteral("000060 现金交费 增款 12.34 12.34 操作员甲 0")}));
    // The department of a refused row stays, once; no empty one is added.
    EXPECT_EQ(count(QStringLiteral("select count(*) from bmxx where bmmc = ?"), {QStringLiteral("研发'部")}), 1);
    // Row P9's blank department was refused before any department was stored.
    EXPECT_EQ(count(QStringLiteral("select count(*) from bmxx where bmmc = ''")), 0);
}

TEST_P(PersonnelImportTest, CountCardsTakeTheirCountsWithoutRecord)
{
    WriteWorkbook(workbook, QStringLiteral("人员"), {Titles(), QJsonArray{QStringLiteral("食堂"), QStringLiteral("P1"),
                                                                          QStringLiteral("甲"), 57, 30}});
    form->edt_sheet->setText(QStringLiteral("人员"));
    // Index 1 picks count cards. The handler is then called and its effects checked: cbbLeave
    // fixed at "K" and disabled, and the two labels switched from amounts to counts.
    form->cbbCardType->setCurrentIndex(1);
    form->cbbCardTypeSelect();
    EXPECT_EQ(form->cbbLeave->currentText(), QStringLiteral("K"));
    EXPECT_FALSE(form->cbbLeave->isEnabled());
    EXPECT_EQ(form->lblJF->text(), QStringLiteral("充值次数："));
    EXPECT_EQ(form->lblBL->text(), QStringLiteral("保留次数："));
    // Column 5 now holds the count, so 30 becomes SurCnt and the money balance stays zero.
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
    // A count card writes no money record, not even for its count.
    EXPECT_EQ(count(QStringLiteral("select count(*) from lssj")), 0);
}

TEST_P(PersonnelImportTest, ChecksBeforeTheFirstRowImportNothing)
{
    WriteWorkbook(workbook, QStringLiteral("sheet1"),
                  {Titles(), QJsonArray{QStringLiteral("食堂"), QStringLiteral("P1"), QStringLiteral("甲"), 57, 1, 2}});
    // Answering No to the first question stops the import before any check runs.
    prompts.answer(kAsk, false);
    form->BitBtn1->click();

    // Each step breaks one setting, expects its warning, and restores it before the next step, so
    // only one check fails at a time.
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

    // The sheet has six columns, so a deposit column of 7 is refused before any row is read.
    form->edt_yj->setText(QStringLiteral("7"));
    asked().expect(PromptKind::Warning, QStringLiteral("工作表只有6列，没有第7列"));
    start();
    // None of the refused starts stored an account or a department.
    EXPECT_EQ(count(QStringLiteral("select count(*) from ryxx")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from bmxx")), 0);
}

TEST_P(PersonnelImportTest, AWorkbookThatCannotBeReadIsToldAndLogged)
{
    WriteWorkbook(workbook, QStringLiteral("sheet1"),
                  {Titles(), QJsonArray{QStringLiteral("食堂"), QStringLiteral("P1"), QStringLiteral("甲"), 57}});
    // Each of the three failures below leaves one log row, which the count at the end depends on.
    form->edt_sheet->setText(QStringLiteral("人员表"));
    asked().expect(PromptKind::Warning, QStringLiteral("打开EXCEL出错库出错!\n工作簿中没有工作表：人员表\n请咨询开发人员"));
    start();

    // A truncated workbook.
    QFile file(workbook);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Cutting the file in half damages the workbook. Only the start of the warning text is checked
    // afterwards.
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
    // A zip signature followed by 600 zero bytes: the newer format's container, which the .xls
    // reader does not read.
    zip.write(QByteArray("PK\x03\x04", 4) + QByteArray(600, '\0'));
    zip.close();
    form->edt_path->setText(newer);
    asked().expect(PromptKind::Warning, UnreadableText(newer));
    start();
    EXPECT_EQ(count(QStringLiteral("select count(*) from ryxx")), 0);
    // The missing sheet, the truncated file and the zip file each logged one failure.
    EXPECT_EQ(count(QStringLiteral("select count(*) from log where nr like ?"), {QStringLiteral("导入人事资料失败,原因:%")}), 3);
}

TEST_P(PersonnelImportTest, ARowTheDatabaseRefusesStopsTheImportWithoutItsRecords)
{
    // Each back end gets a trigger that refuses the money record of card 000058, so the second row
    // fails inside the database after the checks have passed it.
    if (backend() == Backend::SQLite) {
        ExecCommand(QStringLiteral("CREATE TRIGGER lssj_down BEFORE INSERT ON lssj WHEN NEW.rfkh = '000058' "
                                   "BEGIN SELECT RAISE(ABORT, 'down'); END"));
    } else {
        ExecCommand(QStringLiteral("CREATE FUNCTION lssj_down() RETURNS trigger AS $$ BEGIN IF NEW.rfkh = '000058' THEN "
                                   "RAISE EXCEPTION 'down'; END IF; RETURN NEW; END $$ LANGUAGE plpgsql"));
        ExecCommand(QStringLiteral("CREATE TRIGGER lssj_down BEFORE INSERT ON lssj FOR EACH ROW EXECUTE FUNCTION lssj_down()"));
    }
    QJsonArray sheet{Titles()};
    // Each row has balance 0 and deposit 10. Row 57 gets one lssj record for its deposit and none
    // for its zero balance.
    for (int card : {57, 58, 59})
        sheet.append(QJsonArray{QStringLiteral("食堂"), QStringLiteral("P%1").arg(card), QStringLiteral("甲"), card, 0, 10});
    WriteWorkbook(workbook, QStringLiteral("sheet1"), sheet);
    form->edt_rfye->setText(QStringLiteral("5"));
    form->edt_yj->setText(QStringLiteral("6"));
    // The database error is shown as an error prompt, and the import stops there, so card 59 is
    // never read.
    asked().expect(PromptKind::Error, {});
    start();
    EXPECT_EQ(scalar(QStringLiteral("select rfkh from ryxx")), QStringLiteral("000057"));
    // Row 58's account did not stay after its record was refused; only 000057 and its one record
    // remain.
    EXPECT_EQ(count(QStringLiteral("select count(*) from ryxx")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from lssj")), 1);
}

TEST_P(PersonnelImportTest, BalancesBeyondWhatACardHoldsAreRefused)
{
    struct Case {
        // Also the cbbCardType index set below.
        int kindIndex;  // 0 money card, 1 count card
        QJsonValue balance;
        const char* refusal;  // empty: accepted
    };
    // 9999999 is the largest balance or count taken, for both card kinds; 10000000 and above are
    // refused.
    const QList<Case> cases = {
        {0, 9999999, ""},
        {0, 10000000, "预存余额：10000000 格式错误"},
        {0, 50000000, "预存余额：50000000 格式错误"},
        {1, 9999999, ""},
        {1, 10000000, "充值次数：10000000 格式错误"},
    };
    // Each case imports a new card number, 57 to 61, into a rewritten workbook, so earlier
    // accounts cannot collide with it.
    int card = 57;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusal);
        WriteWorkbook(workbook, QStringLiteral("sheet1"),
                      {Titles(), QJsonArray{QStringLiteral("食堂"), QStringLiteral("P%1").arg(card), QStringLiteral("甲"), card,
                                            c.balance}});
        form->cbbCardType->setCurrentIndex(c.kindIndex);
        form->cbbCardTypeSelect();
        form->edt_rfye->setText(QStringLiteral("5"));
        asked();
        if (*c.refusal) prompts.expect(PromptKind::Warning, QString::fromUtf8(c.refusal), QStringLiteral("提示"));
        prompts.expect(PromptKind::Information, kDone);
        start();
        EXPECT_EQ(count(QStringLiteral("select count(*) from ryxx where rfkh = ?"), {CardNoText(card)}), *c.refusal ? 0 : 1);
        ++card;
    }
    // Case 3 (a count card of 9999999) got card 57 + 3 = 60.
    EXPECT_EQ(scalar(QStringLiteral("select SurCnt from ryxx where rfkh = '000060'")), QStringLiteral("9999999"));
}

// Deposits beyond what an account takes, and names and numbers holding control characters or
// invisible format characters and separators (a department "食堂" with a zero-width space
// looks like "食堂"): the row is refused with its reason, nothing of it is stored, not even its
// department. A visible middle dot in a name is taken.
TEST_P(PersonnelImportTest, DepositsAboveTheLimitAndControlAndInvisibleCharactersAreRefused)
{
    // Each variant hides one control character, format character or separator in the department,
    // person number or name.
    const QString tab = QStringLiteral("食\t堂");
    const QString soh = QStringLiteral("P") + QChar(0x01) + QStringLiteral("3");
    const QString lineBreak = QStringLiteral("张\n三");
    const QString del = QStringLiteral("李") + QChar(0x7F);
    const QString zeroWidthSpace = QStringLiteral("食堂") + QChar(0x200B);
    const QString byteOrderMark = QStringLiteral("P") + QChar(0xFEFF) + QStringLiteral("3");
    const QString rightToLeft = QStringLiteral("王") + QChar(0x202E) + QStringLiteral("五");
    const QString lineSeparator = QStringLiteral("赵") + QChar(0x2028) + QStringLiteral("六");
    const QString paragraphSeparator = QStringLiteral("P") + QChar(0x2029) + QStringLiteral("3");
    const QString languageTag = QStringLiteral("钱") + QString::fromUcs4(U"\U000E0001") + QStringLiteral("七");
    struct Row {
        QJsonArray cells;  // department, person number, name, card, balance, deposit
        QString refusal;   // empty: accepted
    };
    // The deposit limit is 9999999. 10000000, the text "9999999.01" and a 14-digit number are
    // refused, and the last one is shown without its ".0". Each later row reuses P3 and card 59,
    // which works only because every earlier P3 row was refused. A plain space and a visible
    // middle dot are accepted.
    const QList<Row> rows = {
        {{QStringLiteral("食堂"), QStringLiteral("P1"), QStringLiteral("甲"), 57, 0, 9999999}, {}},
        {{QStringLiteral("食堂"), QStringLiteral("P2"), QStringLiteral("乙"), 58, 0, 10000000},
         QStringLiteral("初始押金：10000000 格式错误！")},
        {{QStringLiteral("食堂"), QStringLiteral("P2"), QStringLiteral("乙"), 58, 0, QStringLiteral("9999999.01")},
         QStringLiteral("初始押金：9999999.01 格式错误！")},
        {{QStringLiteral("食堂"), QStringLiteral("P2"), QStringLiteral("乙"), 58, 0, 99999999999999.0},
         QStringLiteral("初始押金：99999999999999 格式错误！")},
        {{tab, QStringLiteral("P3"), QStringLiteral("丙"), 59, 0, 0}, QStringLiteral("部门名称：") + tab + QStringLiteral(" 含有无效字符")},
        {{QStringLiteral("食堂"), soh, QStringLiteral("丙"), 59, 0, 0}, QStringLiteral("人员编号：") + soh + QStringLiteral(" 含有无效字符")},
        {{QStringLiteral("食堂"), QStringLiteral("P3"), lineBreak, 59, 0, 0},
         QStringLiteral("人员姓名：") + lineBreak + QStringLiteral(" 含有无效字符")},
        {{QStringLiteral("食堂"), QStringLiteral("P3"), del, 59, 0, 0}, QStringLiteral("人员姓名：") + del + QStringLiteral(" 含有无效字符")},
        {{zeroWidthSpace, QStringLiteral("P3"), QStringLiteral("丙"), 59, 0, 0},
         QStringLiteral("部门名称：") + zeroWidthSpace + QStringLiteral(" 含有无效字符")},
        {{QStringLiteral("食堂"), byteOrderMark, QStringLiteral("丙"), 59, 0, 0},
         QStringLiteral("人员编号：") + byteOrderMark + QStringLiteral(" 含有无效字符")},
        {{QStringLiteral("食堂"), paragraphSeparator, QStringLiteral("丙"), 59, 0, 0},
         QStringLiteral("人员编号：") + paragraphSeparator + QStringLiteral(" 含有无效字符")},
        {{QStringLiteral("食堂"), QStringLiteral("P3"), rightToLeft, 59, 0, 0},
         QStringLiteral("人员姓名：") + rightToLeft + QStringLiteral(" 含有无效字符")},
        {{QStringLiteral("食堂"), QStringLiteral("P3"), lineSeparator, 59, 0, 0},
         QStringLiteral("人员姓名：") + lineSeparator + QStringLiteral(" 含有无效字符")},
        {{QStringLiteral("食堂"), QStringLiteral("P3"), languageTag, 59, 0, 0},
         QStringLiteral("人员姓名：") + languageTag + QStringLiteral(" 含有无效字符")},
        {{QStringLiteral("食堂"), QStringLiteral("P3"), QStringLiteral("丙 丁"), 59, 0, 0}, {}},
        {{QStringLiteral("食堂"), QStringLiteral("P4"), QStringLiteral("阿依·买买提"), 60, 0, 0}, {}},
    };
    QJsonArray sheet{Titles()};
    for (const Row& row : rows) sheet.append(row.cells);
    WriteWorkbook(workbook, QStringLiteral("sheet1"), sheet);
    form->edt_rfye->setText(QStringLiteral("5"));
    form->edt_yj->setText(QStringLiteral("6"));
    asked();
    for (const Row& row : rows)
        if (!row.refusal.isEmpty()) prompts.expect(PromptKind::Warning, row.refusal, QStringLiteral("提示"));
    prompts.expect(PromptKind::Information, kDone, QStringLiteral("信息"));
    start();

    // Column 4 (yj) is the only money column here.
    EXPECT_EQ(rowTexts(QStringLiteral("select rfkh, rybh, ryxm, bmmc, yj from ryxx order by rfkh"), {4}),
              (QStringList{QStringLiteral("000057 P1 甲 食堂 9999999"), QStringLiteral("000059 P3 丙 丁 食堂 0"),
                           QStringLiteral("000060 P4 阿依·买买提 食堂 0")}));
    EXPECT_EQ(count(QStringLiteral("select count(*) from lssj")), 1);  // 000057's deposit
    // The refused rows' departments with a tab or a zero-width space were not stored.
    EXPECT_EQ(scalar(QStringLiteral("select bmmc from bmxx")), QStringLiteral("食堂"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from bmxx")), 1);
}

TEST_P(PersonnelImportTest, ATextLongerThanItsColumnStopsTheImportOnEveryBackEnd)
{
    // The first row fills every column to its width exactly and is imported whole.
    const QString department(20, QChar(0x90E8));  // 部
    // Exactly 10 characters, the person number's full width; the department and the name are 20.
    const QString personNo = QStringLiteral("P123456789");
    const QString name(20, QChar(0x7532));  // 甲
    struct Case {
        int column;
        QString text;
        const char* message;
    };
    const QList<Case> cases = {
        {1, department + QStringLiteral("门"), "第3行第1列（部门名称）的内容超过20个字符，导入停止"},
        {2, personNo + QStringLiteral("0"), "第3行第2列（人员编号）的内容超过10个字符，导入停止"},
        {3, name + QStringLiteral("乙"), "第3行第3列（人员姓名）的内容超过20个字符，导入停止"},
    };
    // The three tables are emptied for each case, so its counts start from nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        for (const char* table : {"lssj", "ryxx", "bmxx"}) ExecCommand(QStringLiteral("delete from %1").arg(QLatin1String(table)));
        QJsonArray tooLong{QStringLiteral("食堂"), QStringLiteral("P2"), QStringLiteral("乙"), 58};
        // Case columns are 1-based, as in the message, so column 1 replaces the department.
        tooLong[c.column - 1] = c.text;
        WriteWorkbook(workbook, QStringLiteral("sheet1"),
                      {Titles(), QJsonArray{department, personNo, name, 57}, tooLong,
                       QJsonArray{QStringLiteral("食堂"), QStringLiteral("P3"), QStringLiteral("丙"), 59}});
        // The message gives the sheet row with the title counted as row 1, so the second data row
        // is row 3. The import stops there: row 59 is never read, and the first row is kept whole.
        asked().expect(PromptKind::Error, QString::fromUtf8(c.message), QStringLiteral("提示"));
        start();
        EXPECT_EQ(count(QStringLiteral("select count(*) from ryxx")), 1);
        EXPECT_EQ(scalar(QStringLiteral("select ryxm from ryxx where rfkh = '000057'")), name);
        EXPECT_EQ(scalar(QStringLiteral("select bmmc from ryxx where rfkh = '000057'")), department);
        EXPECT_EQ(scalar(QStringLiteral("select rybh from ryxx where rfkh = '000057'")), personNo);
        EXPECT_EQ(count(QStringLiteral("select count(*) from bmxx")), 1);  // the too long one is not added
    }
}

// Blank cells formatted in two columns from row 3 up to 65535 must not count as data rows, nor as
// rows to warn about.
TEST_P(PersonnelImportTest, RowsFormattedBelowTheDataAreNotRead)
{
    // Formatting down to the format's last row, as spreadsheets leave it.
    ASSERT_NO_FATAL_FAILURE(WriteWorkbook(workbook, QStringLiteral("sheet1"),
                                          {Titles(), QJsonArray{QStringLiteral("食堂"), QStringLiteral("P1"), QStringLiteral("甲"), 57},
                                           QJsonArray{QStringLiteral("食堂"), QStringLiteral("P2"), QStringLiteral("乙"), 58}},
                                          {3, 65535, 2}));
    XlsReadError why;
    const std::optional<XlsSheet> sheet = ReadXlsSheet(workbook, QStringLiteral("sheet1"), &why);
    ASSERT_TRUE(sheet) << why.text.toStdString();
    // The title row is dropped and the formatted blanks are not rows, so two rows remain. The
    // titles still give six columns.
    EXPECT_EQ(sheet->rows.size(), 2);
    EXPECT_EQ(sheet->columns, 6);
    asked().expect(PromptKind::Information, kDone);  // and no warning of an empty row
    start();
    EXPECT_EQ(count(QStringLiteral("select count(*) from ryxx")), 2);
}

TEST_P(PersonnelImportTest, ADamagedWorkbookIsToldAndLoggedAndImportsNothing)
{
    const QString damaged = home() + QStringLiteral("/damaged.xls");
    // The damaged workbook comes from the test data directory, copied so the test's home holds its
    // own file.
    ASSERT_TRUE(QFile::copy(QStringLiteral(TESSALY_TEST_DATA "/damaged.xls"), damaged));
    form->edt_path->setText(damaged);
    const QString text = UnreadableText(damaged);
    asked().expect(PromptKind::Warning, text, QStringLiteral("提示"));
    start();
    EXPECT_EQ(count(QStringLiteral("select count(*) from ryxx")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from bmxx")), 0);
    // Exactly one log row, holding the reason in full because this path is short.
    EXPECT_EQ(count(QStringLiteral("select count(*) from log where nr = ?"), {QStringLiteral("导入人事资料失败,原因:") + text}), 1);
}

// A workbook at a path past what a log row holds: the operator reads the real reason, and the
// log row its start.
TEST_P(PersonnelImportTest, AWorkbookAtALongPathIsToldItsRealReason)
{
    // 80 three-byte characters give 240 bytes in UTF-8 for the folder name alone.
    const QString folder = home() + QStringLiteral("/") + QString(80, QChar(0x90E8));  // 部: 240 bytes
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/") + QString(100, QLatin1Char('w')) + QStringLiteral(".xls");
    // Over 200 characters, so the log row's 200-character cut falls inside the path.
    ASSERT_GT(path.size(), 200);
    const struct {
        const char* name;
        std::function<void()> write;
        QString text;
    } cases[] = {
        {"a damaged workbook", [&] { ASSERT_TRUE(QFile::copy(QStringLiteral(TESSALY_TEST_DATA "/damaged.xls"), path)); },
         UnreadableText(path)},
        {"a workbook past the reader's bounds",
         [&] { GenerateWorkbook(path, QStringLiteral("sheet.write(0, 0, 'dept')\nsheet.write(65535, 64, 1)\n")); },
         TooLargeText(path)},
    };
    form->edt_path->setText(path);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // QFile::copy does not overwrite an existing file, so the previous case's workbook is
        // removed first.
        QFile::remove(path);
        ASSERT_NO_FATAL_FAILURE(c.write());
        // Clearing the log lets scalar() read the one row this case writes.
        ExecCommand(QStringLiteral("delete from log"));
        asked().expect(PromptKind::Warning, c.text, QStringLiteral("提示"));
        start();
        // The prompt showed the full text; the log keeps only its first 200 characters.
        EXPECT_EQ(scalar(QStringLiteral("select nr from log")), (QStringLiteral("导入人事资料失败,原因:") + c.text).left(200));
        EXPECT_EQ(count(QStringLiteral("select count(*) from ryxx")), 0);
    }
}

// Workbooks damaged at random: every one is read or refused, and the program goes on.
TEST_P(PersonnelImportTest, EveryDamagedWorkbookIsReadOrRefused)
{
    // Only ReadXlsSheet is exercised, so one back end is enough.
    if (backend() != Backend::SQLite) GTEST_SKIP() << "no database involved";
    QJsonArray rows{Titles()};
    for (int r = 0; r < 30; ++r)
        rows.append(QJsonArray{QStringLiteral("部门%1").arg(r % 4), QStringLiteral("P%1").arg(r), QStringLiteral("姓名%1").arg(r),
                               100 + r, 12.5 * r, r});
    WriteWorkbook(workbook, QStringLiteral("sheet1"), rows);
    QFile file(workbook);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray original = file.readAll();
    file.close();
    // The fixed seed makes every run damage the file the same 300 ways.
    std::mt19937 random(20261213);
    const QString mutated = home() + QStringLiteral("/mutated.xls");
    const QString notAWorkbook = QStringLiteral("不是可读的EXCEL 97-2003工作簿(*.xls)：") + mutated;
    int refused = 0;
    for (int round = 0; round < 300; ++round) {
        QByteArray bytes = original;
        // Rounds 9, 19 and so on (30 rounds) truncate the file; the other even rounds overwrite 1
        // to 8 random bytes.
        if (round % 10 == 9) {
            bytes.truncate(qsizetype(random() % bytes.size()));
        } else if (round % 2 == 0) {
            const int changes = 1 + int(random() % 8);
            for (int i = 0; i < changes; ++i) bytes[qsizetype(random() % bytes.size())] = char(random() & 0xFF);
        } else {
            // Record lengths, counts and indexes are 16-bit: extreme values past the file's header.
            const int changes = 1 + int(random() % 4);
            for (int i = 0; i < changes; ++i) {
                // `at` falls between 512 and size - 3, so at + 1 is always inside the file.
                const qsizetype at = 512 + qsizetype(random() % (bytes.size() - 514));
                const quint16 values[] = {0, 1, 0xFF, 0xFFFF, quint16(random())};
                const quint16 value = values[random() % 5];
                bytes[at] = char(value & 0xFF);
                bytes[at + 1] = char(value >> 8);
            }
        }
        QFile out(mutated);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        out.close();
        XlsReadError why;
        const std::optional<XlsSheet> sheet = ReadXlsSheet(mutated, QStringLiteral("sheet1"), &why);
        // A damaged file that still reads is allowed; only refusals are checked.
        if (sheet) continue;
        ++refused;
        // Every refusal has to use one of the reader's three known texts, for example the sheet
        // missing after the sheet's name bytes were damaged.
        EXPECT_TRUE(why.text == notAWorkbook || why.text == QStringLiteral("工作簿中没有工作表：sheet1") ||
                    why.text == QStringLiteral("工作表无法读取：sheet1"))
            << "round " << round << ": " << why.text.toStdString();
    }
    // The damage has to make at least one read fail, or the test checked nothing.
    EXPECT_GT(refused, 0);
}

// A reader that crashes, stays silent, answers garbage or is missing: the workbook is not
// readable, whatever the reason.
TEST_P(PersonnelImportTest, AReaderThatFailsMakesTheWorkbookUnreadable)
{
    if (backend() != Backend::SQLite) GTEST_SKIP() << "no database involved";
    WriteWorkbook(workbook, QStringLiteral("sheet1"),
                  {Titles(), QJsonArray{QStringLiteral("食堂"), QStringLiteral("P1"), QStringLiteral("甲"), 57}});
    // Each entry is a script body; the missing reader has none, so its file is never written.
    const std::pair<const char*, const char*> readers[] = {
        {"crashes", "kill -SEGV $$\n"},
        {"silent", "exec sleep 30\n"},
        {"garbage", "printf 'TLXS garbage'\n"},
        {"fails", "exit 3\n"},
        {"missing", nullptr},
    };
    for (const auto& [name, script] : readers) {
        SCOPED_TRACE(name);
        // The short 500 given here lets the silent reader's 30 s sleep fail the read.
        SetXlsReader(standInReader(name, script), 500);
        XlsReadError why;
        EXPECT_FALSE(ReadXlsSheet(workbook, QStringLiteral("sheet1"), &why));
        EXPECT_EQ(why.text, QStringLiteral("不是可读的EXCEL 97-2003工作簿(*.xls)：") + workbook);
        // A failing reader reads as an unreadable workbook, never as one that is too large.
        EXPECT_FALSE(why.tooLarge);
    }
}

// Workbooks whose answer the program does not take: one long text in every cell of a small
// file (the bytes), one value far to the right at the format's last row (the cells). The
// workbook is too large: the operator is told so with the limits, the failure is logged and
// nothing is imported.
TEST_P(PersonnelImportTest, AWorkbookPastTheReadersBoundIsToldTooLargeAndLoggedAndImportsNothing)
{
    const struct {
        const char* what;
        const char* fill;
    } books[] = {
        {"one text of 8 000 characters in 5 000 cells",
         "text = 'x' * 8000\n"
         "for r in range(5000): sheet.write(r, 0, text)\n"},
        {"a value in row 65 536, column 65",
         "sheet.write(0, 0, 'dept')\n"
         "sheet.write(65535, 64, 1)\n"},
    };
    // The log is not cleared between books, so the expected count of matching log rows grows by
    // one per book.
    int failures = 0;
    for (const auto& book : books) {
        SCOPED_TRACE(book.what);
        ASSERT_NO_FATAL_FAILURE(GenerateWorkbook(workbook, QString::fromUtf8(book.fill)));
        // The files stay under 1 MiB, so it is the read-out size or the cell count that trips the
        // bound, not the file's size.
        EXPECT_LT(QFileInfo(workbook).size(), 1 << 20);
        const QString text = TooLargeText(workbook);
        asked().expect(PromptKind::Warning, text, QStringLiteral("提示"));
        start();
        ++failures;
        EXPECT_EQ(count(QStringLiteral("select count(*) from log where nr = ?"), {QStringLiteral("导入人事资料失败,原因:") + text}),
                  failures);
        EXPECT_EQ(count(QStringLiteral("select count(*) from ryxx")), 0);
        EXPECT_EQ(count(QStringLiteral("select count(*) from bmxx")), 0);
    }
}

// The format's largest sheet of persons, every import column filled to its width, is read.
TEST_P(PersonnelImportTest, TheLargestSheetOfPersonsIsReadWhole)
{
    if (backend() != Backend::SQLite) GTEST_SKIP() << "no database involved";
    // 65536 rows fill every import column to its width: a 20-digit department, "P" with 9 digits,
    // a name of 2 + 18 characters, and a six-digit card.
    ASSERT_NO_FATAL_FAILURE(GenerateWorkbook(
        workbook, QStringLiteral("for r in range(65536):\n"
                                 "    sheet.write(r, 0, '%020d' % r)\n"
                                 "    sheet.write(r, 1, 'P%09d' % r)\n"
                                 "    sheet.write(r, 2, '\\u59d3\\u540d%018d' % r)\n"
                                 "    sheet.write(r, 3, '%06d' % (r % 999999 + 1))\n"
                                 "    sheet.write(r, 4, '9999999.99')\n"
                                 "    sheet.write(r, 5, '9999999')\n")));
    XlsReadError why;
    const std::optional<XlsSheet> sheet = ReadXlsSheet(workbook, QStringLiteral("sheet1"), &why);
    ASSERT_TRUE(sheet) << why.text.toStdString();
    // Row 0 is taken as the titles, so 65535 data rows remain. The last one is r = 65535, whose
    // card is 65535 % 999999 + 1 = 65536, written "065536".
    ASSERT_EQ(sheet->rows.size(), 65535);
    EXPECT_EQ(sheet->columns, 6);
    EXPECT_EQ(sheet->rows.last(), (QStringList{QStringLiteral("%1").arg(65535, 20, 10, QLatin1Char('0')),
                                               QStringLiteral("P000065535"),
                                               QStringLiteral("姓名%1").arg(65535, 18, 10, QLatin1Char('0')),
                                               QStringLiteral("065536"), QStringLiteral("9999999.99"),
                                               QStringLiteral("9999999")}));
}

// A reader that answers without end is killed once its answer passes the bound.
TEST_P(PersonnelImportTest, AReaderAnsweringWithoutEndIsKilled)
{
    if (backend() != Backend::SQLite) GTEST_SKIP() << "no database involved";
    const QString pidFile = home() + QStringLiteral("/reader.pid");
    // The reader writes its pid, then streams zeros without end; the 60000 here lets the read run
    // until the output bound stops it.
    SetXlsReader(standInReader("endless", QStringLiteral("echo $$ > '%1'\nexec cat /dev/zero\n").arg(pidFile).toUtf8()), 60000);
    XlsReadError why;
    EXPECT_FALSE(ReadXlsSheet(workbook, QStringLiteral("sheet1"), &why));
    EXPECT_EQ(why.text, QStringLiteral("不是可读的EXCEL 97-2003工作簿(*.xls)：") + workbook);
    QFile pid(pidFile);
    ASSERT_TRUE(pid.open(QIODevice::ReadOnly));
    const QString proc = QStringLiteral("/proc/") + QString::fromLatin1(pid.readAll().trimmed());
    // Once ReadXlsSheet returns, the process must be gone from /proc, so it was killed and reaped,
    // not left as a zombie.
    EXPECT_FALSE(QFileInfo::exists(proc)) << proc.toStdString();  // killed and reaped
}

// Instantiates every test above once per back end that the suite provides.
TESSALY_DB_TEST_SUITE(PersonnelImportTest);

}  // namespace
