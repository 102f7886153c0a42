#pragma once
// A query over a macro text: SQL holding named parameters (a colon and the parameter's
// name, ":dFrom"), shown as a table model that fetches its rows as the view scrolls.
//
// Every parameter is bound: at each open the text becomes a statement with "?" in place of
// every placeholder and the parameters' values in their order. The one exception is the
// parameter "sOrderBy", the list of ORDER BY keys that the grid's title-click sort builds:
// its placeholder is replaced by the list itself, which is accepted only as keys of the form
// "Q.field" or "Q.field DESC" (plain field names, separated by commas); anything else makes
// the open fail. The text therefore calls the sorted table Q.
//
// The rows are read through a connection of the query's own (opened like the connection it
// is given, DM_main().acn by default) with a RowCursor, a batch at a time when the view asks
// for more: opening a year of records reads only the rows on screen. Rows once fetched stay
// until the next open. A database error throws DbError.
#include "core/query.h"
#include "core/rowcursor.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

// The pieces of a macro text: literal SQL and placeholders, in order. Quoted texts ('...',
// "..."), comments and PostgreSQL casts ("::") hold no placeholder.
struct MacroPiece {
  bool placeholder = false;
  QString text;  // the SQL, or the parameter's name
};
QList<MacroPiece> SplitMacroText(const QString& macroText);

class TMacroQuery : public QAbstractTableModel {
  Q_OBJECT
 public:
  // The parameter holding the ORDER BY list.
  static constexpr const char* kOrderByParam = "sOrderBy";
  // The header role giving a column's field name.
  static constexpr int FieldNameRole = Qt::UserRole + 1;
  // Rows read per fetch.
  static constexpr int kFetchBatch = 256;

  explicit TMacroQuery(QObject* parent = nullptr);
  // Reads through a connection opened like `connection` instead of DM_main().acn.
  explicit TMacroQuery(const QSqlDatabase& connection, QObject* parent = nullptr);
  ~TMacroQuery() override;

  // The macro text. Setting a different text closes the query and rebuilds the parameters
  // (one per placeholder, in order of first appearance; a parameter of the old text keeps
  // its value when the new text names it too; a new one starts as an empty text). Setting
  // the same text changes nothing.
  const QString& SQL() const { return sql_; }
  void SetSQL(const QString& macroText);

  // Parameters are found by name without regard to case.
  QStringList ParamNames() const;
  bool HasParam(const QString& name) const;
  QVariant ParamValue(const QString& name) const;
  // Throws DbError for a name the text does not hold.
  void SetParamValue(const QString& name, const QVariant& value);
  // Copies the values of the parameters the text holds; other names are ignored.
  void SetParams(const QVariantMap& values);

  // How RefreshKeepPos finds the current row again: a field name, "RecNo" for the row's
  // position, or empty for no repositioning.
  const QString& KeyField() const { return keyField_; }
  void SetKeyField(const QString& keyField) { keyField_ = keyField; }

  // Runs the statement and fetches the first batch (closing first when open).
  void Open();
  void Close();
  bool IsOpen() const { return open_; }
  // Open and without a single row.
  bool IsEmpty() const;

  // Reopens the query and returns the row to make current: the row whose key field holds
  // the value that row `currentRow` held (rows are fetched until it is found), or row
  // `currentRow` itself for "RecNo"; 0 when the row is not found again or there is no key
  // field; -1 when the query is empty.
  int RefreshKeepPos(int currentRow);

  // The statement as it is sent, and its values: for an aggregate over the same rows
  // ("SELECT SUM(xfje) FROM (" + ExpandedSQL() + ") T").
  QString ExpandedSQL() const;
  SqlValues BoundValues() const;
  // The number of rows the statement gives (one COUNT query; nothing is fetched).
  int RecordCount() const;
  // Runs the statement once more on a connection of its own, read ahead on a thread of its
  // own (RowReadAhead), and hands every row to `row`, in order, without keeping it; `row`
  // returns false to stop.
  void ForEachRecord(const std::function<bool(const QSqlRecord&)>& row) const;

  // The fields of the open query.
  int FieldCount() const { return fields_.count(); }
  QString FieldName(int column) const;
  int FieldIndex(const QString& name) const;  // -1 when absent; any case
  // A fetched row's value.
  QVariant Value(int row, int column) const;
  QVariant Value(int row, const QString& field) const;

  // How a field's values are shown (and exported); by default as Qt converts them to text.
  using Format = std::function<QString(const QVariant&)>;
  void SetFieldFormat(const QString& field, Format format);
  QString FormatValue(int column, const QVariant& value) const;

  // All rows fetched.
  void FetchAll();

  // QAbstractTableModel. The horizontal header shows the field name unless a caption was set
  // with setHeaderData (captions are kept by field name across opens).
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                     int role = Qt::EditRole) override;
  // The title of a field's column (may be set before the query is opened).
  void SetCaption(const QString& field, const QString& caption);
  bool canFetchMore(const QModelIndex& parent = {}) const override;
  void fetchMore(const QModelIndex& parent = {}) override;

 private:
  struct Expanded {
    QString sql;
    SqlValues values;
  };
  Expanded Expand() const;
  QSqlDatabase BaseConnection() const;
  QSqlDatabase ReaderConnection();
  void DropCursor();
  void Reset();  // closed, without rows; the model reset is the caller's
  int FetchRows(int count);
  int ParamIndex(const QString& name) const;

  QString baseName_;
  QString readerName_;
  std::unique_ptr<RowCursor> cursor_;
  QString sql_;
  QList<MacroPiece> pieces_;  // sql_ split at its placeholders
  QStringList paramNames_;
  QList<QVariant> paramValues_;
  QString keyField_;
  bool open_ = false;
  bool atEnd_ = true;
  QSqlRecord fields_;
  QList<QList<QVariant>> rows_;
  QHash<QString, QString> captions_;  // by field name, lower case
  QHash<QString, Format> formats_;    // by field name, lower case
  struct ColumnFormat {
    const Format* format;  // into formats_, or nullptr
    bool numeric;          // a NUMERIC or floating-point field: shown as an amount
  };
  QList<ColumnFormat> columnFormats_;  // by column of the open query
  void PrepareColumnFormats();
};


// True when `orderBy` is a list of sort keys "Q.field" / "Q.field DESC" separated by commas.
bool IsSortKeyList(const QString& orderBy);

// The sort list after a title click on the column of `field`: a plain click sorts by that
// column alone, toggling between ascending and descending when it is already the only key;
// a Ctrl-click toggles the direction of the column's key where it stands, or adds it as a
// further key. A Ctrl-click while nothing is sorted acts as a plain click.
QString NextSortList(const QString& current, const QString& field, bool ctrl);
