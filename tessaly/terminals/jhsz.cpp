/*
 * Terminal register dialog: a read-only grid of jhsz rows above a panel of entry fields, with add,
 * modify, save, cancel, delete and exit buttons. SetInputState switches between browsing (grid and
 * add, modify, delete on) and entry (panel and save, cancel on). Add and modify fill the panel and
 * set RegisterEditMode, which save reads to choose an insert or an update. The link kind in cbb1
 * decides whether the serial port or the address edit shows, and each drop-down list is refilled
 * when the focus enters it. After each change the grid is reloaded with the saved row selected.
 */
#include "terminals/jhsz.h"

#include "controls/ipedit.h"
#include "ui/formhelpers.h"
#include "core/funcpub.h"
#include "core/query.h"
#include "core/sysparam.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSqlQueryModel>
#include <QTableView>
#include <QShowEvent>
#include <QVBoxLayout>

#include <optional>

// Set to "ADD" by sb_addClick and "MODI" by sb_modiClick; save inserts only for "ADD" and updates
// for any other value.
QString RegisterEditMode;
FormSlot<tFRmjhsz> FRmjhsz;

namespace {

const QString SerialLink = QStringLiteral("串口通信");
const QString TcpLink = QStringLiteral("TCP通信");
const QString WirelessLink = QStringLiteral("无线通信");
const QString SubsidyTerminal = QStringLiteral("补贴机");
const QString NoAddress = QStringLiteral("0.0.0.0");
// The ports offered: COM1 to COM9.
constexpr int SerialPorts = 9;
// The highest terminal number CheckEntry accepts.
constexpr int HighestTerminal = 255;

// The column order of the query in Reload; the header titles and CurrentRow index by it.
enum Column { Jh, NetType, NetNo, Wz, Lx };

QStringList LinkKinds()
{
    return {SerialLink, TcpLink, WirelessLink};
}

QStringList PortTexts()
{
    QStringList ports;
    for (int port = 1; port <= SerialPorts; ++port)
        ports << QStringLiteral("COM%1").arg(port);
    return ports;
}

// Refills a drop-down list; `select` picks the item with that text (the first item when
// it has none), an empty `select` leaves no item selected.
void Refill(QComboBox* box, const QStringList& items, const std::optional<QString>& select = std::nullopt)
{
    box->clear();
    box->addItems(items);
    if (!select) {
        box->setCurrentIndex(-1);
        return;
    }
    // findText gives -1 for text not in the list, which becomes 0, the first item.
    box->setCurrentIndex(std::max(0, static_cast<int>(box->findText(*select))));
}

// Shows one value as a drop-down list's only item, selected.
void OnlyItem(QComboBox* box, const QString& text)
{
    Refill(box, {text}, text);
}

QString WirelessServerAddress()
{
    // Empty when the system parameters are not loaded.
    return GSysParam ? GSysParam->GPRSIP() : QString();
}

}  // namespace

tFRmjhsz::tFRmjhsz(QWidget* owner)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("FRmjhsz"));
    setWindowTitle(QStringLiteral("机器设置"));

    qryjh = new QSqlQueryModel(this);
    dbgrd1 = NewReadOnlyGrid(this, "dbgrd1", qryjh);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::StyledPanel);
    auto lineEdit = [this](const char* name) {
        auto* edit = new QLineEdit(Panel1);
        edit->setObjectName(QString::fromLatin1(name));
        return edit;
    };
    auto dropDown = [this](const char* name) {
        auto* box = new QComboBox(Panel1);
        box->setObjectName(QString::fromLatin1(name));
        box->setEditable(false);
        box->installEventFilter(this);  // its Enter handler runs when the focus comes in
        return box;
    };
    edtjh = lineEdit("edtjh");
    // At most three digits, so a number above 999 cannot be typed.
    edtjh->setMaxLength(3);
    edtjh->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edtjh));
    cbb1 = dropDown("cbb1");
    cbb3 = dropDown("cbb3");
    IPEdit1 = new TIPEdit(Panel1);
    IPEdit1->setObjectName(QStringLiteral("IPEdit1"));
    edtwz = lineEdit("edtwz");
    LimitToColumn(edtjh, QStringLiteral("jhsz"), QStringLiteral("jh"));
    LimitToColumn(edtwz, QStringLiteral("jhsz"), QStringLiteral("wz"));
    cbxfjlx = dropDown("cbxfjlx");
    lblcbb3 = new QLabel(QStringLiteral("串 口 号："), Panel1);
    lblIPEdit1 = new QLabel(QStringLiteral("IP 地 址："), Panel1);

    auto* fields = new QGridLayout(Panel1);
    fields->addWidget(new QLabel(QStringLiteral("机    号："), Panel1), 0, 0);
    fields->addWidget(edtjh, 0, 1);
    fields->addWidget(new QLabel(QStringLiteral("通信方式："), Panel1), 0, 2);
    fields->addWidget(cbb1, 0, 3);
    // The serial port and the address share one place; the link kind shows one of them.
    fields->addWidget(lblcbb3, 1, 0);
    fields->addWidget(cbb3, 1, 1);
    fields->addWidget(lblIPEdit1, 1, 0);
    fields->addWidget(IPEdit1, 1, 1);
    fields->addWidget(new QLabel(QStringLiteral("位    置："), Panel1), 1, 2);
    fields->addWidget(edtwz, 1, 3);
    fields->addWidget(new QLabel(QStringLiteral("设备类型："), Panel1), 2, 0);
    fields->addWidget(cbxfjlx, 2, 1);
    // The panel starts with the serial port showing.
    lblIPEdit1->hide();
    IPEdit1->hide();

    auto button = [this](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        return b;
    };
    sb_add = button("sb_add", QStringLiteral("增加"));
    sb_modi = button("sb_modi", QStringLiteral("修改"));
    sb_save = button("sb_save", QStringLiteral("保存"));
    sb_cancel = button("sb_cancel", QStringLiteral("取消"));
    sb_del = button("sb_del", QStringLiteral("删除"));
    SpeedButton4 = button("SpeedButton4", QStringLiteral("退出"));
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {sb_add, sb_modi, sb_save, sb_cancel, sb_del, SpeedButton4})
        buttons->addWidget(b);
    buttons->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(dbgrd1, 1);
    layout->addWidget(Panel1);

    // Add, save and delete read or write jhsz, so they run inside ShowingDbErrors; the other
    // buttons go through Guarded.
    connect(sb_add, &QPushButton::clicked, this, [this] { ShowingDbErrors([this] { sb_addClick(); }); });
    connect(sb_modi, &QPushButton::clicked, this, Guarded(this, &tFRmjhsz::sb_modiClick));
    connect(sb_save, &QPushButton::clicked, this, [this] { ShowingDbErrors([this] { sb_saveClick(); }); });
    connect(sb_cancel, &QPushButton::clicked, this, Guarded(this, &tFRmjhsz::sb_cancelClick));
    connect(sb_del, &QPushButton::clicked, this, [this] { ShowingDbErrors([this] { sb_delClick(); }); });
    connect(SpeedButton4, &QPushButton::clicked, this, Guarded(this, &QDialog::close));
    connect(dbgrd1, &QTableView::clicked, this, Guarded(this, &tFRmjhsz::dbgrd1CellClick));
    // activated fires only on a choice the user makes, not on setCurrentIndex from code, so
    // dbgrd1CellClick and sb_addClick call cbb1Select themselves.
    connect(cbb1, &QComboBox::activated, this, Guarded(this, &tFRmjhsz::cbb1Select));
    ReleaseOnClose(this, FRmjhsz, OnClose::Free);
}

void tFRmjhsz::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A show the window system causes, such as restoring the window, changes nothing; a show by
    // the program reloads the register, clears the panel and returns to browsing.
    if (event->spontaneous())
        return;
    ShowingDbErrors([this] { Reload(); });
    ClearPanel();
    SetInputState(0);
}

bool tFRmjhsz::eventFilter(QObject* watched, QEvent* event)
{
    // Entering a drop-down list from another control refills it; the focus coming back from
    // its own popup or from another window is no entering.
    if (event->type() == QEvent::FocusIn) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) {
            if (watched == cbb1)
                cbb1Enter();
            else if (watched == cbb3)
                cbb3Enter();
            else if (watched == cbxfjlx)
                cbxfjlxEnter();
        }
    }
    // Every event is passed on, so the drop-down list still gets its focus.
    return QDialog::eventFilter(watched, event);
}

void tFRmjhsz::SetInputState(int state)
{
    // Only 0 (browsing) and 1 (entry) are known; any other value changes nothing.
    if (state != 0 && state != 1)
        return;
    const bool entry = state == 1;
    dbgrd1->setEnabled(!entry);
    sb_add->setEnabled(!entry);
    sb_modi->setEnabled(!entry);
    sb_del->setEnabled(!entry);
    Panel1->setEnabled(entry);
    sb_save->setEnabled(entry);
    sb_cancel->setEnabled(entry);
    // In entry the inputs take the base colour, while browsing the button colour.
    const QColor colour = palette().color(entry ? QPalette::Base : QPalette::Button);
    for (QWidget* input : std::initializer_list<QWidget*>{edtjh, cbb3, cbb1, IPEdit1, edtwz, cbxfjlx}) {
        QPalette p = input->palette();
        p.setColor(QPalette::Base, colour);
        input->setPalette(p);
    }
}

void tFRmjhsz::ClearPanel()
{
    ClearInputs(Panel1);
    // NoAddress is the value CheckEntry reads as no address entered.
    IPEdit1->SetIPString(NoAddress);
}

void tFRmjhsz::Reload(const QString& currentJh)
{
    qryjh->setQuery(QString());  // let go of the previous result first
    QSqlQuery query = NewQuery(DM_main().acn);
    RunSQL(query, QStringLiteral("SELECT jh, NetType, NetNo, wz, lx FROM jhsz ORDER BY jh"), true);
    qryjh->setQuery(std::move(query));
    // All rows are fetched, so rowCount below covers the whole register for the search of the row
    // to select.
    while (qryjh->canFetchMore())
        qryjh->fetchMore();
    const char* titles[] = {"机号", "通信方式", "IP地址/串口号", "位置", "类型"};
    for (int c = Jh; c <= Lx; ++c)
        qryjh->setHeaderData(c, Qt::Horizontal, QString::fromUtf8(titles[c]));
    int current = 0;
    // Compares trimmed text; with no match, or the default empty number, the first row is
    // selected.
    for (int r = 0; r < qryjh->rowCount(); ++r)
        if (qryjh->index(r, Jh).data().toString().trimmed() == currentJh)
            current = r;
    if (qryjh->rowCount() > 0)
        dbgrd1->selectRow(current);
}

bool tFRmjhsz::CurrentRow(RegisterRow& row) const
{
    const int rows = qryjh->rowCount();
    if (rows == 0)
        return false;
    // Without a current index the first row is taken; false comes only from an empty register.
    const int r = dbgrd1->currentIndex().isValid() ? dbgrd1->currentIndex().row() : 0;
    const auto text = [&](int column) { return qryjh->index(r, column).data().toString().trimmed(); };
    row = {text(Jh), text(NetType), text(NetNo), text(Wz), text(Lx)};
    return true;
}

// Each drop-down list gets the row's value as its only item, so it shows without being refilled.
void tFRmjhsz::dbgrd1CellClick()
{
    ClearPanel();
    RegisterRow row;
    if (!CurrentRow(row))
        return;
    edtjh->setText(row.jh);
    OnlyItem(cbb1, row.netType);
    cbb1Select();
    // After cbb1Select, which reset the address, so the stored address replaces it.
    if (row.netType == SerialLink)
        OnlyItem(cbb3, row.netNo);
    else
        IPEdit1->SetIPString(row.netNo);
    edtwz->setText(row.wz);
    OnlyItem(cbxfjlx, row.lx);
}

void tFRmjhsz::cbb1Select()
{
    const QString kind = cbb1->currentText();
    const bool serial = kind == SerialLink;
    // Any other text, such as an empty one with nothing selected, changes nothing.
    if (!serial && kind != TcpLink && kind != WirelessLink)
        return;
    lblcbb3->setVisible(serial);
    cbb3->setVisible(serial);
    lblIPEdit1->setVisible(!serial);
    IPEdit1->setVisible(!serial);
    const bool wireless = kind == WirelessLink;
    // A wireless terminal is reached through the wireless server, whose address it keeps.
    IPEdit1->SetIPString(wireless ? WirelessServerAddress() : NoAddress);
    // The address can be typed only for TCP.
    IPEdit1->setEnabled(!wireless);
}

void tFRmjhsz::cbb1Enter()
{
    // Refilled with nothing selected, so a kind must be chosen again.
    Refill(cbb1, LinkKinds());
}

void tFRmjhsz::cbb3Enter()
{
    // An empty text is not in the list, so the first port, COM1, is selected.
    Refill(cbb3, PortTexts(), QString());
}

void tFRmjhsz::cbxfjlxEnter()
{
    Refill(cbxfjlx, FRMfuncpub().DeviceTypes);
}

// The current choices are read before ClearPanel wipes them, so a new row starts with the link
// kind, port and device type last shown; after a save, those of the row just saved. The proposed
// number is written with three digits, 7 as "007".
void tFRmjhsz::sb_addClick()
{
    const QString linkKind = cbb1->currentText().trimmed();
    const QString port = cbb3->currentText().trimmed();
    const QString deviceType = cbxfjlx->currentText().trimmed();
    ClearPanel();
    SetInputState(1);
    // The register sorted by number, so that the proposal follows the highest number.
    edtjh->setText(QStringLiteral("%1").arg(NextId(QStringLiteral("SELECT jh FROM jhsz ORDER BY jh")), 3, 10,
                                            QLatin1Char('0')));
    Refill(cbb3, PortTexts(), port);
    Refill(cbb1, LinkKinds(), linkKind);
    // Called after cbb1 is refilled, so the port or address place follows the restored kind.
    cbb1Select();
    Refill(cbxfjlx, FRMfuncpub().DeviceTypes, deviceType);
    RegisterEditMode = QStringLiteral("ADD");
    edtjh->setFocus();
}

void tFRmjhsz::sb_modiClick()
{
    RegisterRow row;
    if (!CurrentRow(row)) {
        ShowWarning(QStringLiteral("无设备信息可修改！"));
        return;
    }
    // The drop-down lists hold only the row's values until the focus enters them.
    dbgrd1CellClick();
    SetInputState(1);
    RegisterEditMode = QStringLiteral("MODI");
    edtjh->setFocus();
}

void tFRmjhsz::sb_cancelClick()
{
    ClearPanel();
    SetInputState(0);
}

void tFRmjhsz::sb_delClick()
{
    RegisterRow row;
    if (!CurrentRow(row)) {
        ShowWarning(QStringLiteral("无设备信息可删除！"));
        return;
    }
    if (!AskYesNo(QStringLiteral("是否删除 %1号设备信息？").arg(row.jh)))
        return;
    // Deletes by number, then reloads with the first row selected.
    ExecCommand(QStringLiteral("DELETE FROM jhsz WHERE jh = ?"), {row.jh});
    Reload();
}

bool tFRmjhsz::Refuse(const QString& text, QWidget* control)
{
    ShowWarning(text);
    control->setFocus();
    // Always false, so CheckEntry can return it directly.
    return false;
}

bool tFRmjhsz::CheckEntry()
{
    // Checks run in order and stop at the first failure, whose control gets the focus.
    if (edtjh->text().trimmed().isEmpty())
        return Refuse(QStringLiteral("机号不能为空！"), edtjh);
    const int number = edtjh->text().trimmed().toInt();
    // The edit shows the number with three digits before the range check: "7" becomes "007", and
    // "300" is shown as "300" and refused.
    edtjh->setText(QStringLiteral("%1").arg(number, 3, 10, QLatin1Char('0')));
    if (number > HighestTerminal)
        return Refuse(QStringLiteral("机号最大不能超过255！"), edtjh);
    if (cbb1->currentText().trimmed().isEmpty())
        return Refuse(QStringLiteral("通信方式不能为空！"), cbb1);
    if (cbb1->currentText().trimmed() == SerialLink) {
        if (cbb3->currentText().trimmed().isEmpty())
            return Refuse(QStringLiteral("串口号不能为空！"), cbb3);
    } else if (IPEdit1->GetIPString() == NoAddress) {
        return Refuse(QStringLiteral("请输入IP地址！"), IPEdit1);
    }
    if (cbxfjlx->currentText().trimmed().isEmpty())
        return Refuse(QStringLiteral("设备类型不能为空！"), cbxfjlx);
    return true;
}

tFRmjhsz::RegisterRow tFRmjhsz::Entry() const
{
    const QString linkKind = cbb1->currentText().trimmed();
    // NetNo holds the port text for a serial link and the address for any other.
    return {edtjh->text().trimmed(), linkKind,
            linkKind == SerialLink ? cbb3->currentText().trimmed() : IPEdit1->GetIPString(),
            edtwz->text().trimmed(), cbxfjlx->currentText().trimmed()};
}

bool tFRmjhsz::NumberTaken(const QString& jh) const
{
    return !IsQueryEmpty(QStringLiteral("SELECT jh FROM jhsz WHERE jh = ?"), {jh});
}

bool tFRmjhsz::OtherSubsidyTerminal(const QString& exceptJh) const
{
    return !IsQueryEmpty(QStringLiteral("SELECT jh FROM jhsz WHERE lx = ? AND jh <> ?"), {SubsidyTerminal, exceptJh});
}

void tFRmjhsz::sb_saveClick()
{
    if (!CheckEntry())
        return;
    const RegisterRow entry = Entry();
    const bool adding = RegisterEditMode == QLatin1String("ADD");
    RegisterRow current;
    const bool hasCurrent = CurrentRow(current);
    // The number is checked when adding, when no row is current, or when it changed: modifying row
    // 005 and keeping 005 skips the check, changing it to 006 checks 006.
    if ((adding || !hasCurrent || entry.jh != current.jh) && NumberTaken(entry.jh)) {
        Refuse(QStringLiteral("该机号已存在！"), edtjh);
        return;
    }
    // Only one subsidy terminal per system: any row but the one being saved counts.
    if (entry.lx == SubsidyTerminal && OtherSubsidyTerminal(adding || !hasCurrent ? entry.jh : current.jh)) {
        Refuse(QStringLiteral("已有补贴机进行登记，每套系统只允许配置一台补贴机！"), cbxfjlx);
        return;
    }
    const SqlValues values{entry.jh, entry.netType, entry.netNo, entry.wz, entry.lx};
    if (adding) {
        // The reload selects the new row; sb_addClick then starts the next entry with the same
        // choices.
        ExecCommand(QStringLiteral("INSERT INTO jhsz (jh, NetType, NetNo, wz, lx) VALUES (?, ?, ?, ?, ?)"), values);
        Reload(entry.jh);
        ShowInfo(QStringLiteral("新增设备信息成功！"));
        sb_addClick();  // the next row, with the choices of this one
        return;
    }
    // The update finds the row by its old number, so the number itself can change.
    ExecCommand(QStringLiteral("UPDATE jhsz SET jh = ?, NetType = ?, NetNo = ?, wz = ?, lx = ? WHERE jh = ?"),
                values + SqlValues{current.jh});
    Reload(entry.jh);
    ShowInfo(QStringLiteral("修改设备信息成功！"));
    // Back to browsing with the saved row selected.
    sb_cancelClick();
}
