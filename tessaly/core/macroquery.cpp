/*
 * Splits a macro text into literal and placeholder pieces once per SetSQL and keeps one value per
 * distinct parameter. At each Open, the pieces expand into SQL with "?" bound values, or with the
 * checked sort list pasted in, and a RowCursor runs that SQL on a reader connection of the query's
 * own. Views grow rows_ a batch at a time through canFetchMore and fetchMore. Reset clears the
 * cursor, rows and fields, and Open and Close wrap it in the model reset. RecordCount and
 * ForEachRecord expand the text again and run it on the base connection, so the fetched rows stay
 * as they are.
 */
#include "core/macroquery.h"

#include "core/clock.h"
#include "core/money.h"
#include "core/reconnection.h"

#include <QAtomicInteger>
#include <QRegularExpression>
#include <QSqlField>

namespace {

// Only an ASCII letter or an underscore starts a name, so a colon followed by a digit or a
// non-ASCII letter stays literal text.
bool IsNameStart(QChar c) { return c == u'_' || (c.unicode() < 128 && c.isLetter()); }
bool IsNameChar(QChar c) { return IsNameStart(c) || (c.unicode() < 128 && c.isDigit()); }

QString NewReaderName() {
  // The counter is static and atomic, so every query gets its own connection name: macroquery-1,
  // macroquery-2, and so on.
  static QAtomicInteger<quint64> counter;
  return QStringLiteral("macroquery-%1").arg(counter.fetchAndAddRelaxed(1) + 1);
}

struct SortKey {
  QString field;
  bool descending = false;
};

const QRegularExpression& SortKeyPattern() {
  // The pattern is case-sensitive and allows no extra spaces: "Q.a DESC" matches, but "Q.a desc"
  // and the " Q.b" part of "Q.a, Q.b" do not.
  static const QRegularExpression pattern(QStringLiteral("^Q\\.([A-Za-z_][A-Za-z0-9_]*)( DESC)?$"));
  return pattern;
}

// Keys of a valid list; an empty text gives no keys.
QList<SortKey> ParseSortKeys(const QString& list) {
  QList<SortKey> keys;
  // Splitting an empty text would give one empty part, so an empty text returns no keys at once.
  // Callers pass only lists that IsSortKeyList accepted.
  if (list.isEmpty()) return keys;
  for (const QString& part : list.split(u',')) {
    const QRegularExpressionMatch match = SortKeyPattern().match(part);
    keys.append({match.captured(1), match.hasCaptured(2)});
  }
  return keys;
}

// The keys ("a", ascending) and ("b", descending) give "Q.a,Q.b DESC".
QString JoinSortKeys(const QList<SortKey>& keys) {
  QStringList parts;
  for (const SortKey& key : keys)
    parts.append(QStringLiteral("Q.") + key.field + (key.descending ? QStringLiteral(" DESC") : QString()));
  return parts.join(u',');
}

}  // namespace

QList<MacroPiece> SplitMacroText(const QString& macroText) {
  QList<MacroPiece> pieces;
  QString literal;
  const qsizetype n = macroText.size();
  qsizetype i = 0;
  while (i < n) {
    // Any text that SkipQuotedOrComment passes over is copied unchanged, so a colon inside a quote
    // or a comment never starts a placeholder.
    const qsizetype skipped = SkipQuotedOrComment(macroText, i);
    if (skipped != i) {
      literal += QStringView(macroText).mid(i, skipped - i);
      i = skipped;
      continue;
    }
    const QChar c = macroText[i];
    // Both colons are consumed together, so the ":int" in "x::int" is not read as a parameter.
    if (c == u':' && i + 1 < n && macroText[i + 1] == u':') {  // a PostgreSQL cast
      literal += QStringLiteral("::");
      i += 2;
      continue;
    }
    // In "d >= :dFrom AND", the literal "d >= " is flushed, then the placeholder "dFrom" follows,
    // and " AND" begins the next literal.
    if (c == u':' && i + 1 < n && IsNameStart(macroText[i + 1])) {
      qsizetype end = i + 1;
      while (end < n && IsNameChar(macroText[end])) ++end;
      // std::exchange empties the pending literal as it is stored, so two adjacent placeholders
      // leave no empty literal between them.
      if (!literal.isEmpty()) pieces.append({false, std::exchange(literal, {})});
      pieces.append({true, macroText.mid(i + 1, end - i - 1)});
      i = end;
      continue;
    }
    literal += c;
    ++i;
  }
  if (!literal.isEmpty()) pieces.append({false, literal});
  return pieces;
}

bool IsSortKeyList(const QString& orderBy) {
  // An empty list is rejected, so an sOrderBy left at its default empty text makes Expand throw.
  if (orderBy.isEmpty()) return false;
  for (const QString& part : orderBy.split(u','))
    if (!SortKeyPattern().match(part).hasMatch()) return false;
  return true;
}

QString NextSortList(const QString& current, const QString& field, bool ctrl) {
  QList<SortKey> keys = IsSortKeyList(current) ? ParseSortKeys(current) : QList<SortKey>{};
  const bool onlyThisAscending = keys.size() == 1 && keys[0].field == field && !keys[0].descending;
  // On a plain click with field "a", the current list "Q.a" gives "Q.a DESC", while "Q.a DESC" or
  // "Q.b" gives "Q.a". A current text that is not a valid list counts as unsorted.
  if (!ctrl || keys.isEmpty()) return JoinSortKeys({{field, onlyThisAscending}});
  // On a Ctrl-click, "Q.a,Q.b" gives "Q.a,Q.b DESC" for field b and "Q.a,Q.b,Q.c" for field c.
  // Field names are compared with case.
  for (SortKey& key : keys) {
    if (key.field == field) {
      key.descending = !key.descending;
      return JoinSortKeys(keys);
    }
  }
  keys.append({field, false});
  return JoinSortKeys(keys);
}

TMacroQuery::TMacroQuery(QObject* parent) : TMacroQuery(DM_main().acn, parent) {}

TMacroQuery::TMacroQuery(const QSqlDatabase& connection, QObject* parent)
    : QAbstractTableModel(parent), baseName_(connection.connectionName()) {}

TMacroQuery::~TMacroQuery() {
  // The cursor reads through the reader connection, so the cursor is dropped before that
  // connection is closed.
  DropCursor();
  if (!readerName_.isEmpty()) {
    QSqlDatabase reader = QSqlDatabase::database(readerName_, false);
    CloseDatabase(reader);
  }
}

void TMacroQuery::SetSQL(const QString& macroText) {
  if (macroText == sql_) return;
  Close();
  sql_ = macroText;
  pieces_ = SplitMacroText(sql_);
  QStringList names;
  QList<QVariant> values;
  for (const MacroPiece& piece : pieces_) {
    if (!piece.placeholder) continue;
    bool known = false;
    // Names are compared without case, so ":dFrom" and ":DFROM" share one parameter, named as it
    // is first written.
    for (const QString& name : names) known = known || name.compare(piece.text, Qt::CaseInsensitive) == 0;
    if (known) continue;
    // ParamIndex still searches the old parameter names, because the members are replaced only
    // after the loop; this is how old values carry over.
    const int old = ParamIndex(piece.text);
    names.append(piece.text);
    values.append(old >= 0 ? paramValues_[old] : QVariant(QString()));
  }
  paramNames_ = names;
  paramValues_ = values;
}

int TMacroQuery::ParamIndex(const QString& name) const {
  for (int i = 0; i < paramNames_.size(); ++i)
    if (paramNames_[i].compare(name, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

QStringList TMacroQuery::ParamNames() const { return paramNames_; }

bool TMacroQuery::HasParam(const QString& name) const { return ParamIndex(name) >= 0; }

QVariant TMacroQuery::ParamValue(const QString& name) const {
  const int index = ParamIndex(name);
  return index < 0 ? QVariant() : paramValues_[index];
}

void TMacroQuery::SetParamValue(const QString& name, const QVariant& value) {
  const int index = ParamIndex(name);
  // The error carries the macro text along with the unknown name.
  if (index < 0) throw DbError(QStringLiteral("查询中没有参数：") + name, sql_);
  paramValues_[index] = value;
}

void TMacroQuery::SetParams(const QVariantMap& values) {
  for (auto it = values.begin(); it != values.end(); ++it) {
    const int index = ParamIndex(it.key());
    if (index >= 0) paramValues_[index] = it.value();
  }
}

TMacroQuery::Expanded TMacroQuery::Expand() const {
  Expanded expanded;
  for (const MacroPiece& piece : pieces_) {
    if (!piece.placeholder) {
      expanded.sql += piece.text;
      continue;
    }
    const QVariant value = ParamValue(piece.text);
    // Each sOrderBy placeholder is pasted as text. Every other placeholder adds its own "?" and
    // value, so a parameter written twice is bound twice.
    if (piece.text.compare(QLatin1String(kOrderByParam), Qt::CaseInsensitive) == 0) {
      const QString list = value.toString();
      if (!IsSortKeyList(list)) throw DbError(QStringLiteral("不是有效的排序字段：") + list, sql_);
      expanded.sql += list;
    } else {
      expanded.sql += u'?';
      expanded.values.append(value);
    }
  }
  return expanded;
}

QString TMacroQuery::ExpandedSQL() const { return Expand().sql; }

SqlValues TMacroQuery::BoundValues() const { return Expand().values; }

QSqlDatabase TMacroQuery::BaseConnection() const { return QSqlDatabase::database(baseName_, false); }

QSqlDatabase TMacroQuery::ReaderConnection() {
  // An open reader connection is reused. A closed one is reopened under the same name. The name
  // itself is assigned on the first call.
  if (!readerName_.isEmpty()) {
    QSqlDatabase reader = QSqlDatabase::database(readerName_, false);
    if (reader.isOpen()) return reader;
  } else {
    readerName_ = NewReaderName();
  }
  return OpenDatabaseLike(BaseConnection(), readerName_);
}

void TMacroQuery::DropCursor() { cursor_.reset(); }

void TMacroQuery::Open() {
  // The reset starts before the old state is torn down, so views see one reset that covers both
  // the removed rows and the new ones.
  beginResetModel();
  try {
    Reset();
    const Expanded expanded = Expand();
    cursor_ = std::make_unique<RowCursor>(ReaderConnection(), expanded.sql, expanded.values);
    fields_ = cursor_->Record();
    PrepareColumnFormats();
    open_ = true;
    atEnd_ = false;
    FetchRows(kFetchBatch);
  } catch (...) {
    Reset();
    endResetModel();
    throw;
  }
  endResetModel();
}

void TMacroQuery::Close() {
  // A query that is closed and has no cursor needs no model reset.
  if (!open_ && !cursor_) return;
  beginResetModel();
  Reset();
  endResetModel();
}

void TMacroQuery::Reset() {
  DropCursor();
  open_ = false;
  atEnd_ = true;
  rows_.clear();
  fields_ = QSqlRecord();
  PrepareColumnFormats();
}

// A closed query does not count as empty.
bool TMacroQuery::IsEmpty() const { return open_ && rows_.isEmpty(); }

int TMacroQuery::FetchRows(int count) {
  if (atEnd_ || !cursor_) return 0;
  const int columns = fields_.count();
  int fetched = 0;
  while (fetched < count) {
    bool more = false;
    try {
      more = cursor_->Next();
    } catch (...) {
      atEnd_ = true;
      cursor_.reset();
      throw;
    }
    if (!more) {
      atEnd_ = true;
      cursor_.reset();
      break;
    }
    QList<QVariant> row;
    row.reserve(columns);
    for (int c = 0; c < columns; ++c) row.append(cursor_->Value(c));
    rows_.append(std::move(row));
    ++fetched;
  }
  return fetched;
}

bool TMacroQuery::canFetchMore(const QModelIndex& parent) const {
  return !parent.isValid() && open_ && !atEnd_;
}

void TMacroQuery::fetchMore(const QModelIndex& parent) {
  if (!canFetchMore(parent)) return;
  const int first = rows_.size();
  QList<QList<QVariant>> fetched;
  try {
    // Rows are read before they are announced, so the view never sees a half batch.
    std::swap(fetched, rows_);
    FetchRows(kFetchBatch);
  } catch (const DbError& error) {
    qWarning("TMacroQuery: fetching stopped: %s", error.what());
    TellLostConnectionLater(this, error);
  }
  std::swap(fetched, rows_);
  if (fetched.isEmpty()) return;
  // With 256 rows shown and a full batch read, rows 256 to 511 are announced.
  beginInsertRows({}, first, first + fetched.size() - 1);
  rows_.append(fetched);
  endInsertRows();
}

void TMacroQuery::FetchAll() {
  while (canFetchMore()) fetchMore();
}

int TMacroQuery::RefreshKeepPos(int currentRow) {
  // The key is read before Open, because Open clears the rows it is read from.
  const bool byRecNo = keyField_ == QLatin1String("RecNo");
  QVariant key;
  if (!byRecNo && !keyField_.isEmpty() && currentRow >= 0 && currentRow < rows_.size())
    key = Value(currentRow, keyField_);
  Open();
  if (rows_.isEmpty()) return -1;
  if (byRecNo) {
    while (currentRow >= rows_.size() && canFetchMore()) fetchMore();
    return currentRow >= 0 && currentRow < rows_.size() ? currentRow : 0;
  }
  const int column = FieldIndex(keyField_);
  if (!key.isValid() || column < 0) return 0;
  // The search fetches a batch whenever it runs past the held rows, and it returns 0 if a fetch
  // adds nothing.
  for (int row = 0;; ++row) {
    if (row >= rows_.size()) {
      if (!canFetchMore()) return 0;
      fetchMore();
      if (row >= rows_.size()) return 0;
    }
    if (rows_[row][column] == key) return row;
  }
}

int TMacroQuery::RecordCount() const {
  const Expanded expanded = Expand();
  // The statement is wrapped as a subquery named T and counted on the base connection, so the
  // reader's cursor is left alone.
  return QueryScalar(BaseConnection(), QStringLiteral("SELECT COUNT(*) FROM (") + expanded.sql + QStringLiteral(") T"),
                     expanded.values)
      .toInt();
}

void TMacroQuery::ForEachRecord(const std::function<bool(const QSqlRecord&)>& row) const {
  const Expanded expanded = Expand();
  RowReadAhead reader(BaseConnection(), expanded.sql, expanded.values);
  // One QSqlRecord is refilled for each row, so `row` sees a row's values only until it returns.
  QSqlRecord record = reader.Record();
  const int fields = record.count();
  // The reader hands rows over in batches, and an empty batch ends the loop.
  for (std::vector<QList<QVariant>> rows = reader.NextRows(); !rows.empty(); rows = reader.NextRows()) {
    for (const QList<QVariant>& values : rows) {
      for (int c = 0; c < fields; ++c) record.setValue(c, values[c]);
      if (!row(record)) return;
    }
  }
}

QString TMacroQuery::FieldName(int column) const {
  return column >= 0 && column < fields_.count() ? fields_.fieldName(column) : QString();
}

int TMacroQuery::FieldIndex(const QString& name) const {
  for (int c = 0; c < fields_.count(); ++c)
    if (fields_.fieldName(c).compare(name, Qt::CaseInsensitive) == 0) return c;
  return -1;
}

QVariant TMacroQuery::Value(int row, int column) const {
  // An out-of-range row or column, including the -1 from an unknown field name, gives an invalid
  // QVariant.
  if (row < 0 || row >= rows_.size() || column < 0 || column >= fields_.count()) return {};
  return rows_[row][column];
}

QVariant TMacroQuery::Value(int row, const QString& field) const { return Value(row, FieldIndex(field)); }

void TMacroQuery::SetFieldFormat(const QString& field, Format format) {
  // Formats are keyed in lower case, so lookups ignore case. columnFormats_ holds pointers into
  // the values of formats_, and an insert may move those values, so the pointers are rebuilt right
  // after it.
  formats_.insert(field.toLower(), std::move(format));
  PrepareColumnFormats();
  // Every fetched cell is reported as changed, so views redraw with the new format.
  if (!rows_.isEmpty()) emit dataChanged(index(0, 0), index(rows_.size() - 1, fields_.count() - 1));
}

void TMacroQuery::PrepareColumnFormats() {
  columnFormats_.clear();
  for (int c = 0; c < fields_.count(); ++c) {
    const auto format = formats_.constFind(fields_.fieldName(c).toLower());
    columnFormats_.append({format == formats_.constEnd() ? nullptr : &*format,
                           fields_.field(c).metaType().id() == QMetaType::Double});
  }
}

QString TMacroQuery::FormatValue(int column, const QVariant& value) const {
  const ColumnFormat* col = column >= 0 && column < columnFormats_.size() ? &columnFormats_[column] : nullptr;
  // A custom format receives every value, null values included.
  if (col && col->format) return (*col->format)(value);
  if (value.isNull()) return {};
  const int type = value.metaType().id();
  if (type == QMetaType::QDateTime) return DateTimeText(value.toDateTime());
  const bool numericField = col && col->numeric;
  // A numeric field whose value arrives as text, such as "12.50", is shown as an amount through
  // Money, the same as a double.
  if (type == QMetaType::Double || type == QMetaType::Float || (numericField && type == QMetaType::QString))
    return Money::FromSql(value).ToText();
  return value.toString();
}

int TMacroQuery::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

int TMacroQuery::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : fields_.count(); }

QVariant TMacroQuery::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const QVariant value = Value(index.row(), index.column());
  switch (role) {
    case Qt::DisplayRole:
      return FormatValue(index.column(), value);
    case Qt::EditRole:
      return value;
    default:
      return {};
  }
}

QVariant TMacroQuery::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= fields_.count())
    return QAbstractTableModel::headerData(section, orientation, role);
  const QString field = fields_.fieldName(section);
  if (role == FieldNameRole) return field;
  // A caption is looked up by the lower-case field name, and the field name itself is shown when
  // no caption is set.
  if (role == Qt::DisplayRole || role == Qt::EditRole) return captions_.value(field.toLower(), field);
  return {};
}

bool TMacroQuery::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) {
  if (orientation != Qt::Horizontal || section < 0 || section >= fields_.count() ||
      (role != Qt::DisplayRole && role != Qt::EditRole))
    return false;
  SetCaption(fields_.fieldName(section), value.toString());
  return true;
}

void TMacroQuery::SetCaption(const QString& field, const QString& caption) {
  captions_.insert(field.toLower(), caption);
  const int column = FieldIndex(field);
  // The signal is emitted only for a column of the open query. A caption set before the query
  // opens is kept and shown once it opens.
  if (column >= 0) emit headerDataChanged(Qt::Horizontal, column, column);
}
