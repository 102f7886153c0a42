#pragma once
// The model of the record lists: the rows of a SELECT read as the view scrolls, never all
// at once. The statement runs through a RowCursor (a server-side cursor on PostgreSQL,
// fetched a page at a time) on a connection of the model's own to the program's database,
// so that a year's list opens as fast as a day's and holds only the rows fetched so far,
// while the program's own connection stays free for other queries. The model shows the
// columns it is given, each a field of the statement with a title and a format; every
// field of the statement stays readable through Value (reports print fields the grid does
// not show).
#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

#include "core/reportsql.h"

class RowCursor;

enum class ListFormat {
    Text,         // trimmed
    DateTime,     // "yyyy-MM-dd HH:mm:ss"
    Money,        // plain decimal text, no trailing zeros
    Integer,
    ReportTime,   // "yyyy/MM/dd HH:mm"
    MinuteTime,   // "yyyy-MM-dd HH:mm"
    ReportMoney,  // "##.##", as reports print amounts
};

// A field's value as a list or its report shows it; NULL gives an empty text.
QString FormatListValue(const QVariant& value, ListFormat format);
// The value a sort proxy sorts a field by: numbers and amounts as numbers, texts as shown.
QVariant ListSortValue(const QVariant& value, ListFormat format);

struct ListColumn {
    QString title;
    QString field;  // found without regard to case
    int width = 80;
    Qt::Alignment align = Qt::AlignLeft;
    ListFormat format = ListFormat::Text;
};

class ListQueryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The role a sort proxy sorts by: numbers and amounts as numbers, texts as texts.
    static constexpr int SortRole = Qt::UserRole + 1;
    // Rows read at a time.
    static constexpr int BatchSize = 256;

    ListQueryModel(const QList<ListColumn>& columns, QObject* parent = nullptr);
    ~ListQueryModel() override;

    // Runs the statement and reads its first rows. A database error passes to the caller
    // as DbError and leaves the model empty.
    void Open(const BoundSql& statement);
    // Empties the model and ends its statement.
    void Close();
    bool IsOpen() const { return cursor_ != nullptr; }
    // Reads the rows not yet read.
    void FetchAll();

    // The value of a field of the statement in a row read so far (invalid for an unknown
    // field), and the text the grid shows for a column.
    QVariant Value(int row, const QString& field) const;
    QString Text(int row, int column) const;
    const QList<ListColumn>& Columns() const { return columns_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) override;
    bool canFetchMore(const QModelIndex& parent = {}) const override;
    void fetchMore(const QModelIndex& parent = {}) override;

private:
    QVariant Field(int row, int field) const;
    void Read(int rows);
    void EndStatement();
    QSqlDatabase& Connection();

    QList<ListColumn> columns_;
    QList<QHash<int, QVariant>> headers_;  // roles set on the column titles (sort marks)
    QList<int> keptFields_;     // the fields of the statement each row keeps, in its order
    QList<int> fieldOfColumn_;  // per column, its field's place in a row (-1: none)
    QSqlDatabase connection_;
    std::unique_ptr<RowCursor> cursor_;
    QSqlRecord record_;
    std::vector<std::vector<QVariant>> rows_;
    bool atEnd_ = true;
};
