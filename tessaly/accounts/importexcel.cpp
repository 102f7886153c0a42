/*
 * Imports personnel from one sheet of an .xls workbook. The operator gives the file, the sheet
 * name and the column number of each field, plus fixed settings that every row takes: card kind,
 * level, daily limit, kept amount and validity. BitBtn1Click blocks a second start and resets the
 * form on any exit; runImport checks the inputs, reads the sheet, checks the columns against it,
 * fills one ImportSettings, and passes each data row to ImportPersonRow while the progress bar
 * advances. The importing_ flag is shared with closeEvent, which keeps the form open until the
 * import ends.
 */
#include "accounts/importexcel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScopeGuard>
#include <QVBoxLayout>

#include "accounts/formparts.h"
#include "accounts/personnelimport.h"
#include "accounts/xlssheet.h"
#include "core/appdir.h"
#include "core/cardstates.h"
#include "core/funcpub.h"
#include "core/records.h"
#include "ui/formhelpers.h"
#include "ui/formprompter.h"

FormSlot<tFRMimportexcel> FRMimportexcel;

namespace {

const QString kPrompt = QStringLiteral("提示");

// Only digits can be typed, and maxLength caps the width: two digits for a column number, five for
// an amount.
QLineEdit* DigitEdit(QWidget* parent, const char* name, int maxLength, const QString& text)
{
    QLineEdit* edit = TypedEdit(parent, name, maxLength, QStringLiteral("0-9"));
    edit->setText(text);
    return edit;
}

// An empty or non-numeric field gives 0, so leaving the balance or deposit column empty sets that
// column to 0.
int ColumnOf(const QLineEdit* edit) { return edit->text().trimmed().toInt(); }

}  // namespace

// The defaults are columns 1 to 4 for the four required fields, a daily limit of 99999, a kept
// amount of 0 and a validity of 2099-01-01.
tFRMimportexcel::tFRMimportexcel(QWidget* owner)
    : QDialog(owner), edt_path(new QLineEdit(this)), BitBtn3(NewButton(this, "BitBtn3", QStringLiteral("选取"))),
      edt_sheet(new QLineEdit(QStringLiteral("sheet1"), this)), edt_bmbh(DigitEdit(this, "edt_bmbh", 2, QStringLiteral("1"))),
      edt_rybh(DigitEdit(this, "edt_rybh", 2, QStringLiteral("2"))),
      edt_ryxm(DigitEdit(this, "edt_ryxm", 2, QStringLiteral("3"))),
      edt_rfkh(DigitEdit(this, "edt_rfkh", 2, QStringLiteral("4"))), lblJF(NamedLabel(this, "lblJF", {})),
      edt_rfye(DigitEdit(this, "edt_rfye", 2, {})), edt_yj(DigitEdit(this, "edt_yj", 2, {})),
      cbbCardType(new QComboBox(this)), cbbLeave(new QComboBox(this)), lblLimitCnt(NamedLabel(this, "lblLimitCnt", {})),
      edt2(DigitEdit(this, "edt2", 5, QStringLiteral("99999"))), dtp1(new QDateEdit(QDate(2099, 1, 1), this)),
      lblBL(NamedLabel(this, "lblBL", {})), edt3(DigitEdit(this, "edt3", 5, QStringLiteral("0"))),
      pb(new QProgressBar(this)), BitBtn1(NewButton(this, "BitBtn1", QStringLiteral("开始(F10)"))),
      btnclose(NewButton(this, "btnclose", QStringLiteral("退出(F8)")))
{
    setObjectName(QStringLiteral("FRMimportexcel"));
    setWindowTitle(QStringLiteral("人事资料导入"));
    edt_path->setObjectName(QStringLiteral("edt_path"));
    edt_sheet->setObjectName(QStringLiteral("edt_sheet"));
    cbbCardType->setObjectName(QStringLiteral("cbbCardType"));
    cbbLeave->setObjectName(QStringLiteral("cbbLeave"));
    dtp1->setObjectName(QStringLiteral("dtp1"));
    dtp1->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    dtp1->setCalendarPopup(true);
    pb->setObjectName(QStringLiteral("pb"));
    pb->setValue(0);

    auto* file = new QGridLayout;
    file->addWidget(new QLabel(QStringLiteral("EXCEL文件名(含路径)："), this), 0, 0);
    file->addWidget(edt_path, 0, 1);
    file->addWidget(BitBtn3, 0, 2);
    file->addWidget(new QLabel(QStringLiteral("工作簿名："), this), 1, 0);
    file->addWidget(edt_sheet, 1, 1);

    auto* positions = new QGroupBox(QStringLiteral("请标明每个内容在EXCEL中的位置（如部门名称位于第一列）"), this);
    auto* columns = new QGridLayout(positions);
    const std::pair<QWidget*, QLineEdit*> columnRows[] = {
        {new QLabel(QStringLiteral("部门名称：第"), this), edt_bmbh}, {new QLabel(QStringLiteral("人员编号：第"), this), edt_rybh},
        {new QLabel(QStringLiteral("人员姓名：第"), this), edt_ryxm}, {new QLabel(QStringLiteral("卡    号：第"), this), edt_rfkh},
        {lblJF, edt_rfye},                                          {new QLabel(QStringLiteral("初始押金：第"), this), edt_yj}};
    // Pairs go two to a grid row, each pair using three cells: pair i sits in grid row i/2,
    // starting at column 0 or 3. For example, the card number (i = 3) lands in row 1, columns 3 to
    // 5.
    int row = 0;
    for (const auto& [caption, edit] : columnRows) {
        columns->addWidget(caption, row / 2, (row % 2) * 3);
        columns->addWidget(edit, row / 2, (row % 2) * 3 + 1);
        columns->addWidget(new QLabel(QStringLiteral("列"), this), row / 2, (row % 2) * 3 + 2);
        ++row;
    }
    auto* note = new QLabel(QStringLiteral("说明：EXCEL的第一行为各列的标题；部门名称、人员编号、人员姓名、卡号四列必须有值；"
                                           "几项内容可以位于同一列，但不能指定空列。"),
                            this);
    note->setWordWrap(true);
    // The six pairs fill grid rows 0 to 2, so the note takes row 3 across all six columns.
    columns->addWidget(note, 3, 0, 1, 6);

    auto* extra = new QGroupBox(QStringLiteral("拓展信息（直接输入信息，不能为空）"), this);
    auto* fixed = new QGridLayout(extra);
    fixed->addWidget(new QLabel(QStringLiteral("卡 类 型："), this), 0, 0);
    fixed->addWidget(cbbCardType, 0, 1);
    fixed->addWidget(new QLabel(QStringLiteral("级    别："), this), 0, 2);
    fixed->addWidget(cbbLeave, 0, 3);
    fixed->addWidget(lblLimitCnt, 1, 0);
    fixed->addWidget(edt2, 1, 1);
    fixed->addWidget(new QLabel(QStringLiteral("有效时间："), this), 1, 2);
    fixed->addWidget(dtp1, 1, 3);
    fixed->addWidget(lblBL, 2, 0);
    fixed->addWidget(edt3, 2, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(pb, 1);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(btnclose);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(file);
    layout->addWidget(positions);
    layout->addWidget(extra);
    layout->addLayout(buttons);

    QStringList kinds;
    FillCardKinds(kinds, false);
    cbbCardType->addItems(kinds);
    cbbCardType->setCurrentIndex(0);
    // Setting the index in code does not emit activated, so the levels and captions are brought in
    // line with the first kind by hand here.
    cbbCardTypeSelect();

    BindKey(this, Qt::Key_F8, btnclose);
    BindKey(this, Qt::Key_F10, BitBtn1);
    connect(cbbCardType, &QComboBox::activated, this, Guarded([this] { cbbCardTypeSelect(); }));
    connect(BitBtn3, &QPushButton::clicked, this, Guarded(this, &tFRMimportexcel::BitBtn3Click));
    connect(BitBtn1, &QPushButton::clicked, this, Guarded(this, &tFRMimportexcel::BitBtn1Click));
    connect(btnclose, &QPushButton::clicked, this, Guarded(this, &QDialog::close));
    ReleaseOnClose(this, FRMimportexcel, OnClose::Free);
}

void tFRMimportexcel::cbbCardTypeSelect()
{
    // A count card gets the single level "K", locked. A money card gets the level list. The three
    // captions switch between counts and amounts.
    const bool counting = IsCountCard(cbbCardType->currentText());
    cbbLeave->clear();
    if (counting) {
        cbbLeave->addItem(QStringLiteral("K"));
    } else {
        QStringList levels;
        FillCardLevels(levels, false);
        cbbLeave->addItems(levels);
    }
    cbbLeave->setCurrentIndex(0);
    cbbLeave->setEnabled(!counting);
    lblJF->setText(counting ? QStringLiteral("充值次数：") : QStringLiteral("预存金额："));
    lblLimitCnt->setText(counting ? QStringLiteral("每日限次：") : QStringLiteral("每日限额："));
    lblBL->setText(counting ? QStringLiteral("保留次数：") : QStringLiteral("保留余额："));
}

void tFRMimportexcel::BitBtn3Click()
{
    const QString chosen = ChooseOpenFile(QStringLiteral("打开"), QStringLiteral("(*.xls)"), AppDir());
    // An empty result leaves the earlier path in place.
    if (!chosen.isEmpty()) edt_path->setText(chosen);
}

void tFRMimportexcel::BitBtn1Click()
{
    // Rejects a second start while an import runs. The guard below clears the flag, re-enables the
    // button and empties the progress bar on every way out, thrown exceptions included.
    if (importing_) return;
    importing_ = true;
    BitBtn1->setEnabled(false);
    const auto done = qScopeGuard([this] {
        importing_ = false;
        BitBtn1->setEnabled(true);
        pb->setValue(0);
    });
    ShowingDbErrors([this] { runImport(); });
}

void tFRMimportexcel::runImport()
{
    // Any answer but yes ends here with nothing read.
    if (!AskYesNo(QStringLiteral("询问! 开始导入人事资料前请确定系统已经初始化?"), QStringLiteral("询问"))) return;
    const std::pair<QLineEdit*, const char*> required[] = {
        {edt_bmbh, "部门编号"}, {edt_rybh, "人员编号"}, {edt_ryxm, "姓名"}, {edt_rfkh, "卡号"}};
    // Stops at the first required column field that CheckRequired reports.
    for (const auto& [edit, label] : required)
        if (CheckRequired(edit, QString::fromUtf8(label))) return;
    // The settings every row takes must be there before the first row.
    for (const auto& [edit, label] : {std::pair{edt2, lblLimitCnt}, std::pair{edt3, lblBL}}) {
        if (edit->text().trimmed().isEmpty()) {
            // The caption loses its full-width colon, so an empty daily limit on a money card
            // reads "每日限额不能为空！".
            ShowWarning(label->text().remove(QStringLiteral("：")) + QStringLiteral("不能为空！"), kPrompt);
            edit->setFocus();
            return;
        }
    }
    XlsReadError why;
    // On failure, why says whether the workbook was too large and gives the text to show.
    const std::optional<XlsSheet> sheet = ReadXlsSheet(edt_path->text().trimmed(), edt_sheet->text(), &why);
    if (!sheet) {
        // A workbook past the limits is the operator's to cut down; it says so with the limits.
        const QString text = why.tooLarge ? why.text
                                          : QStringLiteral("打开EXCEL出错库出错!\n") + why.text + QStringLiteral("\n请咨询开发人员");
        // The failure is logged before the warning appears.
        WriteLog(QStringLiteral("导入人事资料失败,原因:") + text, QString::fromUtf8(kLogSystem));
        ShowWarning(text, kPrompt);
        return;
    }
    ImportSettings settings;
    settings.departmentColumn = ColumnOf(edt_bmbh);
    settings.personNoColumn = ColumnOf(edt_rybh);
    settings.nameColumn = ColumnOf(edt_ryxm);
    settings.cardNoColumn = ColumnOf(edt_rfkh);
    settings.balanceColumn = ColumnOf(edt_rfye);
    settings.depositColumn = ColumnOf(edt_yj);
    // The highest column asked for must exist in the sheet. For example, a 4-column sheet with the
    // deposit in column 6 stops with "工作表只有4列，没有第6列".
    if (HighestColumn(settings) > sheet->columns) {
        ShowWarning(QStringLiteral("工作表只有%1列，没有第%2列").arg(sheet->columns).arg(HighestColumn(settings)), kPrompt);
        return;
    }
    settings.cardKind = cbbCardType->currentText();
    settings.level = cbbLeave->currentText();
    // The field is known to be non-empty and digits only, so the value runs from 0 to 99999 yuan.
    settings.dailyLimit = Money::FromYuan(edt2->text().trimmed().toInt());
    settings.kept = Money::FromYuan(edt3->text().trimmed().toInt());
    settings.validity = dtp1->date();
    // Every imported row gets the default card password and the current operator's name.
    settings.cardPassword = FRMfuncpub().DefaultCardPassword;
    settings.operatorName = FRMfuncpub().OperatorName;

    // The bar counts data rows, one step per row, whether the row is taken or refused.
    pb->setRange(0, int(sheet->rows.size()));
    pb->setValue(0);
    for (qsizetype i = 0; i < sheet->rows.size(); ++i) {
        QString refusal;
        try {
            refusal = ImportPersonRow(settings, sheet->rows[i], int(i) + 2);  // the titles are row 1
        } catch (const ImportStopped& stop) {
            ShowError(stop.Message(), kPrompt);
            return;
        }
        // A refused row only warns, and the import goes on with the next row.
        if (!refusal.isEmpty()) ShowWarning(refusal, kPrompt);
        pb->setValue(pb->value() + 1);
        // Lets the progress bar repaint without taking clicks or keys; closeEvent turns away any
        // close request while importing_ is set.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    pb->setValue(0);
    // Shown only after every row has been offered, even if some were refused.
    ShowInfo(QStringLiteral("导入人事资料成功"), QStringLiteral("信息"));
}

void tFRMimportexcel::closeEvent(QCloseEvent* event)
{
    // An import runs to its end; the form closes after it.
    if (importing_) return event->ignore();
    QDialog::closeEvent(event);
}

// Opened modally, so the owner waits until the form closes.
void OpenPersonnelImport(QWidget* owner) { OpenForm(FRMimportexcel, owner, Showing::Modal); }
