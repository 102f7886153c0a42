#include "reports/queryreport.h"

#include <QDateEdit>

#include "core/clock.h"
#include "core/macroquery.h"

QDateEdit* NewDayPicker(QWidget* parent, const char* name)
{
    auto* edit = new QDateEdit(now().date(), parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    edit->setCalendarPopup(true);
    return edit;
}

DayPeriod WholeDays(const QDate& first, const QDate& last)
{
    return {QDateTime(first, QTime(0, 0)), QDateTime(last.addDays(1), QTime(0, 0))};
}

TableReport NewLetterReport(const QString& name, const QString& title, const QString& dateLabel)
{
    TableReport report;
    report.name = name;
    report.title = title;
    report.layout = QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF(6.35, 6.35, 6.35, 6.35),
                                QPageLayout::Millimeter);
    report.header = {{dateLabel, DateText(now().date())}};
    return report;
}

TableReport QueryReport(TMacroQuery& query, const QString& name, const QString& title,
                        const QList<ListColumn>& fields)
{
    TableReport report = NewLetterReport(name, title);
    report.pageOfPages = true;
    for (const ListColumn& field : fields)
        report.columns.append({field.title, double(field.width), field.align});
    query.FetchAll();
    for (int row = 0; row < query.rowCount(); ++row) {
        QStringList cells;
        for (const ListColumn& field : fields)
            cells << FormatListValue(query.Value(row, field.field), field.format);
        report.rows << cells;
    }
    return report;
}

Money FieldSum(TMacroQuery& query, const QString& field)
{
    query.FetchAll();
    Money sum;
    for (int row = 0; row < query.rowCount(); ++row)
        sum += Money::FromSql(query.Value(row, field));
    return sum;
}
