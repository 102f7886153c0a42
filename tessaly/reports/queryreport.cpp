/*
 * Builds the widgets and reports that the report centre's condition dialogs share: date pickers
 * starting on today, a six-character card edit with its read-card button, small horizontal
 * layouts, the half-open period of whole days, and US letter table reports. QueryReport and
 * FieldSum both read the whole query before walking its rows, so the report rows and the sum cover
 * every row of the query.
 */
#include "reports/queryreport.h"
#include "ui/formhelpers.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include "core/clock.h"
#include "core/macroquery.h"
#include "ui/cardreader.h"

QDateEdit* NewDayPicker(QWidget* parent, const char* name)
{
    auto* edit = new QDateEdit(now().date(), parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    edit->setCalendarPopup(true);
    return edit;
}

QLineEdit* NewCardEdit(QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QStringLiteral("edtrfkh"));
    edit->setMaxLength(6);
    return edit;
}

QToolButton* NewReadCardButton(QWidget* parent, const char* name, QLineEdit* cardEdit)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(QStringLiteral("读卡"));
    // The card edit is the connection's context object, so Qt drops the connection when the edit
    // is destroyed.
    QObject::connect(button, &QToolButton::clicked, cardEdit, Guarded([cardEdit] { PickCardNo(cardEdit); }));
    return button;
}

QHBoxLayout* DayRange(QWidget* parent, QDateEdit* from, QDateEdit* to)
{
    auto* line = new QHBoxLayout;
    // Both pickers stretch equally (factor 1) while the "至" label keeps its natural width.
    line->addWidget(from, 1);
    line->addWidget(new QLabel(QStringLiteral("至"), parent));
    line->addWidget(to, 1);
    return line;
}

QHBoxLayout* WithButton(QWidget* field, QWidget* button)
{
    auto* line = new QHBoxLayout;
    line->addWidget(field, 1);
    line->addWidget(button);
    return line;
}

DayPeriod WholeDays(const QDate& first, const QDate& last)
{
    // The end is the midnight after `last`: for a first day D and a last day D+2 the period runs
    // from D 00:00 up to, but not including, D+3 00:00; with first equal to last it spans exactly
    // one day.
    return {QDateTime(first, QTime(0, 0)), QDateTime(last.addDays(1), QTime(0, 0))};
}

TableReport NewLetterReport(const QString& name, const QString& title, const QString& dateLabel)
{
    TableReport report;
    report.name = name;
    report.title = title;
    // 6.35 mm is a quarter inch on each of the four sides.
    report.layout = QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF(6.35, 6.35, 6.35, 6.35),
                                QPageLayout::Millimeter);
    report.header = {{dateLabel, DateText(now().date())}};
    return report;
}

ReportColumn ListReportColumn(const ListColumn& field)
{
    ReportColumn column{field.title, double(field.width), field.align};
    // Only money and time formats get a widest sample text; text and integer columns keep the
    // field's width alone.
    switch (field.format) {
    case ListFormat::Money:
    case ListFormat::ReportMoney: column.widest = kWidestAmounts; break;
    case ListFormat::DateTime: column.widest = {QStringLiteral("0000-00-00 00:00:00")}; break;
    case ListFormat::ReportTime: column.widest = {QStringLiteral("0000/00/00 00:00")}; break;
    case ListFormat::MinuteTime: column.widest = {QStringLiteral("0000-00-00 00:00")}; break;
    case ListFormat::Text:
    case ListFormat::Integer: break;
    }
    return column;
}

TableReport QueryReport(TMacroQuery& query, const QString& name, const QString& title,
                        const QList<ListColumn>& fields)
{
    TableReport report = NewLetterReport(name, title);
    report.pageOfPages = true;
    for (const ListColumn& field : fields) report.columns.append(ListReportColumn(field));
    // Every row is read first so that rowCount below covers the whole query.
    query.FetchAll();
    for (int row = 0; row < query.rowCount(); ++row) {
        QStringList cells;
        // One cell per field, in the order of `fields`, matching the columns appended above.
        for (const ListColumn& field : fields)
            cells << FormatListValue(query.Value(row, field.field), field.format);
        report.rows << cells;
    }
    return report;
}

Money FieldSum(TMacroQuery& query, const QString& field)
{
    // The sum starts from a default Money, which is also the result when the query has no row.
    query.FetchAll();
    Money sum;
    for (int row = 0; row < query.rowCount(); ++row)
        sum += Money::FromSql(query.Value(row, field));
    return sum;
}
