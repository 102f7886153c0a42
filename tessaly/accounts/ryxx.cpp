/*
 * Lists accounts in a grid beside a department tree. Clicking a tree item reloads the grid with
 * that level's accounts. The grid reads the AccountListModel through a sorting proxy, and the
 * current row's state decides which toolbar buttons are enabled. Operations open other forms,
 * passing this form so that they can report changed, added or removed accounts, and only those
 * rows are reloaded. Submission builds a card record from the row, holds the card number through a
 * CardOperation, writes the card, and then marks the row normal only if it is still not submitted;
 * each failure is settled through the card-failure helpers.
 */
#include "accounts/addryxx.h"

#include "accounts/cardjournal.h"
#include "accounts/cardoperation.h"
#include "accounts/cardwritefailure.h"
#include "accounts/ryxxmx.h"
#include "accounts/searchryxx.h"
#include "accounts/hk.h"
#include "accounts/zx.h"
#include "accounts/ryxx.h"

#include <QAction>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QSqlQuery>
#include <QStatusBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <cstring>

#include "accounts/accountlistmodel.h"
#include "accounts/cardissue.h"
#include "accounts/cardname.h"
#include "accounts/moresub.h"
#include "controls/excelexport.h"
#include "core/cardstates.h"
#include "core/clock.h"
#include "core/funcpub.h"
#include "core/query.h"
#include "core/records.h"
#include "core/tokens.h"
#include "core/transaction.h"
#include "corvash/corvash.h"
#include "ui/cardreader.h"
#include "ui/formfill.h"
#include "ui/formhelpers.h"
#include "ui/mainframe.h"

FormSlot<tfrmryxx> frmryxx;

namespace {

const QString kPrompt = QStringLiteral("提示");
const QString kNotSubmittable = QStringLiteral("该卡不是未提交卡片，操作不允许");
const QString kIssueFailed = QStringLiteral("提交用户失败");
const QString kIssueKind = QStringLiteral("提交用户");

// Draws a rounded box with a darker border and a bold white mark centred in it. The font is 5
// pixels shorter than the icon, so a 16-pixel icon gets an 11-pixel mark.
QPixmap DrawIcon(int width, int height, const QColor& fill, const QString& mark)
{
    QPixmap icon(width, height);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(fill.darker(150));
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(0.5, 0.5, width - 1, height - 1), 3, 3);
    QFont font = painter.font();
    font.setPixelSize(height - 5);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(icon.rect(), Qt::AlignCenter, mark);
    return icon;
}

// The state column: the cell is painted over, so the code never shows, and the state's icon
// is drawn centred as wide as the not-submitted icon, 2 pixels below the cell's top.
class StateIconDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // A state with no icon, such as a normal card, gets a null pixmap and the cell shows only its
    // background.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        painter->save();
        painter->setPen(Qt::white);
        painter->setBrush(option.palette.brush(selected ? QPalette::Highlight : QPalette::Base));
        painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
        const QPixmap icon = CardStateIcon(index.data().toInt());
        if (!icon.isNull()) painter->drawPixmap(option.rect.left() + (option.rect.width() - 14) / 2, option.rect.top() + 2, icon);
        painter->restore();
    }
};

// The level of the tree item: 0 the company, 1 a department, 2 a group, 3 a section.
int TreeLevel(const QTreeWidgetItem* item)
{
    // Counts ancestors: a top-level item is 0, and an item under three ancestors is 3.
    int level = 0;
    for (const QTreeWidgetItem* up = item->parent(); up; up = up->parent()) ++level;
    return level;
}

// The card record of an account row, or the reason it cannot become one.
struct RowRecord {
    CardAccountRecord record{};
    QString amount;  // the cash purse as the operator reads it: yuan, or counts
    // Empty when the record is complete; otherwise it holds the first reason met, and the record
    // is only partly filled.
    QString refused;
};

// Fills the whole field with '0' characters and then copies at most `size` bytes, with no NUL
// added. For example, "12" in a 6-byte field becomes "120000", and longer text is cut off.
void CopyText(char* field, size_t size, const QByteArray& text)
{
    std::memset(field, '0', size);
    std::memcpy(field, text.constData(), std::min(size, size_t(text.size())));
}

// A balance outside the balance range, or a kept amount or daily limit beyond the card's 32
// bits, is refused before the card is written (a cast would write another amount).
const QString kBeyondCard = QStringLiteral("金额超出卡片范围");

// Accepts only 0 through 2147483647; negative values are refused too.
bool FitsCard(qint64 value) { return value >= 0 && value <= std::numeric_limits<std::int32_t>::max(); }

// The checks run in this order (card number, name, amounts, validity), and the first failure
// returns at once.
RowRecord CardRecordOfRow(const QSqlQuery& row)
{
    RowRecord out;
    CardAccountRecord& r = out.record;
    const std::optional<int> cardNo = ParseCardNo(TextValue(row, QStringLiteral("rfkh")));
    if (!cardNo) {
        out.refused = QStringLiteral("卡号无效");
        return out;
    }
    r.cardNo = *cardNo;
    const std::optional<CardNameBytes> name = CardName(TextValue(row, QStringLiteral("ryxm")), ' ');
    if (!name) {
        out.refused = QStringLiteral("姓名含有卡片无法保存的字符");
        return out;
    }
    std::memcpy(r.name, name->data(), sizeof r.name);
    // The whole-yuan part of an amount stored in yuan, read as a count on a count card; for
    // example, a blje of 5 yuan gives 5.
    const auto whole = [&row](const char* field) {
        return MoneyValue(row, QString::fromLatin1(field)).units() / Money::kUnitsPerYuan;
    };
    if (IsCountCard(TextValue(row, QStringLiteral("CardType")))) {
        // The level is always 'K' here, whatever UserGB holds.
        r.level = 'K';
        const qint64 count = row.value(QStringLiteral("SurCnt")).toLongLong();
        const qint64 reserve = whole("blje");
        const qint64 limit = whole("LimitMoney");
        // The count is checked against the balance range as though it were yuan. For example, a
        // SurCnt of 20 passes while 20 yuan is in range, and it is then written as 20 in cash.
        if (!IsBalanceInRange(Money::FromYuan(count)) || !FitsCard(reserve) || !FitsCard(limit)) {
            out.refused = kBeyondCard;
            return out;
        }
        r.cash = int(count);
        r.reserve = int(reserve);
        r.dailyLimit = int(limit);
        out.amount = QString::number(r.cash);
    } else {
        // A money card needs its level letter, as the replacement does.
        const QByteArray level = TextValue(row, QStringLiteral("UserGB")).toLatin1();
        if (level.isEmpty()) {
            out.refused = QStringLiteral("卡级别不能为空");
            return out;
        }
        // Only the first Latin-1 byte of UserGB becomes the level.
        r.level = static_cast<unsigned char>(level.front());
        const Money cash = MoneyValue(row, QStringLiteral("rfye"));
        const std::optional<std::int64_t> cashFen = cash.ToFen();
        const std::optional<std::int64_t> reserve = MoneyValue(row, QStringLiteral("blje")).ToFen();
        const std::optional<std::int64_t> limit = MoneyValue(row, QStringLiteral("LimitMoney")).ToFen();
        // An amount with a fraction of a fen has no fen value; for example, 12.50 becomes 1250
        // fen, but 12.505 is refused.
        if (!cashFen || !reserve || !limit) {
            out.refused = QStringLiteral("金额不是整分");
            return out;
        }
        if (!IsBalanceInRange(cash) || !FitsCard(*reserve) || !FitsCard(*limit)) {
            out.refused = kBeyondCard;
            return out;
        }
        r.cash = int(*cashFen);
        r.reserve = int(*reserve);
        r.dailyLimit = int(*limit);
        out.amount = cash.ToText();
    }
    // A new card starts with no subsidy, a lastSubsidy of twelve '0' characters and a counter of
    // 0.
    r.subsidy = 0;
    CopyText(r.lastSubsidy, sizeof r.lastSubsidy, "000000000000");
    const QDateTime validity = DateTimeFromSql(row.value(QStringLiteral("LimitTime")));
    if (!validity.isValid()) {
        out.refused = QStringLiteral("有效期限无效");
        return out;
    }
    // Two digits each for year, month, day, hour, minute and second; showCard in the
    // card-information form reads back the first six.
    CopyText(r.validity, sizeof r.validity, validity.toString(QStringLiteral("yyMMddHHmmss")).toLatin1());
    // A stored password shorter than six characters is filled up with zero digits.
    CopyText(r.password, sizeof r.password, TextValue(row, QStringLiteral("password")).left(6).toLatin1());
    // sd1count through sd4count fill periodLimits[0] through [3].
    for (int period = 0; period < 4; ++period)
        r.periodLimits[period] = row.value(QStringLiteral("sd%1count").arg(period + 1)).toInt();
    r.counter = 0;
    return out;
}

}  // namespace

QPixmap CardStateIcon(int state)
{
    // Drawn once: the grid asks for them with every cell it paints.
    static const QHash<int, QPixmap> icons = {
        {int(CardState::NotSubmitted), DrawIcon(14, 16, QColor(0x80, 0x80, 0x80), QStringLiteral("?"))},
        {int(CardState::UnlockPending), DrawIcon(14, 16, QColor(0xe0, 0xa0, 0x00), QStringLiteral("解"))},
        {int(CardState::Cancelled), DrawIcon(19, 18, QColor(0x40, 0x40, 0x40), QStringLiteral("×"))},
        {int(CardState::Lost), DrawIcon(15, 18, QColor(0xc0, 0x20, 0x20), QStringLiteral("挂"))},
        {int(CardState::LossPending), DrawIcon(15, 18, QColor(0xf0, 0x70, 0x20), QStringLiteral("挂"))},
    };
    // States without an entry return a null pixmap.
    return icons.value(state);
}

// The list model feeds the sorting proxy, which feeds the grid. Row positions seen in the grid
// must be mapped through sorted_ before the model is asked about them.
tfrmryxx::tfrmryxx(QWidget* owner) : QDialog(owner), qryryxx(new AccountListModel(this)), sorted_(new QSortFilterProxyModel(this))
{
    setObjectName(QStringLiteral("frmryxx"));
    setWindowTitle(QStringLiteral("帐户信息"));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    resize(1121, 587);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* toolBar = new QToolBar(this);
    toolBar->setObjectName(QStringLiteral("tlb1"));
    layout->addWidget(toolBar);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    tv = new QTreeWidget(splitter);
    tv->setObjectName(QStringLiteral("tv"));
    tv->setHeaderHidden(true);
    tv->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tv->setMouseTracking(true);  // hot tracking
    tv->setFocusPolicy(Qt::StrongFocus);
    rzdbgrd1 = new QTableView(splitter);
    rzdbgrd1->setObjectName(QStringLiteral("rzdbgrd1"));
    splitter->setSizes({169, 952});
    splitter->setStretchFactor(1, 1);
    layout->addWidget(splitter, 1);

    auto* statusBar = new QStatusBar(this);
    statusBar->setObjectName(QStringLiteral("sb"));
    statusBar->setSizeGripEnabled(false);
    sbPanel0 = new QLabel(statusBar);
    sbPanel0->setObjectName(QStringLiteral("sbPanel0"));
    sbPanel0->setFixedWidth(80);
    statusBar->addWidget(sbPanel0);
    layout->addWidget(statusBar);

    sorted_->setSourceModel(qryryxx);
    sorted_->setSortRole(AccountListModel::SortRole);
    rzdbgrd1->setModel(sorted_);
    rzdbgrd1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    rzdbgrd1->setSelectionBehavior(QAbstractItemView::SelectRows);
    rzdbgrd1->setSelectionMode(QAbstractItemView::SingleSelection);
    rzdbgrd1->setShowGrid(true);
    rzdbgrd1->verticalHeader()->setDefaultSectionSize(22);
    // Only column 0 gets the icon delegate; openList and SelectAccount therefore put the current
    // cell in column 1.
    rzdbgrd1->setItemDelegateForColumn(0, new StateIconDelegate(rzdbgrd1));
    const QList<ListColumn>& columns = AccountListModel::Columns();
    for (int c = 0; c < columns.size(); ++c) rzdbgrd1->setColumnWidth(c, columns[c].width);
    SortOnTitleClick(rzdbgrd1);
    WheelToArrows(rzdbgrd1);

    buildToolBar();
    // This order is the toolbar's order; a separator goes before every button except the first.
    const QList<QToolButton*> buttons = {btnadd, btnmodi, btngs,   btnjg,  btnhk,  btnzx,       btn7,
                                         btnsearch, btntj, btnhmd, btnkcz, btnBTBexcel, btnclose};
    for (QToolButton* button : buttons) {
        if (button != btnadd) toolBar->addSeparator();
        toolBar->addWidget(button);
    }
    // The loss and unlock push belong to the terminals; without them the buttons stay off.
    btngs->setEnabled(bool(mainWindowHooks().openCardPush));
    btnjg->setEnabled(bool(mainWindowHooks().openCardPush));

    // A new current row or reloaded data re-evaluates the buttons, and inserted or removed rows
    // recount the status panel.
    connect(rzdbgrd1->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { dsDataChange(); });
    connect(qryryxx, &QAbstractItemModel::dataChanged, this, [this] { dsDataChange(); });
    connect(qryryxx, &QAbstractItemModel::rowsRemoved, this, [this] { qryryxxAfterOpen(); });
    connect(qryryxx, &QAbstractItemModel::rowsInserted, this, [this] { qryryxxAfterOpen(); });
    connect(tv, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { ShowingDbErrors([this, item] { tvClick(item); }); });
    connect(rzdbgrd1, &QTableView::doubleClicked, this, Guarded([this] { rzdbgrd1DblClick(); }));
    ReleaseOnClose(this, frmryxx, OnClose::Free);

    // FormCreate.
    ShowingDbErrors([this] {
        RefreshAccounts();
        LoadDeptTree(tv, FRMfuncpub().CompanyName);
        tv->expandAll();
    });
}

tfrmryxx::~tfrmryxx() = default;

QToolButton* tfrmryxx::addButton(const char* name, const QString& caption, int icon)
{
    auto* button = new QToolButton(this);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(caption);
    // The int is cast back to a QStyle::StandardPixmap.
    button->setIcon(style()->standardIcon(QStyle::StandardPixmap(icon)));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setMinimumSize(49, 51);
    return button;
}

void tfrmryxx::buildToolBar()
{
    // Each handler runs with the default handling of database errors: the database's text.
    const auto wire = [this](QToolButton* button, void (tfrmryxx::*handler)()) {
        // Member handlers go through ShowingDbErrors; btnclose alone is connected to
        // QDialog::close through Guarded.
        connect(button, &QToolButton::clicked, this, [this, handler] { ShowingDbErrors([this, handler] { (this->*handler)(); }); });
    };
    wire(btnadd = addButton("btnadd", QStringLiteral(" 新 增 "), QStyle::SP_FileIcon), &tfrmryxx::ToolButton1Click);
    wire(btnmodi = addButton("btnmodi", QStringLiteral("修 改"), QStyle::SP_FileDialogDetailedView), &tfrmryxx::btnmodiClick);
    wire(btngs = addButton("btngs", QStringLiteral("挂 失"), QStyle::SP_MessageBoxWarning), &tfrmryxx::btngsClick);
    wire(btnjg = addButton("btnjg", QStringLiteral("解 挂"), QStyle::SP_DialogApplyButton), &tfrmryxx::btnjgClick);
    wire(btnhk = addButton("btnhk", QStringLiteral("换 卡"), QStyle::SP_BrowserReload), &tfrmryxx::btnhkClick);
    wire(btnzx = addButton("btnzx", QStringLiteral("注 销"), QStyle::SP_TrashIcon), &tfrmryxx::btnzxClick);
    wire(btn7 = addButton("btn7", QStringLiteral("刷新"), QStyle::SP_BrowserReload), &tfrmryxx::btn7Click);
    wire(btnsearch = addButton("btnsearch", QStringLiteral("查 找"), QStyle::SP_FileDialogContentsView), &tfrmryxx::btnsearchClick);
    btntj = addButton("btntj", QStringLiteral("提 交"), QStyle::SP_DialogSaveButton);
    pm1 = new QMenu(btntj);
    pm1->setObjectName(QStringLiteral("pm1"));
    mniN1 = pm1->addAction(QStringLiteral("单卡提交"));
    mniN1->setObjectName(QStringLiteral("mniN1"));
    mniN2 = pm1->addAction(QStringLiteral("批量提交"));
    mniN2->setObjectName(QStringLiteral("mniN2"));
    btntj->setMenu(pm1);
    // With MenuButtonPopup, a click on the button's body runs BTNtjClick, which is what mniN1
    // runs. The arrow opens the menu for single or batch submission.
    btntj->setPopupMode(QToolButton::MenuButtonPopup);
    wire(btntj, &tfrmryxx::BTNtjClick);
    connect(mniN1, &QAction::triggered, this, [this] { ShowingDbErrors([this] { BTNtjClick(); }); });
    connect(mniN2, &QAction::triggered, this, [this] { ShowingDbErrors([this] { mniN2Click(); }); });
    wire(btnhmd = addButton("btnhmd", QStringLiteral("黑名单"), QStyle::SP_MessageBoxCritical), &tfrmryxx::btnhmdClick);
    wire(btnkcz = addButton("btnkcz", QStringLiteral("卡操作"), QStyle::SP_DriveHDIcon), &tfrmryxx::btnkczClick);
    wire(btnBTBexcel = addButton("btnBTBexcel", QStringLiteral("EXCEL"), QStyle::SP_DialogSaveButton), &tfrmryxx::btnBTBexcelClick);
    btnclose = addButton("btnclose", QStringLiteral("离 开"), QStyle::SP_DialogCloseButton);
    connect(btnclose, &QToolButton::clicked, this, Guarded(this, &QDialog::close));
}

// ---- the rows ----------------------------------------------------------------------------

void tfrmryxx::RefreshAccounts()
{
    // No filter is used: every account, ordered by ryid.
    openList({AccountListModel::SelectText() + QStringLiteral(" ORDER BY ryid"), {}});
}

void tfrmryxx::openList(const BoundSql& statement)
{
    qryryxx->Open(statement);
    // The first row in sorted order becomes current, at column 1, past the icon column.
    if (sorted_->rowCount() > 0) rzdbgrd1->setCurrentIndex(sorted_->index(0, 1));
    qryryxxAfterOpen();
    // Called directly so that the buttons also match the new current row after this reload.
    dsDataChange();
}

void tfrmryxx::qryryxxAfterOpen()
{
    // Counts the model's rows; with no filter on the proxy, these are the rows shown.
    sbPanel0->setText(QStringLiteral("共有%1人").arg(qryryxx->rowCount()));
}

int tfrmryxx::currentRow() const
{
    const QModelIndex current = rzdbgrd1->currentIndex();
    // Maps the view's index to the model row, or gives -1 when nothing is current.
    return current.isValid() ? sorted_->mapToSource(current).row() : -1;
}

int tfrmryxx::RowCount() const { return qryryxx->rowCount(); }

QList<qint64> tfrmryxx::ShownAccounts() const
{
    // Ids in the order the grid shows them, after sorting.
    QList<qint64> accounts;
    for (int row = 0; row < sorted_->rowCount(); ++row)
        accounts.append(qryryxx->IdAt(sorted_->mapToSource(sorted_->index(row, 0)).row()));
    return accounts;
}

int tfrmryxx::CurrentState() const
{
    const int row = currentRow();
    // -1 when there is no current row; dsDataChange then leaves the buttons as they are.
    return row < 0 ? -1 : qryryxx->StateAt(row);
}

bool tfrmryxx::SelectAccount(qint64 ryid)
{
    const int row = qryryxx->RowOf(ryid);
    // False when the account is not among the loaded rows, for example after a tree filter left it
    // out.
    if (row < 0) return false;
    rzdbgrd1->setCurrentIndex(sorted_->mapFromSource(qryryxx->index(row, 1)));
    return true;
}

bool tfrmryxx::HasCurrentAccount() const { return currentRow() >= 0; }

qint64 tfrmryxx::CurrentAccountId() const
{
    const int row = currentRow();
    // 0 when no row is current.
    return row < 0 ? 0 : qryryxx->IdAt(row);
}

void tfrmryxx::AccountChanged(qint64 ryid) { qryryxx->ReloadAccount(ryid); }

void tfrmryxx::AccountAdded(qint64 ryid)
{
    // The new row is appended and made current.
    qryryxx->AppendAccount(ryid);
    SelectAccount(ryid);
}

void tfrmryxx::AccountRemoved(qint64 ryid) { qryryxx->RemoveAccount(ryid); }

void tfrmryxx::ShowAccounts(const BoundSql& query)
{
    openList(query);
    // The tree points at its root (the whole company) without reading the accounts again: the
    // list keeps what the search found.
    if (QTreeWidgetItem* root = tv->topLevelItem(0)) tv->setCurrentItem(root);
}

// ---- tree and toolbar ----------------------------------------------------------------------

void tfrmryxx::tvClick(QTreeWidgetItem* item)
{
    if (!item) return;
    const QString name = item->text(0);
    BoundSql statement{AccountListModel::SelectText(), {}};
    // For a department D, this shows accounts whose bmmc is D, a zhu row under D, or a ban row
    // under one of those zhu rows. A level-2 item covers itself and its ban rows, and level 3 or
    // deeper matches only its own name. The name is bound once per placeholder.
    switch (TreeLevel(item)) {
    case 0:
        break;
    case 1:
        statement.Append(QStringLiteral(" WHERE bmmc = ? OR bmmc IN (SELECT zhumc FROM zhu WHERE bmmc = ?)"
                                        " OR bmmc IN (SELECT banmc FROM ban WHERE zhumc IN (SELECT zhumc FROM zhu WHERE bmmc = ?))"),
                         {name, name, name});
        break;
    case 2:
        statement.Append(QStringLiteral(" WHERE bmmc = ? OR bmmc IN (SELECT banmc FROM ban WHERE zhumc = ?)"), {name, name});
        break;
    default:
        statement.Append(QStringLiteral(" WHERE bmmc = ?"), {name});
        break;
    }
    statement.Append(QStringLiteral(" ORDER BY ryid"));
    openList(statement);
}

void tfrmryxx::dsDataChange()
{
    const int state = CurrentState();
    // No current row leaves the buttons unchanged.
    if (state < 0) return;
    // 修改, 挂失, 解挂, 换卡, 注销, 提交 by state; 新增 always.
    struct Buttons {
        int state;
        bool modify, loss, unlock, replace, cancel, submit;
    };
    // For example, state 32 enables modify, loss, replace and cancel, with unlock and submit off;
    // state 64 turns all six off.
    static constexpr Buttons table[] = {
        {0, true, false, false, false, true, true},      {32, true, true, false, true, true, false},
        {33, false, false, true, false, false, false},   {64, false, false, false, false, false, false},
        {96, false, false, true, true, true, false},     {97, false, true, false, false, false, false},
    };
    const auto* found = std::find_if(std::begin(table), std::end(table), [state](const Buttons& b) { return b.state == state; });
    // A state missing from the table leaves every button as it was.
    if (found == std::end(table)) return;
    const bool pushes = bool(mainWindowHooks().openCardPush);
    btnadd->setEnabled(true);
    btnmodi->setEnabled(found->modify);
    // Loss and unlock also need the push hook, just as the constructor set them.
    btngs->setEnabled(found->loss && pushes);
    btnjg->setEnabled(found->unlock && pushes);
    btnhk->setEnabled(found->replace);
    btnzx->setEnabled(found->cancel);
    btntj->setEnabled(found->submit);
    if (state == int(CardState::Lost) || state == int(CardState::LossPending)) {
        btnsearch->setEnabled(true);
        btnclose->setEnabled(true);
    }
}

void tfrmryxx::ToolButton1Click()
{
    // The shared EditMode is set before the entry form opens, alongside the mode passed to it.
    FRMfuncpub().EditMode = QStringLiteral("add");
    openAccountEntry(QStringLiteral("add"));
}

void tfrmryxx::btnmodiClick()
{
    if (RowCount() == 0) return ShowWarning(QStringLiteral("无可供修改帐户"));
    FRMfuncpub().EditMode = QStringLiteral("modi");
    openAccountEntry(QStringLiteral("modi"));
}

void tfrmryxx::btngsClick()
{
    if (RowCount() == 0) return ShowWarning(QStringLiteral("无可供挂失帐户"));
    if (!mainWindowHooks().openCardPush) return;
    const qint64 ryid = CurrentAccountId();
    mainWindowHooks().openCardPush(this, QStringLiteral("选择要挂失的机号"), ryid);
    // The row is read again after the push call returns, since it may have changed the account's
    // state.
    AccountChanged(ryid);
}

void tfrmryxx::btnjgClick()
{
    if (RowCount() == 0) return ShowWarning(QStringLiteral("无可供解挂帐户"));
    if (!mainWindowHooks().openCardPush) return;
    const qint64 ryid = CurrentAccountId();
    mainWindowHooks().openCardPush(this, QStringLiteral("选择要解挂的机号"), ryid);
    AccountChanged(ryid);
}

void tfrmryxx::btnhkClick()
{
    if (RowCount() == 0) return ShowWarning(QStringLiteral("无可供换卡帐户"));
    openReplacement();
}

void tfrmryxx::btnzxClick()
{
    if (RowCount() == 0) return ShowWarning(QStringLiteral("无可注销帐户"));
    // A not-submitted account has no card, so it is deleted here; any other state goes to the
    // cancellation form.
    if (CurrentState() == int(CardState::NotSubmitted)) return deleteNotSubmitted();
    openCancellation();
}

void tfrmryxx::btn7Click() { RefreshAccounts(); }

void tfrmryxx::btnsearchClick() { openAccountSearch(); }

void tfrmryxx::btnhmdClick()
{
    if (frmmain) ClickItem(frmmain->item(QStringLiteral("t7")));
}

void tfrmryxx::btnkczClick()
{
    if (frmmain) ClickItem(frmmain->item(QStringLiteral("IC1")));
}

void tfrmryxx::btnBTBexcelClick()
{
    if (RowCount() == 0) return ShowWarning(QStringLiteral("无人员可供导出"));
    ExportGridToChosenFile(rzdbgrd1);
}

void tfrmryxx::rzdbgrd1DblClick()
{
    if (RowCount() > 0) openAccountDetail();
}

// The account and its rows go in one transaction, and only while it is still not submitted
// (another workstation may have issued its card meanwhile).
void tfrmryxx::deleteNotSubmitted()
{
    // The lssj rows go first, and the ryxx row is deleted only while rfzt is 0. If no row matches,
    // the lambda returns before Commit, so nothing is committed; the row is then reloaded to show
    // its present state.
    if (!AskYesNo(QStringLiteral("警告！是否真的要删除该帐户? "))) return;
    const qint64 ryid = CurrentAccountId();
    const bool deleted = [ryid] {
        Transaction transaction;
        ExecCommand(QStringLiteral("DELETE FROM lssj WHERE ryid = ?"), {ryid});
        if (ExecCommand(QStringLiteral("DELETE FROM ryxx WHERE ryid = ? AND rfzt = 0"), {ryid}) != 1) return false;
        transaction.Commit();
        return true;
    }();
    if (!deleted) {
        AccountChanged(ryid);
        return ShowWarning(kNotSubmittable);
    }
    AccountRemoved(ryid);
}

// ---- submission ------------------------------------------------------------------------------

void tfrmryxx::BTNtjClick()
{
    if (RowCount() == 0) return ShowWarning(QStringLiteral("无可供提交帐户"));
    // This checks the state as loaded; IssueFromRow checks it again in the database.
    if (CurrentState() != int(CardState::NotSubmitted)) return ShowWarning(kNotSubmittable);
    switch (IssueFromRow()) {
    case IssueOutcome::Issued:
        return ShowInfo(QStringLiteral("提交用户成功"), kPrompt);
    case IssueOutcome::NotBlank:
        return ShowWarning(QStringLiteral("该卡已有信息，操作不允许"));
    // The other outcomes were reported by IssueFromRow or the settle helpers.
    default:
        return;  // told already
    }
}

void tfrmryxx::mniN2Click()
{
    if (RowCount() == 0) return ShowWarning(QStringLiteral("无可供提交帐户"));
    OpenBatchIssue(this, this);
}

tfrmryxx::IssueOutcome tfrmryxx::IssueFromRow()
{
    const qint64 ryid = CurrentAccountId();
    // A negative number is a reader fault, a positive one a card that already holds data, and 0 a
    // blank card ready to issue.
    const int onReader = ReadCardNo();
    if (onReader < 0) return IssueOutcome::ReaderFault;
    if (onReader > 0) return IssueOutcome::NotBlank;
    // The row as the database holds it now.
    QSqlQuery row = NewDMQuery();
    RunSQL(row, QStringLiteral("SELECT * FROM ryxx WHERE ryid = ?"), true, {ryid});
    // A missing row, or one no longer not submitted, is reloaded and refused before any card work.
    if (!row.next() || row.value(QStringLiteral("rfzt")).toInt() != int(CardState::NotSubmitted)) {
        AccountChanged(ryid);
        ShowWarning(kNotSubmittable);
        return IssueOutcome::Refused;
    }
    const RowRecord card = CardRecordOfRow(row);
    row.finish();  // an open reader keeps SQLite's write lock from waiting
    if (!card.refused.isEmpty()) {
        ShowWarning(QStringLiteral("帐户数据无法写入卡片（%1），操作不允许").arg(card.refused));
        return IssueOutcome::Refused;
    }
    const int cardNo = card.record.cardNo;
    const QString cardText = CardNoText(cardNo);
    const TFRMfuncpub& shared = FRMfuncpub();
    // The row's number is held while its card may exist: a second workstation issuing the
    // same row meanwhile is refused before its card, and one that issued it before the hold
    // leaves the row submitted.
    const auto stillNotSubmitted = [ryid] {
        const QString state = QueryScalar(QStringLiteral("SELECT rfzt FROM ryxx WHERE ryid = ?"), {ryid});
        return state == QString::number(int(CardState::NotSubmitted)) ? QString() : kNotSubmittable;
    };
    // If Begun is false, the number could not be held or stillNotSubmitted gave a refusal, and
    // nothing has been written to the card.
    CardOperation operation(CardWriteFailureLine({cardText, kIssueKind, card.amount, 0, {}}), kIssueKind, cardText, ryid,
                            CardOperation::OwnNumber(cardText, stillNotSubmitted));
    if (!operation.Begun()) {
        AccountChanged(ryid);
        return IssueOutcome::Refused;
    }
    // OpenCard returns 1 on success; otherwise the failure is settled through the operation and no
    // row is touched.
    if (OpenCard(shared.ReaderPort, shared.ReaderBaud, &card.record) != 1) {
        SettleFailedIssue(kIssueFailed, cardNo, kIssueKind, card.amount, 0, operation);
        return IssueOutcome::WriteFailed;
    }
    // Only a row still not submitted takes the card: two workstations never both issue it.
    std::optional<bool> taken;
    try {
        Transaction transaction;
        taken = ExecCommand(QStringLiteral("UPDATE ryxx SET rfzt = ? WHERE ryid = ? AND rfzt = ?"),
                            {int(CardState::Normal), ryid, int(CardState::NotSubmitted)}) == 1;
        if (*taken) {
            // The operation is marked stored and the log written inside the same transaction,
            // before Commit.
            operation.MarkStored();
            WriteLog(cardText + QStringLiteral("(提交用户成功)"), QString::fromUtf8(kLogAccount));
            transaction.Commit();
        }
    } catch (const DbError& error) {
        qWarning("issue of %s not stored: %s", qUtf8Printable(cardText), qUtf8Printable(error.Message()));
        // The card is written, but the row's state is unknown here, so the case is settled as not
        // recorded.
        taken.reset();
    }
    // The card is settled first: the row is read again only afterwards.
    IssueOutcome outcome = IssueOutcome::Issued;
    // Only an engaged false matches here; the empty case is taken by the next branch.
    if (taken == false) {
        // Issued or deleted elsewhere: nothing of this issue is to be entered again.
        const bool cleared = SettleIssueStoredElsewhere(kIssueFailed, cardNo, kIssueKind, card.amount, 0, operation);
        if (cleared) ShowWarning(kNotSubmittable);
        // If the helper could not clear this issue, it stays not recorded rather than refused.
        outcome = cleared ? IssueOutcome::Refused : IssueOutcome::NotRecorded;
    } else if (!taken) {
        SettleIssueNotRecorded(cardNo, kIssueKind, card.amount, operation);
        outcome = IssueOutcome::NotRecorded;
    }
    // The row is reloaded on every path once the card is settled.
    AccountChanged(ryid);
    return outcome;
}

// ---- the forms of the other account operations ---------------------------------------------

void tfrmryxx::openAccountEntry(const QString& mode)
{
    OpenAccountEntry(this, mode, *this);
}

void tfrmryxx::openReplacement()
{
    OpenCardReplacement(this, *this);
}

void tfrmryxx::openCancellation()
{
    OpenCardCancellation(this, *this);
}

void tfrmryxx::openAccountSearch()
{
    OpenAccountSearch(this, *this);
}

void tfrmryxx::openAccountDetail()
{
    OpenAccountDetail(this, *this);
}

void OpenAccountList(QWidget* owner)
{
    // The form is built once and kept in frmryxx; later calls reopen the same form, maximized on
    // first creation.
    if (!frmryxx) {
        frmryxx = new tfrmryxx(owner);
        frmryxx->setWindowState(Qt::WindowMaximized);
    }
    OpenForm(frmryxx, owner, Showing::Modal);
}
