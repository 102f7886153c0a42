#pragma once
// The condition dialogs of the report centre that print what they find (the replacement
// list, the refund list): the period of two date pickers taken as whole days, and a report
// of every row of a query, one column per field.
#include <QDate>
#include <QDateTime>
#include <QList>

#include "ui/listmodel.h"
#include "ui/reportlayer.h"

class QDateEdit;
class QHBoxLayout;
class QLineEdit;
class QToolButton;
class QWidget;
class TMacroQuery;

// A date picker "yyyy-MM-dd" with its calendar, showing today.
QDateEdit* NewDayPicker(QWidget* parent, const char* name);
// The card edit edtrfkh (at most 6 characters) and its "读卡" button, which fills it from the
// card on the reader (PickCardNo).
QLineEdit* NewCardEdit(QWidget* parent);
QToolButton* NewReadCardButton(QWidget* parent, const char* name, QLineEdit* cardEdit);
// "from 至 to" on one line, and a field with its button beside it.
QHBoxLayout* DayRange(QWidget* parent, QDateEdit* from, QDateEdit* to);
QHBoxLayout* WithButton(QWidget* field, QWidget* button);

// The first instant of `first` and the first instant after `last`: the half-open period
// [first, last + 1 day) of whole days, so that a record at midnight belongs to one day.
struct DayPeriod {
    QDateTime from;
    QDateTime until;  // excluded
};
DayPeriod WholeDays(const QDate& first, const QDate& last);

// A report on US letter with 6.35 mm margins and the date of printing after `dateLabel`.
TableReport NewLetterReport(const QString& name, const QString& title,
                            const QString& dateLabel = QStringLiteral("列印日期："));

// A report's column for a list's field (`width` in millimetres), wide enough for the widest
// amounts and times that the field's format prints.
ReportColumn ListReportColumn(const ListColumn& field);

// A US letter report "第n页共m页" of every row of the open query (all rows read), each
// field formatted as `fields` says (`width` in millimetres).
TableReport QueryReport(TMacroQuery& query, const QString& name, const QString& title,
                        const QList<ListColumn>& fields);

// The sum of an amount field over every row of the open query.
Money FieldSum(TMacroQuery& query, const QString& field);
