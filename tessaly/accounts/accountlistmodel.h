#pragma once
// The rows of the account list: the accounts of one query on ryxx, every row read when the
// list opens (a company's staff, not a year's records), each cell kept as the grid shows it
// and as it sorts. Single rows are read again, added or dropped by their account (`ryid`)
// when a form changes one, so the list shows the database without reading it all again.
#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <vector>

#include "core/reportsql.h"
#include "ui/listmodel.h"

class QSqlQuery;

class AccountListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Numbers and amounts sort as numbers, texts as texts.
    static constexpr int SortRole = Qt::UserRole + 1;

    explicit AccountListModel(QObject* parent = nullptr);

    // The grid's columns, the card state first.
    static const QList<ListColumn>& Columns();
    // "SELECT <ryid and the grid's fields> FROM ryxx": the start of every list statement.
    static QString SelectText();

    // Reads every row of the statement, a SELECT on ryxx that gives ryid and the grid's
    // fields. A database error passes to the caller as DbError and leaves the model empty.
    void Open(const BoundSql& statement);
    const BoundSql& Statement() const { return statement_; }

    qint64 IdAt(int row) const { return rows_[size_t(row)].ryid; }
    int StateAt(int row) const { return rows_[size_t(row)].state; }
    // The row of the account, or -1.
    int RowOf(qint64 ryid) const;

    // Reads the account's row again (a row whose account is gone is dropped).
    void ReloadAccount(qint64 ryid);
    // Reads the account and appends it; an account already shown is read again.
    void AppendAccount(qint64 ryid);
    void RemoveAccount(qint64 ryid);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) override;

private:
    // One account: its values as read. Cells are formatted when the grid shows them, and a
    // column's sort keys are made when it is first sorted: a company's list opens in about
    // the time its rows take to read.
    struct Row {
        qint64 ryid = 0;
        int state = 0;
        std::vector<QVariant> values;
    };
    struct Fields;
    static Row ReadRow(const QSqlQuery& query, const Fields& fields);
    // The account's row as the list selects it; false when no account has the id.
    static bool ReadAccount(qint64 ryid, Row& row);
    // The rows changed: the sort keys are made again when asked for.
    void ForgetSortKeys() const;

    BoundSql statement_;
    std::vector<Row> rows_;
    QList<QHash<int, QVariant>> headers_;
    mutable std::vector<std::vector<QVariant>> sortKeys_;  // by column, then row; empty: not made
};
