/*
 * Shows the operation log in a read-only grid, plus a detail window for one entry and an about
 * box. The viewer opens today's entries when it is built and on refresh. OpenList runs any query
 * on a connection of its own, opened on first use and closed when the viewer is destroyed.
 * Double-clicking a row passes four of its columns to the detail window, and the find button opens
 * a search form with the viewer as its argument.
 */
#include "admin/log.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQueryModel>
#include <QStyle>
#include <QTableView>
#include <QToolBar>
#include <QUuid>
#include <QVBoxLayout>

#include "core/clock.h"
#include "core/database.h"
#include "core/query.h"
#include "ui/formhelpers.h"

FormSlot<tfrmlog> frmlog;
FormSlot<Tfrmloginformation> frmloginformation;
FormSlot<tfrmabout> frmabout;

tfrmlog::tfrmlog(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmlog"));
    setWindowTitle(QStringLiteral("操作日志"));
    setWindowState(Qt::WindowMaximized);
    auto* bar = new QToolBar(this);
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    btnfind = bar->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QStringLiteral("查 找"));
    btnfind->setObjectName(QStringLiteral("btnfind"));
    btnrefresh = bar->addAction(style()->standardIcon(QStyle::SP_BrowserReload), QStringLiteral(" 刷 新 "));
    btnrefresh->setObjectName(QStringLiteral("btnrefresh"));
    btnclose = bar->addAction(style()->standardIcon(QStyle::SP_DialogCloseButton), QStringLiteral("离 开"));
    btnclose->setObjectName(QStringLiteral("btnclose"));
    rzdbgrd1 = new QTableView(this);
    rzdbgrd1->setObjectName(QStringLiteral("rzdbgrd1"));
    rzdbgrd1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    rzdbgrd1->setSelectionBehavior(QAbstractItemView::SelectRows);
    rzdbgrd1->setSelectionMode(QAbstractItemView::SingleSelection);
    rzdbgrd1->horizontalHeader()->setStretchLastSection(true);
    rzdbgrd1->setWordWrap(false);  // a time on one line
    qrylog = new QSqlQueryModel(this);
    qrylog->setObjectName(QStringLiteral("qrylog"));
    rzdbgrd1->setModel(qrylog);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(bar);
    layout->addWidget(rzdbgrd1);
    WheelToArrows(rzdbgrd1);

    connect(btnfind, &QAction::triggered, this, Guarded([this] { OpenForm(FRMselectlog, this, Showing::Modal, this); }));
    connect(btnrefresh, &QAction::triggered, this, [this] { ShowingDbErrors([this] { Refresh(); }); });
    connect(btnclose, &QAction::triggered, this, Guarded(this, &QDialog::close));
    connect(rzdbgrd1, &QTableView::doubleClicked, this, Guarded([this] { openDetail(); }));
    ReleaseOnClose(this, frmlog, OnClose::Free);
    // The first list is read in the constructor, so a database error here is shown while the
    // window is still being built.
    ShowingDbErrors([this] { Refresh(); });
}

tfrmlog::~tfrmlog()
{
    // The model lets go of its query before the connection under it is closed.
    qrylog->clear();
    if (reader_.isValid()) CloseDatabase(reader_);
}

QSqlDatabase& tfrmlog::reader()
{
    // The connection is opened only on first use; the random suffix gives each viewer a connection
    // name of its own, so two viewers never use the same name.
    if (!reader_.isValid())
        reader_ = OpenDatabaseLike(DM_main().acn, QStringLiteral("log-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    return reader_;
}

void tfrmlog::OpenList(const LogQuery& query)
{
    QSqlQuery rows = NewQuery(reader());
    try {
        RunSQL(rows, query.sql, true, query.binds);
    } catch (const DbError&) {
        qrylog->clear();
        throw;
    }
    qrylog->setQuery(std::move(rows));
    const char* titles[] = {"操作人员", "内容", "类别", "操作时间", "电脑名称"};
    // The loop sets five titles, so the query is expected to return its columns in this order:
    // operator, content, category, time, computer.
    for (int column = 0; column < 5; ++column)
        qrylog->setHeaderData(column, Qt::Horizontal, QString::fromUtf8(titles[column]));
    // Each column as wide as its values (内容 too); the computer's name takes what is left.
    rzdbgrd1->resizeColumnsToContents();
}

// Today's date is read from the clock on each call, so a viewer left open past midnight shows the
// new day on refresh.
void tfrmlog::Refresh() { OpenList(TodaysLogQuery(now().date())); }

void tfrmlog::openDetail()
{
    const QModelIndex current = rzdbgrd1->currentIndex();
    // Nothing opens when the grid is empty, when there is no current row, or while a detail window
    // is already open.
    if (qrylog->rowCount() == 0 || !current.isValid() || frmloginformation) return;
    auto text = [this, &current](int column) {
        const QVariant value = qrylog->index(current.row(), column).data();
        // Date-time values are formatted with DateTimeText; any other value is shown as trimmed
        // text.
        return value.typeId() == QMetaType::QDateTime ? DateTimeText(value.toDateTime()) : value.toString().trimmed();
    };
    // Columns 3, 4, 0 and 1 (time, computer name, operator, content) fill the constructor's time,
    // source, operator and text in that order.
    OpenForm(frmloginformation, this, Showing::Modal, text(3), text(4), text(0), text(1));
}

Tfrmloginformation::Tfrmloginformation(QWidget* owner, const QString& time, const QString& source,
                                       const QString& operatorName, const QString& text)
    : QDialog(owner), mmo1(new QPlainTextEdit(this))
{
    setObjectName(QStringLiteral("frmloginformation"));
    setWindowTitle(QStringLiteral("日志明细"));
    mmo1->setObjectName(QStringLiteral("mmo1"));
    mmo1->setReadOnly(true);
    mmo1->setPlainText(QStringLiteral("  ") + text);
    auto* layout = new QVBoxLayout(this);
    auto line = [this, layout](const QString& caption, const QString& value, const char* name) {
        auto* label = new QLabel(caption + value, this);
        label->setObjectName(QString::fromLatin1(name));
        layout->addWidget(label);
    };
    line(QStringLiteral("日期："), time, "lbldate");
    line(QStringLiteral("来源："), source, "lblsource");
    line(QStringLiteral("操作员："), operatorName, "lbloperator");
    layout->addWidget(mmo1);
    ReleaseOnClose(this, frmloginformation, OnClose::EmptySlot);
}

tfrmabout::tfrmabout(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmabout"));
    setWindowTitle(QStringLiteral("关于我们"));
    auto* picture = new QLabel(this);
    picture->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(64, 64));
    auto* title = new QLabel(QStringLiteral("Halvary"), this);
    title->setObjectName(QStringLiteral("lbltitle"));
    QFont big = title->font();
    // The title gets twice the default point size, in bold; for example, 9 points becomes 18.
    big.setPointSize(big.pointSize() * 2);
    big.setBold(true);
    title->setFont(big);
    auto* memo = new QPlainTextEdit(this);
    memo->setObjectName(QStringLiteral("mmo1"));
    memo->setReadOnly(true);
    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("btnok"));
    ok->setDefault(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(picture);
    layout->addWidget(title);
    layout->addWidget(new QLabel(QStringLiteral("Build V14.07"), this));
    layout->addWidget(memo);
    layout->addWidget(ok);
    connect(ok, &QPushButton::clicked, this, Guarded(this, &QDialog::accept));
    ReleaseOnClose(this, frmabout, OnClose::Free);
}
