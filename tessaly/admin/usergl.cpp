/*
 * Manages the operators stored in table qx: a read-only grid fed by a query model, the name,
 * password and category edits, and the check boxes of the fifteen rights. Every selection of a row
 * returns the form to view mode through loadRow. "新 增" and "修 改" switch it to edit mode through
 * SetEditMode. A save writes qx and reloads the grid by the saved name. editing_ keeps grid
 * movement from discarding an entry, and modified_ holds the row a modify will update, taken when
 * "修 改" was pressed. Parent rights drive their dependents through toggled signals, and
 * applyDependents restores only their enabled state.
 */
#include "admin/usergl.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQueryModel>
#include <QTableView>
#include <QVBoxLayout>

#include "ui/formhelpers.h"
#include "core/passwordhash.h"
#include "core/query.h"
#include "core/rights.h"

FormSlot<tFRMusergl> FRMusergl;

namespace {

const QString kCaption = QStringLiteral("提示");
const QString kOrdinaryOperator = QStringLiteral("一般用户");
const QString kAddSave = QStringLiteral("新增/保存");
const QString kModifySave = QStringLiteral("修改/保存");

// The check boxes of the rights in the order of their positions 1 to 15.
struct RightBox {
    const char* name;
    const char* caption;
    bool visible;
};
// The array index is the right's position minus one, and each box is appended to rights_ in this
// order, hidden ones too, so HasRight and RightsString positions line up with rights_. Reordering
// entries changes which stored right each box shows.
const RightBox kRightBoxes[kRightCount] = {
    {"chk1", "系统管理", true},        {"chk2", "高级选项", true},      {"chk3", "操作日志", true},
    {"chk11", "设备基本设置", true},   {"chk4", "基本资料定义", true},  {"chk5", "帐户管理", true},
    {"chk7", "已销卡回收", true},      {"chk8", "读卡信息", true},      {"chk9", "人事资料导入", true},
    {"chk10", "增减款操作", true},     {"chk6", "消费流水操作", true},  {"chk12", "报表中心", true},
    {"chk13", "其他选项", false},      {"chk14", "读写器密码初始化", false}, {"chk15", "读写器密码还原", false},
};

// Query columns of the grid; the password column is never read into the form.
enum Column { UserNo, UserName, Memo, Rights };

// Spaces typed into the name and password edits are discarded.
class NoSpaces final : public QObject {
public:
    using QObject::QObject;

protected:
    // Returning true consumes only a Space key press; every other event reaches the edit
    // unchanged.
    bool eventFilter(QObject*, QEvent* event) override
    {
        return event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space;
    }
};

}  // namespace

tFRMusergl::tFRMusergl(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FRMusergl"));
    setWindowTitle(QStringLiteral("用户管理"));
    setWindowState(Qt::WindowMaximized);

    auto makeButton = [this](const char* name, const QString& caption) { return NewButton(this, name, caption); };
    btnadd = makeButton("btnadd", QStringLiteral(" 新 增 "));
    btnmodi = makeButton("btnmodi", QStringLiteral("修 改"));
    btnsave = makeButton("btnsave", QStringLiteral("保 存"));
    btncancel = makeButton("btncancel", QStringLiteral("取 消"));
    btndel = makeButton("btndel", QStringLiteral("删 除"));
    btnclose = makeButton("btnclose", QStringLiteral("离 开"));
    auto* toolbar = new QHBoxLayout;
    for (QPushButton* b : {btnadd, btnmodi, btnsave, btncancel, btndel, btnclose}) toolbar->addWidget(b);
    toolbar->addStretch();

    qry1 = new QSqlQueryModel(this);
    dg1 = new QTableView(this);
    dg1->setObjectName(QStringLiteral("dg1"));
    dg1->setModel(qry1);
    dg1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dg1->setSelectionBehavior(QAbstractItemView::SelectRows);
    dg1->setSelectionMode(QAbstractItemView::SingleSelection);
    dg1->verticalHeader()->hide();
    WheelToArrows(dg1);

    // The navigator: first, previous, next, last.
    auto* navigator = new QHBoxLayout;
    const std::pair<const char*, const char*> moves[] = {
        {"btnfirst", "|<"}, {"btnprior", "<"}, {"btnnext", ">"}, {"btnlast", ">|"}};
    for (const auto& [name, caption] : moves) {
        QPushButton* move = makeButton(name, QString::fromLatin1(caption));
        navigator->addWidget(move);
        connect(move, &QPushButton::clicked, this, Guarded([this, name = QByteArray(name)] {
            const int rows = qry1->rowCount();
            if (rows == 0) return;
            // With no current row the move starts from row 0. For example, with 5 rows and the
            // current row 4, "btnnext" gives qMin(4, 5) = 4, so the row stays.
            int row = dg1->currentIndex().isValid() ? dg1->currentIndex().row() : 0;
            if (name == "btnfirst") row = 0;
            else if (name == "btnprior") row = qMax(0, row - 1);
            else if (name == "btnnext") row = qMin(rows - 1, row + 1);
            else row = rows - 1;
            dg1->selectRow(row);
            // selectRow does not leave an entry while editing_ is set, so this call is what drops
            // an add or modify in progress.
            loadRow();  // also when the row stays: back to view mode
        }));
    }
    navigator->addStretch();

    auto edit = [this](const char* name, int maxLength) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setMaxLength(maxLength);
        return e;
    };
    edtusername = edit("edtusername", 8);
    edtpassword = edit("edtpassword", 8);
    edtpassword->setEchoMode(QLineEdit::Password);
    edtmemo = edit("edtmemo", 8);
    edtmemo->setReadOnly(true);
    LimitToColumn(edtusername, QStringLiteral("qx"), QStringLiteral("username"));
    auto* noSpaces = new NoSpaces(this);
    edtusername->installEventFilter(noSpaces);
    edtpassword->installEventFilter(noSpaces);

    grp1 = new QGroupBox(QStringLiteral("权限列表"), this);
    grp1->setObjectName(QStringLiteral("grp1"));
    auto* grid = new QGridLayout(grp1);
    for (const RightBox& box : kRightBoxes) {
        auto* check = new QCheckBox(QString::fromUtf8(box.caption), grp1);
        check->setObjectName(QString::fromLatin1(box.name));
        check->setVisible(box.visible);
        // rights_.size() counts the boxes placed so far, and the twelve visible boxes come before
        // the hidden ones. They fill rows 0 to 3, three per row; the twelfth (size 11) lands at
        // row 3, column 2, which leaves row 4 free for chk16.
        if (box.visible) grid->addWidget(check, int(rights_.size()) / 3, int(rights_.size()) % 3);
        rights_.append(check);
    }
    // chk16 is a child of grp1, so every findChildren over grp1 also reaches it, together with the
    // three hidden boxes.
    chk16 = new QCheckBox(QStringLiteral("全  选"), grp1);
    chk16->setObjectName(QStringLiteral("chk16"));
    grid->addWidget(chk16, 4, 0);

    auto* fields = new QGridLayout;
    fields->addWidget(new QLabel(QStringLiteral("用户名："), this), 0, 0);
    fields->addWidget(edtusername, 0, 1);
    fields->addWidget(new QLabel(QStringLiteral("密  码："), this), 1, 0);
    fields->addWidget(edtpassword, 1, 1);
    fields->addWidget(new QLabel(QStringLiteral("用户类别："), this), 2, 0);
    fields->addWidget(edtmemo, 2, 1);
    auto* side = new QVBoxLayout;
    side->addLayout(fields);
    side->addWidget(grp1);
    side->addStretch();
    auto* body = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(dg1, 1);
    left->addLayout(navigator);
    body->addLayout(left, 3);
    body->addLayout(side, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(toolbar);
    layout->addLayout(body, 1);

    // Dependent rights follow their parent.
    auto box = [this](int position) { return rights_[position - 1]; };
    // Positions here are 1-based: right 1 governs 2 to 5, right 6 governs 7 to 9, and right 13
    // governs 14 and 15. applyDependents repeats this map and must be kept in step with it.
    setDependents(box(1), {box(2), box(3), box(4), box(5)});
    setDependents(box(6), {box(7), box(8), box(9)});
    setDependents(box(13), {box(14), box(15)});
    // clicked fires only on user clicks, not on the setChecked calls below. Checking the parents
    // also fires their toggled handlers, which check the dependents again.
    connect(chk16, &QCheckBox::clicked, this, Guarded([this](bool checked) {
        for (QCheckBox* check : grp1->findChildren<QCheckBox*>()) check->setChecked(checked);
    }));

    // A click always reloads the row, even in edit mode, so clicking the grid abandons an unsaved
    // entry.
    connect(dg1, &QTableView::clicked, this, Guarded(this, &tFRMusergl::loadRow));
    // While an operator is being added or modified, only a click leaves the entry; the
    // wheel or the arrow keys moving the grid do not.
    connect(dg1->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] {
        if (!editing_) loadRow();
    });
    connect(btnadd, &QPushButton::clicked, this, Guarded(this, &tFRMusergl::btnaddClick));
    connect(btnmodi, &QPushButton::clicked, this, Guarded(this, &tFRMusergl::btnmodiClick));
    connect(btnsave, &QPushButton::clicked, this, [this] { ShowingDbErrors([this] { btnsaveClick(); }); });
    connect(btncancel, &QPushButton::clicked, this, Guarded(this, &tFRMusergl::btncancelClick));
    connect(btndel, &QPushButton::clicked, this, [this] { ShowingDbErrors([this] { btndelClick(); }); });
    connect(btnclose, &QPushButton::clicked, this, Guarded(this, &QDialog::close));
    ReleaseOnClose(this, FRMusergl, OnClose::EmptySlot);
}

void tFRMusergl::setDependents(QCheckBox* parent, const QList<QCheckBox*>& dependents)
{
    // toggled fires only when the state actually changes. Each change copies the parent's checked
    // state onto every dependent and enables the dependents only while the parent is checked.
    connect(parent, &QCheckBox::toggled, this, [parent, dependents] {
        for (QCheckBox* dependent : dependents) {
            dependent->setChecked(parent->isChecked());
            dependent->setEnabled(parent->isChecked());
        }
    });
}

void tFRMusergl::applyDependents()
{
    // Only the enabled state is set here, so dependents keep checked states that were loaded from
    // the database.
    const int parents[] = {1, 6, 13};
    const QList<int> children[] = {{2, 3, 4, 5}, {7, 8, 9}, {14, 15}};
    for (int i = 0; i < 3; ++i)
        for (int child : children[i]) rights_[child - 1]->setEnabled(rights_[parents[i] - 1]->isChecked());
}

void tFRMusergl::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    clearDetails();
    // The grid is read again from qx on every show, after the details are emptied.
    ShowingDbErrors([this] { reload(); });
}

void tFRMusergl::reload(const QString& currentName)
{
    // The row is taken before setQuery replaces the model's rows, which invalidates the current
    // index.
    const int previousRow = dg1->currentIndex().isValid() ? dg1->currentIndex().row() : 0;
    QSqlQuery query = NewDMQuery();
    RunSQL(query, QStringLiteral("select userno, username, memo, qx from qx order by userno"), true);
    qry1->setQuery(std::move(query));
    while (qry1->canFetchMore()) qry1->fetchMore();
    qry1->setHeaderData(UserName, Qt::Horizontal, QStringLiteral("用户名"));
    qry1->setHeaderData(Memo, Qt::Horizontal, QStringLiteral("用户类别"));
    dg1->setColumnHidden(UserNo, true);
    dg1->setColumnHidden(Rights, true);
    dg1->setColumnWidth(UserName, 161);
    dg1->setColumnWidth(Memo, 286);
    const int rows = qry1->rowCount();
    if (rows == 0) {
        loadRow();  // nothing to show: the details are emptied
        return;
    }
    // The named operator; otherwise the row that took the place of the previous one.
    int current = qMin(previousRow, rows - 1);
    for (int r = 0; r < rows; ++r)
        if (!currentName.isEmpty() && qry1->index(r, UserName).data().toString().trimmed() == currentName) current = r;
    // selectRow may already call loadRow through currentRowChanged, but not when the row is
    // unchanged or editing_ is set. The explicit call always ends in view mode.
    dg1->selectRow(current);
    loadRow();
}

bool tFRMusergl::currentRow(Row& row) const
{
    const QModelIndex index = dg1->currentIndex();
    if (!index.isValid()) return false;
    const int r = index.row();
    // Values are trimmed so that they compare equal to the trimmed edit text in btnsaveClick and
    // reload.
    row.userno = qry1->index(r, UserNo).data().toInt();
    row.username = qry1->index(r, UserName).data().toString().trimmed();
    row.memo = qry1->index(r, Memo).data().toString().trimmed();
    row.rights = qry1->index(r, Rights).data().toString().trimmed();
    return true;
}

void tFRMusergl::clearDetails()
{
    ClearInputs(this);
    edtpassword->setPlaceholderText(QString());
    modifying_ = false;
    SetEditMode(0);
    btnsave->setText(QStringLiteral("保 存"));
}

void tFRMusergl::loadRow()
{
    clearDetails();
    Row row;
    if (!currentRow(row)) return;
    edtusername->setText(row.username);
    edtmemo->setText(row.memo);
    // Parents first: their dependents follow them, then take their own stored state.
    for (int position : {1, 6, 13}) rights_[position - 1]->setChecked(HasRight(row.rights, position));
    for (int position = 1; position <= kRightCount; ++position)
        rights_[position - 1]->setChecked(HasRight(row.rights, position));
}

void tFRMusergl::SetEditMode(int mode)
{
    // Any mode other than 1 is treated as view mode.
    const bool editing = mode == 1;
    editing_ = editing;
    btnadd->setEnabled(!editing);
    btnmodi->setEnabled(!editing);
    btndel->setEnabled(!editing);
    btnsave->setEnabled(editing);
    btncancel->setEnabled(editing);
    for (QLineEdit* e : {edtusername, edtpassword}) {
        e->setReadOnly(!editing);
        QPalette palette = e->palette();
        palette.setColor(QPalette::Base, palette.color(editing ? QPalette::Light : QPalette::Button));
        e->setPalette(palette);
    }
    grp1->setEnabled(editing);
    for (QCheckBox* check : grp1->findChildren<QCheckBox*>()) {
        // Unchecking in view mode means loadRow and btnmodiClick must set the rights after
        // SetEditMode, never before.
        if (!editing) check->setChecked(false);
        check->setEnabled(editing);
    }
    // Entering edit mode enabled every box, so dependents of unchecked parents are disabled again.
    if (editing) applyDependents();
}

void tFRMusergl::btnaddClick()
{
    clearDetails();  // a new operator starts from empty fields
    SetEditMode(1);
    btnsave->setText(kAddSave);
    edtmemo->setText(kOrdinaryOperator);
    edtusername->setFocus();
}

void tFRMusergl::btnmodiClick()
{
    Row row;
    if (!currentRow(row)) return;
    if (IsAdministrator(row.username)) {
        ShowWarning(QStringLiteral("管理员不允许修改！"), QStringLiteral("警告"));
        return;
    }
    // loadRow refreshes the fields from the current row and leaves view mode. The rights are then
    // set again after SetEditMode(1), because SetEditMode enables every box before applyDependents
    // corrects them.
    loadRow();
    modifying_ = true;
    // The save updates this snapshot's userno, even if the grid's current row changes afterwards.
    modified_ = row;
    SetEditMode(1);
    for (int position = 1; position <= kRightCount; ++position)
        rights_[position - 1]->setChecked(HasRight(row.rights, position));
    applyDependents();
    btnsave->setText(kModifySave);
    // The stored password is never shown: an empty edit keeps it.
    edtpassword->clear();
    edtpassword->setPlaceholderText(QStringLiteral("不修改"));
    edtmemo->setText(kOrdinaryOperator);
    edtpassword->setFocus();
}

void tFRMusergl::btnsaveClick()
{
    const QString name = edtusername->text().trimmed();
    if (name.isEmpty()) {
        ShowWarning(QStringLiteral("用户名不能为空！"), kCaption);
        edtusername->setFocus();
        return;
    }
    const QString password = edtpassword->text();
    // Only an add requires a password; a modify with an empty edit keeps the stored hash.
    if (password.trimmed().isEmpty() && !modifying_) {
        ShowWarning(QStringLiteral("用户密码不能为空！"), kCaption);
        edtpassword->setFocus();
        return;
    }
    QList<bool> granted;
    for (QCheckBox* check : rights_) granted << check->isChecked();
    const QString rights = RightsString(granted);

    // The grid's current row may have moved since "修 改" (wheel, arrow keys).
    const Row& row = modified_;
    // Every add checks for a duplicate name. A modify checks only when the name changed, so an
    // operator's own row never counts as a duplicate. For example, modifying "abc" and keeping
    // "abc" skips the query.
    const bool renamed = !modifying_ || name != row.username;
    if (renamed && !IsQueryEmpty(QStringLiteral("select userno from qx where username=?"), {name})) {
        ShowWarning(QStringLiteral("该用户已存在！"), kCaption);
        edtusername->setFocus();
        return;
    }
    if (modifying_) {
        if (password.trimmed().isEmpty())
            ExecCommand(QStringLiteral("update qx set username=?, qx=? where userno=?"), {name, rights, row.userno});
        else
            ExecCommand(QStringLiteral("update qx set username=?, password=?, qx=? where userno=?"),
                        {name, HashPassword(password), rights, row.userno});
        // Reloading by name makes the saved operator current. The loadRow inside reload returns
        // the form to view mode.
        reload(name);
        ShowInfo(QStringLiteral("修改用户成功！"), kCaption);
        return;
    }
    // A new operator's category is always kOrdinaryOperator, whatever the memo edit holds.
    ExecCommand(QStringLiteral("insert into qx (username, password, qx, memo) values (?, ?, ?, ?)"),
                {name, HashPassword(password), rights, kOrdinaryOperator});
    reload(name);
    ShowInfo(QStringLiteral("新增用户成功！"), kCaption);
}

void tFRMusergl::btncancelClick()
{
    loadRow();  // back to view mode, showing the current row
}

void tFRMusergl::btndelClick()
{
    Row row;
    if (!currentRow(row)) return;
    if (IsAdministrator(row.username)) {
        ShowWarning(QStringLiteral("管理员不能被删除"), kCaption);
        return;
    }
    if (!AskYesNo(QStringLiteral("警告！是否真的删除此用户?"), kCaption)) return;
    ExecCommand(QStringLiteral("delete from qx where userno=?"), {row.userno});
    // Without a name, reload keeps the deleted row's index, clamped to the last remaining row.
    reload();
}
