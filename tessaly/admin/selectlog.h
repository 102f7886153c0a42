#pragma once
// The condition dialog of the operation log "选择日志", and the log query it hands to the
// viewer: SQL text with "?" placeholders and the values bound to them.
#include <QDate>
#include <QDateTime>
#include <QDialog>
#include <QString>

#include "core/query.h"
#include "ui/formrunner.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class tfrmlog;

// The text of a query and its values, in placeholder order.
struct LogQuery {
    QString sql;
    SqlValues binds;
};

// What the dialog asks for.
struct LogConditions {
    QString cardNo;       // trimmed; rows whose text starts with it (six characters)
    QString category;     // "<全部>" or empty: every category
    QString content;      // a literal part of the text, any case
    int sort1 = 0;        // index into LogSortKeys(); the last index is "no key"
    bool sort1Desc = true;
    int sort2 = 5;
    bool sort2Desc = false;
};

// The sort captions in list order (the first list also starts with "时间日期").
const QStringList& LogSortCaptions();

// `BuildLogFilter`: the conditions after " and 1=1" and the ORDER BY tail, with values.
// A second key alone becomes the first.
LogQuery BuildLogFilter(const Backend backend, const LogConditions& conditions);

// The whole query: the log rows from `from` up to (not including) `before`, then the filter.
LogQuery LogListQuery(Backend backend, const QDateTime& from, const QDateTime& before,
                      const LogConditions& conditions);

// The viewer's own query: today's rows, newest first.
LogQuery TodaysLogQuery(const QDate& today);

class tFRMselectlog : public QDialog {
    Q_OBJECT
public:
    tFRMselectlog(QWidget* owner, tfrmlog* viewer);

    QDateEdit* dtp1;
    QDateEdit* dtp2;
    QLineEdit* me1;
    QLineEdit* me2;
    QLineEdit* edtryxmorrfkhorrybh;
    QLineEdit* edtnr;
    QComboBox* cblb;
    QComboBox* cbpx1;
    QCheckBox* ck2;
    QComboBox* cbpx2;
    QCheckBox* ck3;
    QPushButton* btnfind;
    QPushButton* btnclose;

    LogConditions Conditions() const;

private:
    void btnfindClick();
    tfrmlog* viewer_;
};

extern FormSlot<tFRMselectlog> FRMselectlog;
