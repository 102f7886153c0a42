#pragma once
// The operation-log viewer "操作日志", its detail window "日志明细" and the about box.
#include <QDialog>
#include <QSqlDatabase>

#include "admin/selectlog.h"
#include "ui/formrunner.h"

class QAction;
class QPlainTextEdit;
class QSqlQueryModel;
class QTableView;

class tfrmlog : public QDialog {
    Q_OBJECT
public:
    explicit tfrmlog(QWidget* owner);
    ~tfrmlog() override;

    QTableView* rzdbgrd1;
    QSqlQueryModel* qrylog;
    QAction* btnfind;     // "查 找"
    QAction* btnrefresh;  // " 刷 新 "
    QAction* btnclose;    // "离 开"

    // Opens the query on the grid; a failing query leaves the grid empty and raises DbError.
    void OpenList(const LogQuery& query);
    void Refresh();

private:
    void openDetail();
    QSqlDatabase& reader();

    // The grid reads its rows as they are shown (a day's or a search's log can be long), so
    // its statement stays open: on a connection of its own, never in the way of a write.
    QSqlDatabase reader_;
};

extern FormSlot<tfrmlog> frmlog;

class Tfrmloginformation : public QDialog {
    Q_OBJECT
public:
    Tfrmloginformation(QWidget* owner, const QString& time, const QString& source, const QString& operatorName,
                       const QString& text);
    QPlainTextEdit* mmo1;
};

extern FormSlot<Tfrmloginformation> frmloginformation;

class tfrmabout : public QDialog {
    Q_OBJECT
public:
    explicit tfrmabout(QWidget* owner);
};

extern FormSlot<tfrmabout> frmabout;
