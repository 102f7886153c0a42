// The terminal register form, driven offscreen on both back ends.
#include "controls/ipedit.h"
#include "core/funcpub.h"
#include "core/query.h"
#include "core/sysparam.h"
#include "core/upgrade.h"
#include "formtest.h"
#include "terminals/jhsz.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

namespace {

// The tests pick items by these exact texts through findText, so each must match the entry that
// the form's drop-down list shows.
const QString Serial = QStringLiteral("串口通信");
const QString Tcp = QStringLiteral("TCP通信");
const QString Wireless = QStringLiteral("无线通信");
const QString MainDevice = QStringLiteral("主机设备");
const QString Subsidy = QStringLiteral("补贴机");

// Each test gets an upgraded database, the loaded lists with the subsidy terminal added, and
// system parameters holding a wireless server address; the form is opened only when a test calls
// Open.
class RegisterFormTest : public DbFormTest
{
protected:
    void SetUp() override
    {
        DbFormTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        RunStartupUpgrade(db());
        // The subsidy type is appended after LoadLists, and TearDown removes it again, because
        // FRMfuncpub() is the same object across tests.
        FRMfuncpub().LoadLists(db());
        // A site whose device list offers the subsidy terminal too, so that the form can pick it.
        FRMfuncpub().DeviceTypes << Subsidy;
        CreateSysParam(db());
        // The wireless test expects this address to appear in IPEdit1 and to be stored as NetNo.
        GSysParam->SetGPRSIP(QStringLiteral("10.1.2.3"));
    }
    void TearDown() override
    {
        FreeSysParam();
        FRMfuncpub().DeviceTypes.removeAll(Subsidy);
        DbFormTest::TearDown();
    }

    tFRmjhsz* Open()
    {
        // The form is kept in the fixture and also in FRmjhsz.
        form = new tFRmjhsz(nullptr);
        FRmjhsz = form;
        form->show();
        return form;
    }
    // AddRow writes straight to the table, so the form's checks are skipped and jh is stored
    // exactly as given, for example "004". Every row gets the location 一楼.
    void AddRow(const QString& jh, const QString& netType, const QString& netNo, const QString& lx = MainDevice)
    {
        ExecCommand("INSERT INTO jhsz (jh, NetType, NetNo, wz, lx) VALUES (?, ?, ?, ?, ?)",
                    {jh, netType, netNo, QStringLiteral("一楼"), lx});
    }
    // The operator enters the drop-down list and picks the item (nothing for an empty text).
    static void Choose(QComboBox* box, const QString& text, const std::function<void()>& enter)
    {
        // The box's Enter handler runs before findText. An empty or unknown text gives index -1,
        // which clears the box and emits nothing, and the refusal cases rely on that for a missing
        // link or type.
        enter();
        const int index = box->findText(text);
        box->setCurrentIndex(index);
        if (index >= 0)
            emit box->activated(index);
    }
    void ChooseLink(const QString& kind) { Choose(form->cbb1, kind, [this] { form->cbb1Enter(); }); }
    void ChooseType(const QString& type) { Choose(form->cbxfjlx, type, [this] { form->cbxfjlxEnter(); }); }
    // The rows of the register as "jh|NetType|NetNo|wz|lx".
    QStringList Rows()
    {
        QSqlQuery q = NewQuery(db());
        RunSQL(q, "SELECT jh, NetType, NetNo, wz, lx FROM jhsz ORDER BY jh", true);
        QStringList rows;
        while (q.next()) {
            QStringList values;
            for (int i = 0; i < 5; ++i)
                values << q.value(i).toString();
            rows << values.join('|');
        }
        return rows;
    }
    void Click(QPushButton* button) { button->click(); }

    // This stays null until Open runs.
    tFRmjhsz* form = nullptr;
};

// With "004" stored, adding proposes "005": the next number after the highest, written with three
// digits.
TEST_P(RegisterFormTest, AddingProposesNumbersAndKeepsTheLastChoices)
{
    AddRow("004", Serial, "COM2");
    Open();
    EXPECT_TRUE(form->sb_add->isEnabled());
    EXPECT_FALSE(form->Panel1->isEnabled());
    Click(form->sb_add);
    EXPECT_TRUE(form->Panel1->isEnabled());
    EXPECT_FALSE(form->dbgrd1->isEnabled());
    EXPECT_EQ(form->edtjh->text(), "005");
    EXPECT_EQ(form->cbb1->currentText(), Serial);  // the first kind when none was chosen
    EXPECT_EQ(form->cbb3->currentText(), "COM1");
    EXPECT_EQ(form->cbxfjlx->currentText(), MainDevice);
    Choose(form->cbb3, "COM3", [this] { form->cbb3Enter(); });
    ChooseType(QStringLiteral("手持设备"));
    // The padding around the location is expected to be trimmed before it is stored as "二楼".
    form->edtwz->setText(QStringLiteral("  二楼 "));
    prompts.expect(PromptKind::Information, QStringLiteral("新增设备信息成功！"), QStringLiteral("提示"));
    Click(form->sb_save);
    EXPECT_EQ(Rows(), QStringList({"004|串口通信|COM2|一楼|主机设备", "005|串口通信|COM3|二楼|手持设备"}));
    // Still entering: the next number with the same link, port and type.
    EXPECT_TRUE(form->sb_save->isEnabled());
    EXPECT_EQ(form->edtjh->text(), "006");
    EXPECT_EQ(form->cbb3->currentText(), "COM3");
    EXPECT_EQ(form->cbxfjlx->currentText(), QStringLiteral("手持设备"));
    EXPECT_EQ(RegisterEditMode, "ADD");

    ChooseLink(Tcp);
    EXPECT_TRUE(form->IPEdit1->isVisibleTo(form));
    EXPECT_FALSE(form->cbb3->isVisibleTo(form));
    form->IPEdit1->SetIPString("192.168.1.20");
    // Typing "7" is expected to be saved as "007".
    form->edtjh->setText("7");
    prompts.expect(PromptKind::Information, QStringLiteral("新增设备信息成功！"));
    Click(form->sb_save);
    EXPECT_EQ(Rows().last(), "007|TCP通信|192.168.1.20||手持设备");
    EXPECT_EQ(form->cbb1->currentText(), Tcp);
    EXPECT_EQ(form->IPEdit1->GetIPString(), "0.0.0.0");

    // Cancel leaves the entry mode: the panel is disabled and the grid is enabled again.
    Click(form->sb_cancel);
    EXPECT_FALSE(form->Panel1->isEnabled());
    EXPECT_TRUE(form->dbgrd1->isEnabled());
    EXPECT_TRUE(form->edtjh->text().isEmpty());
}

// Each case must show its warning, leave the table as it was, and keep the panel open for
// correction. The "3" case hits "003", so the number is padded before the duplicate check. The
// subsidy case is refused because 009 is already a subsidy terminal.
TEST_P(RegisterFormTest, EveryRefusalWritesNothing)
{
    AddRow("003", Serial, "COM1");
    AddRow("009", Tcp, "192.168.1.9", Subsidy);
    struct Case
    {
        QString jh, link, address, type;
        QString message;
        QString focused;
    };
    const Case cases[] = {
        {"", Serial, "", MainDevice, QStringLiteral("机号不能为空！"), "edtjh"},
        {"256", Serial, "", MainDevice, QStringLiteral("机号最大不能超过255！"), "edtjh"},
        {"1", "", "", MainDevice, QStringLiteral("通信方式不能为空！"), "cbb1"},
        {"1", Tcp, "0.0.0.0", MainDevice, QStringLiteral("请输入IP地址！"), "IPEdit1"},
        {"1", Tcp, "192.168.1.1", "", QStringLiteral("设备类型不能为空！"), "cbxfjlx"},
        {"3", Serial, "", MainDevice, QStringLiteral("该机号已存在！"), "edtjh"},
        {"1", Tcp, "192.168.1.1", Subsidy, QStringLiteral("已有补贴机进行登记，每套系统只允许配置一台补贴机！"), "cbxfjlx"},
    };
    const QStringList before = Rows();
    Open();
    for (const Case& c : cases) {
        // Cancelling after every case starts the next one from a fresh add.
        Click(form->sb_add);
        form->edtjh->setText(c.jh);
        ChooseLink(c.link);
        if (!c.address.isEmpty())
            form->IPEdit1->SetIPString(c.address);
        ChooseType(c.type);
        prompts.expect(PromptKind::Warning, c.message, QStringLiteral("提示"));
        Click(form->sb_save);
        EXPECT_EQ(Rows(), before) << c.message.toStdString();
        EXPECT_TRUE(form->Panel1->isEnabled()) << c.message.toStdString();
        Click(form->sb_cancel);
    }
}

// The edge values 0 and 255 are included: "0" becomes "000" and "255" stays as it is.
TEST_P(RegisterFormTest, NumbersAreStoredAsThreeDigits)
{
    Open();
    for (const char* typed : {"0", "7", "255"}) {
        Click(form->sb_add);
        form->edtjh->setText(typed);
        prompts.expect(PromptKind::Information, QStringLiteral("新增设备信息成功！"));
        Click(form->sb_save);
    }
    QStringList numbers;
    for (const QString& row : Rows())
        numbers << row.section('|', 0, 0);
    EXPECT_EQ(numbers, QStringList({"000", "007", "255"}));
}

// Choosing the wireless link fills the address from the system parameter and disables the field,
// so the operator can't change the address.
TEST_P(RegisterFormTest, WirelessTerminalKeepsTheServerAddress)
{
    Open();
    Click(form->sb_add);
    ChooseLink(Wireless);
    EXPECT_EQ(form->IPEdit1->GetIPString(), "10.1.2.3");
    EXPECT_FALSE(form->IPEdit1->isEnabled());
    prompts.expect(PromptKind::Information, QStringLiteral("新增设备信息成功！"));
    Click(form->sb_save);
    EXPECT_EQ(Rows(), QStringList({"001|无线通信|10.1.2.3||主机设备"}));
}

// A number that has not changed is not checked against the register, so saving the same number is
// allowed.
TEST_P(RegisterFormTest, ModifyingChecksOnlyAChangedNumber)
{
    AddRow("001", Serial, "COM1", Subsidy);
    AddRow("002", Tcp, "192.168.1.2");
    Open();
    // The subsidy terminal keeps its type under a new number.
    form->dbgrd1->selectRow(0);
    Click(form->sb_modi);
    EXPECT_EQ(form->edtjh->text(), "001");
    EXPECT_EQ(form->cbxfjlx->currentText(), Subsidy);
    EXPECT_EQ(RegisterEditMode, "MODI");
    form->edtjh->setText("5");
    prompts.expect(PromptKind::Information, QStringLiteral("修改设备信息成功！"));
    Click(form->sb_save);
    EXPECT_EQ(Rows(), QStringList({"002|TCP通信|192.168.1.2|一楼|主机设备", "005|串口通信|COM1|一楼|补贴机"}));
    EXPECT_FALSE(form->Panel1->isEnabled());

    // The TCP terminal: unchanged number saves; another's number or a second subsidy
    // terminal is refused.
    form->dbgrd1->selectRow(0);
    Click(form->sb_modi);
    EXPECT_EQ(form->IPEdit1->GetIPString(), "192.168.1.2");
    form->edtwz->setText(QStringLiteral("食堂"));
    prompts.expect(PromptKind::Information, QStringLiteral("修改设备信息成功！"));
    Click(form->sb_save);
    EXPECT_EQ(Rows().first(), "002|TCP通信|192.168.1.2|食堂|主机设备");

    form->dbgrd1->selectRow(0);
    Click(form->sb_modi);
    // Here 005 is already taken by the renamed subsidy terminal.
    form->edtjh->setText("005");
    prompts.expect(PromptKind::Warning, QStringLiteral("该机号已存在！"));
    Click(form->sb_save);
    // With its own number restored, choosing the subsidy type is still refused because 005 holds
    // that type. The final check confirms the row did not change.
    form->edtjh->setText("002");
    ChooseType(Subsidy);
    prompts.expect(PromptKind::Warning, QStringLiteral("已有补贴机进行登记，每套系统只允许配置一台补贴机！"));
    Click(form->sb_save);
    EXPECT_EQ(Rows().first(), "002|TCP通信|192.168.1.2|食堂|主机设备");
}

// The question names the padded number. Answering No keeps the row, and an empty register refuses
// both delete and modify.
TEST_P(RegisterFormTest, DeletingAsksFirstAndAnEmptyRegisterSaysSo)
{
    AddRow("012", Serial, "COM1");
    Open();
    prompts.answer(QStringLiteral("是否删除 012号设备信息？"), false);
    Click(form->sb_del);
    EXPECT_EQ(Rows().size(), 1);
    prompts.answer(QStringLiteral("是否删除 012号设备信息？"), true);
    Click(form->sb_del);
    EXPECT_TRUE(Rows().isEmpty());
    prompts.expect(PromptKind::Warning, QStringLiteral("无设备信息可删除！"));
    Click(form->sb_del);
    prompts.expect(PromptKind::Warning, QStringLiteral("无设备信息可修改！"));
    Click(form->sb_modi);
}

// A click loads the selected row into the panel. A serial row shows the port box, and a TCP row
// hides the port box and shows the address. After the click the type list holds one item.
TEST_P(RegisterFormTest, GridClickShowsTheRowInThePanel)
{
    AddRow("003", Tcp, "192.168.1.3");
    AddRow("004", Serial, "COM4");
    Open();
    form->dbgrd1->selectRow(1);
    form->dbgrd1CellClick();
    EXPECT_EQ(form->edtjh->text(), "004");
    EXPECT_EQ(form->cbb3->currentText(), "COM4");
    EXPECT_TRUE(form->cbb3->isVisibleTo(form));
    EXPECT_EQ(form->cbxfjlx->count(), 1);
    form->dbgrd1->selectRow(0);
    form->dbgrd1CellClick();
    EXPECT_EQ(form->IPEdit1->GetIPString(), "192.168.1.3");
    EXPECT_FALSE(form->cbb3->isVisibleTo(form));
}

// The limits match the columns: 3 characters for jh and 50 for wz. TypeText sends key presses, so
// the limit cuts the text while it is typed.
TEST_P(RegisterFormTest, TypedTextStopsAtWhatItsColumnHolds)
{
    Open();
    Click(form->sb_add);
    EXPECT_EQ(form->edtjh->maxLength(), 3);
    EXPECT_EQ(form->edtwz->maxLength(), 50);
    form->edtwz->setFocus();
    const QString location = QStringLiteral("食堂一楼东侧第三号窗口旁边靠近出口的位置，").repeated(4);  // 84 characters
    ASSERT_GT(location.size(), 50);
    TypeText(form->edtwz, location);
    EXPECT_EQ(form->edtwz->text(), location.left(50));
    prompts.expect(PromptKind::Information, QStringLiteral("新增设备信息成功！"));
    Click(form->sb_save);  // PostgreSQL would refuse more than 50
    EXPECT_EQ(Rows(), QStringList({"001|串口通信|COM1|" + location.left(50) + "|主机设备"}));
}

// Every insert is made to fail: on SQLite a trigger aborts, and on the other back end the check jh
// = 'x' rejects "001". The database's own message is expected as the only prompt, and the entry
// stays open with the proposed number.
TEST_P(RegisterFormTest, DatabaseRefusingTheRowKeepsTheEntry)
{
    ExecCommand(backend() == Backend::SQLite
                    ? "CREATE TRIGGER refuse BEFORE INSERT ON jhsz BEGIN SELECT RAISE(ABORT, 'disk full'); END"
                    : "ALTER TABLE jhsz ADD CONSTRAINT refuse CHECK (jh = 'x')");
    Open();
    Click(form->sb_add);
    prompts.expect(PromptKind::Error, QString());  // the database's own text
    Click(form->sb_save);
    ASSERT_EQ(prompts.shown().size(), 1);
    EXPECT_FALSE(prompts.shown()[0].text.isEmpty());
    EXPECT_TRUE(form->Panel1->isEnabled());
    EXPECT_EQ(form->edtjh->text(), "001");
}

TESSALY_DB_TEST_SUITE(RegisterFormTest);

}  // namespace
