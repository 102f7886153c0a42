/*
 * Gives the forms their shared routines: message boxes forwarded to the current prompter, the
 * runners that guarded slots go through, walks over a form's controls, grid and key behaviour, and
 * widget factories. Each runner makes its run one OneOperation, reopens lost server connections
 * before the work by a rule chosen for operator or timer work, catches what the work throws, and
 * reopens connections broken meanwhile only after the work returned normally. The walks enter
 * plain containers, stop at inputs, buttons, views and labels, and never cross into another
 * window. Wheel and Enter handling are event filters; title sorting is a header signal.
 */
#include "ui/formhelpers.h"

#include <QStyle>
#include <QStyleOptionFrame>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShortcut>
#include <QSpinBox>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTextEdit>
#include <QToolButton>
#include <QWheelEvent>

#include <functional>

#include "core/database.h"
#include "core/dberror.h"
#include "core/prompter.h"
#include "core/query.h"
#include "core/reconnection.h"

// ---- messages -------------------------------------------------------------

void ShowWarning(const QString& text, const QString& caption) { CurrentPrompter().ShowWarning(text, caption); }

void ShowInfo(const QString& text, const QString& caption) { CurrentPrompter().ShowInfo(text, caption); }

void ShowError(const QString& text, const QString& caption) { CurrentPrompter().ShowError(text, caption); }

bool AskYesNo(const QString& text, const QString& caption, DefaultAnswer byDefault)
{
    return CurrentPrompter().AskYesNo(text, caption, byDefault);
}

namespace {

// Before an operation: a server connection whose session the server ended while nothing ran
// on it (a restart), or left waiting for the server while it was away (a timer tried it), is
// opened again, without a word, so the operation does not fail on it.
void ReopenConnectionsBeforeAnOperation()
{
    ReopenLostConnections(WhichConnections::All);
}

// Before a timer's work: only the connections whose session ended since the last try; one
// left waiting for the server is left to the next operation, so a timer does not wait on a
// server that is away at every tick.
void ReopenConnectionsBeforeATimersWork()
{
    ReopenLostConnections(WhichConnections::Dropped);
}

// After an operation that ended without an error reaching its handler: a server connection
// that broke meanwhile (the operation settled the failure itself, as a card money write
// does) is opened again before the next operation, without a word.
void ReopenConnectionsBrokenMeanwhile()
{
    ReopenLostConnections(WhichConnections::NotYetTried);
}

}  // namespace

bool ShowingDbErrors(const std::function<void()>& work)
{
    // Declared first, so the reopening before the work already belongs to this one operation.
    const OneOperation operation;
    ReopenConnectionsBeforeAnOperation();
    try {
        work();
    } catch (const DbError& error) {
        ShowError(OperatorTextOf(error), QStringLiteral("提示"));
        return false;
    }
    // Reached only when the work returned normally.
    ReopenConnectionsBrokenMeanwhile();
    return true;
}

namespace {

Q_LOGGING_CATEGORY(lcHandlers, "tessaly.handlers")

}  // namespace

void ShowEscapedError(std::exception_ptr error)
{
    QString text;
    try {
        // Rethrowing is how the exception's type is learnt from an exception_ptr. DbError is
        // tested first, so it keeps its own operator text even if it also derives from
        // std::exception.
        std::rethrow_exception(error);
    } catch (const DbError& e) {
        // The log gets the message and the statement; the operator only gets the text chosen for
        // the error's kind.
        qCWarning(lcHandlers).noquote() << "database error left a handler:" << e.Message() << e.Sql();
        text = OperatorTextOf(e);
    } catch (const std::exception& e) {
        qCWarning(lcHandlers).noquote() << "error left a handler:" << QString::fromUtf8(e.what());
        // The exception's own text, whatever its language, follows the fixed prefix.
        text = QStringLiteral("操作失败：") + QString::fromUtf8(e.what());
    } catch (...) {
        qCWarning(lcHandlers) << "unknown error left a handler";
        text = QStringLiteral("操作失败：未知错误");
    }
    // Showing is guarded itself: this runs inside notify and the runners, so an exception from the
    // prompter would otherwise escape the last net.
    try {
        ShowError(text, QStringLiteral("提示"));
    } catch (...) {
        qCWarning(lcHandlers) << "the error could not be shown";
    }
}

namespace {

// `reopenBefore`: which broken server connections are opened again before the work.
bool RunShowingErrors(const std::function<void()>& work, void (*reopenBefore)())
{
    // Same shape as ShowingDbErrors, but every exception is caught, so true and the reopening
    // after the work happen only when the work ran to its end.
    const OneOperation operation;
    reopenBefore();
    try {
        work();
    } catch (...) {
        ShowEscapedError(std::current_exception());
        return false;
    }
    ReopenConnectionsBrokenMeanwhile();
    return true;
}

}  // namespace

bool ShowingErrors(const std::function<void()>& work)
{
    // Work started by the operator reopens every kind of lost connection first.
    return RunShowingErrors(work, ReopenConnectionsBeforeAnOperation);
}

bool ShowingErrorsOnTimer(const std::function<void()>& work)
{
    // Timer work reopens only sessions that dropped, so a tick does not wait for a server that is
    // away.
    return RunShowingErrors(work, ReopenConnectionsBeforeATimersWork);
}

// ---- clicking from code and keys -------------------------------------------

bool ClickItem(QAction* item)
{
    // The enabled check gives the caller its answer; a null item also counts as not run.
    if (!item || !item->isEnabled()) return false;
    item->trigger();
    return true;
}

bool ClickButton(QAbstractButton* button)
{
    if (!button || !button->isEnabled()) return false;
    button->click();
    return true;
}

void BindKey(QWidget* form, int key, QAbstractButton* button)
{
    // The shortcut is a child of the form and is deleted with it; WindowShortcut makes the key
    // active wherever the focus is in the form's window.
    auto* shortcut = new QShortcut(QKeySequence(key), form);
    shortcut->setContext(Qt::WindowShortcut);
    // The press goes through Guarded and ClickButton, so a disabled button ignores the key and an
    // exception from its handler is shown. The button as context object ends the connection when
    // the button is destroyed.
    QObject::connect(shortcut, &QShortcut::activated, button, Guarded([button] { ClickButton(button); }));
}

// ---- edits that feed columns --------------------------------------------------

namespace {
Q_LOGGING_CATEGORY(lcForms, "tessaly.forms")
}

void LimitToColumn(QLineEdit* edit, const QString& table, const QString& column)
{
    try {
        const int size = TextColumnSize(table, column);
        // Only shrinks the limit: a size of 0 or below changes nothing, and neither does one at or
        // above the current maximum. A 20-character column sets 20 on an edit with Qt's default
        // limit, but leaves an edit limited to 8 at 8.
        if (size > 0 && size < edit->maxLength()) edit->setMaxLength(size);
    } catch (const DbError& error) {
        // The failure is logged and swallowed, so a form still opens when a column cannot be
        // described.
        qCWarning(lcForms).noquote() << edit->objectName() << "keeps its limit:" << error.Message();
    }
}

// ---- walking the controls of a form -----------------------------------------

namespace {

// An input or a button: a control the routines act on. Everything else that has
// children (group boxes, panels, pages, scroll areas, plain containers) is entered.
bool isControl(const QWidget* w)
{
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
           qobject_cast<const QAbstractItemView*>(w) || qobject_cast<const QLabel*>(w);
}

void forEachControl(QWidget* container, const std::function<void(QWidget*)>& act)
{
    for (QObject* child : container->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        // Non-widget children such as layouts and models are passed over, as are windows (dialogs
        // parented to the form), so a walk never reaches another window's controls.
        if (!w || w->isWindow()) continue;
        // A control is handed to act and not entered; anything else is entered recursively to any
        // depth.
        if (isControl(w))
            act(w);
        else
            forEachControl(w, act);
    }
}

}  // namespace

void SetButtonsEnabled(QWidget* container, bool enabled)
{
    // Enabling pops every stacked override cursor, including any set elsewhere. Disabling pushes
    // the wait cursor only when none is set, so repeated disabling never stacks cursors that one
    // enable could not clear.
    if (enabled) {
        while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    } else if (!QApplication::overrideCursor()) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    forEachControl(container, [enabled](QWidget* w) {
        // Only push and tool buttons change; check boxes and radio buttons, also buttons to the
        // walk, keep their state.
        if (qobject_cast<QPushButton*>(w) || qobject_cast<QToolButton*>(w)) w->setEnabled(enabled);
    });
}

void SetReadOnly(QWidget* container, bool readOnly)
{
    forEachControl(container, [readOnly](QWidget* w) {
        auto* edit = qobject_cast<QLineEdit*>(w);
        if (!edit) return;
        edit->setReadOnly(readOnly);
        QPalette palette = edit->palette();
        // The colours come from the application's standard palette for the edit, not its current
        // one, so toggling never compounds. Read-only paints the field in the window colour, and
        // editable restores the standard base.
        const QPalette standard = QApplication::palette(edit);
        palette.setColor(QPalette::Base, readOnly ? standard.color(QPalette::Window)
                                                  : standard.color(QPalette::Base));
        edit->setPalette(palette);
    });
}

void ClearInputs(QWidget* container)
{
    forEachControl(container, [](QWidget* w) {
        if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            edit->clear();
        } else if (auto* memo = qobject_cast<QTextEdit*>(w)) {
            memo->clear();
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
            plain->clear();
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            // Setting an empty current text after the items are gone also empties what an editable
            // combo shows.
            combo->clear();
            combo->setCurrentText(QString());
        } else if (auto* list = qobject_cast<QListWidget*>(w)) {
            list->clear();
        } else if (auto* check = qobject_cast<QCheckBox*>(w)) {
            check->setChecked(false);
        }
    });
}

bool CheckRequired(QWidget* control, const QString& label)
{
    QString text;
    // Only a line edit or combo box is checked; any other control is never refused.
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        text = edit->text();
    else if (auto* combo = qobject_cast<QComboBox*>(control))
        text = combo->currentText();
    else
        return false;
    QString refusal;
    // Nothing is trimmed or parsed: "" is refused as empty and "0" as zero, but " 0" or "0.00"
    // pass.
    if (text.isEmpty())
        refusal = label + QStringLiteral("不能为空！");
    else if (text == QLatin1String("0"))
        refusal = label + QStringLiteral("不能为0！");
    else
        return false;
    ShowWarning(refusal);
    // The warning box is modal, so the focus moves once it is closed and the operator lands on the
    // field to correct.
    control->setFocus();
    return true;
}

// ---- grids --------------------------------------------------------------------

namespace {

class WheelFilter final : public QObject {
public:
    // Parented to the grid, so the filter is deleted with it.
    WheelFilter(QTableView* grid) : QObject(grid), grid_(grid) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Only a focused grid turns notches into keys; over an unfocused grid the wheel event
        // passes on and scrolls as usual.
        if (event->type() != QEvent::Wheel || !grid_->hasFocus()) return false;
        const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
        // A positive vertical delta becomes Up; zero, as from a purely horizontal wheel, and
        // negative deltas become Down. One key goes per event whatever its size, so a delta of
        // -240 still moves one row.
        const int key = delta <= 0 ? Qt::Key_Down : Qt::Key_Up;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        // The key goes to the grid itself, since the filter sits on the viewport where wheel
        // events arrive; returning true stops the scroll.
        QApplication::sendEvent(grid_, &press);
        return true;
    }

private:
    QTableView* grid_;
};

class EnterFilter final : public QObject {
public:
    // Parented to the form, so the filter is deleted with it and stops acting on the application's
    // keys.
    explicit EnterFilter(QWidget* form) : QObject(form), form_(form) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress) return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
        auto* target = qobject_cast<QWidget*>(watched);
        // The filter sees every key press in the application, so it acts only when the receiver is
        // the form or inside it; other windows keep their Enter.
        if (!target || (target != form_ && !form_->isAncestorOf(target))) return false;
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        // The Tab press goes to the same widget, so focus moves as Tab would move it; swallowing
        // Enter also keeps a default button or an edit's return action from running.
        QApplication::sendEvent(target, &tab);
        return true;
    }

private:
    QWidget* form_;
};

const QString kAscendingMark = QStringLiteral("▲");
const QString kDescendingMark = QStringLiteral("▼");

}  // namespace

void WheelToArrows(QTableView* grid)
{
    grid->viewport()->installEventFilter(new WheelFilter(grid));
}

void EnterMovesFocus(QWidget* form)
{
    // The form sees the keys before its controls: the filter sits on the
    // application and acts only for widgets inside this form.
    qApp->installEventFilter(new EnterFilter(form));
}

void SortByTitle(QTableView* grid, int column)
{
    auto* model = qobject_cast<QSortFilterProxyModel*>(grid->model());
    // A grid without a sort proxy, or a column out of range such as -1, is ignored.
    if (!model || column < 0 || column >= model->columnCount()) return;
    for (int c = 0; c < model->columnCount(); ++c) {
        QString title = model->headerData(c, Qt::Horizontal).toString();
        // Every title first loses an earlier mark, bold font and colour, so only the sorted column
        // ever carries one.
        if (title.startsWith(kAscendingMark) || title.startsWith(kDescendingMark)) title.remove(0, 1);
        model->setHeaderData(c, Qt::Horizontal, title);
        model->setHeaderData(c, Qt::Horizontal, QVariant(), Qt::FontRole);
        model->setHeaderData(c, Qt::Horizontal, QVariant(), Qt::ForegroundRole);
    }
    // A click on the column already sorted ascending sorts it descending; any other click sorts
    // ascending. Three clicks on one column go ascending, descending, ascending.
    const bool ascending = !(model->sortColumn() == column && model->sortOrder() == Qt::AscendingOrder);
    model->sort(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    QFont bold = grid->horizontalHeader()->font();
    bold.setBold(true);
    // Read after the marks were stripped, so the new mark is prefixed to the plain title.
    const QString title = model->headerData(column, Qt::Horizontal).toString();
    model->setHeaderData(column, Qt::Horizontal, (ascending ? kAscendingMark : kDescendingMark) + title);
    model->setHeaderData(column, Qt::Horizontal, bold, Qt::FontRole);
    model->setHeaderData(column, Qt::Horizontal, QColor(ascending ? Qt::red : Qt::blue), Qt::ForegroundRole);
}

void SortOnTitleClick(QTableView* grid)
{
    // Sections are made clickable so the titles answer the mouse.
    grid->horizontalHeader()->setSectionsClickable(true);
    // The grid as context object ends the connection with the grid.
    QObject::connect(grid->horizontalHeader(), &QHeaderView::sectionClicked, grid,
                     [grid](int column) { SortByTitle(grid, column); });
}

// ---- fixed lists -----------------------------------------------------------------

void FillCardKinds(QStringList& list, bool all)
{
    list.clear();
    if (all) list << QStringLiteral("<所有卡类型>");
    list << QStringLiteral("计费卡") << QStringLiteral("计次卡");
}

void FillCardLevels(QStringList& list, bool all)
{
    list.clear();
    if (all) list << QStringLiteral("<所有卡级别>");
    // 'A' through 'J' inclusive gives ten levels, eleven entries with the "all" entry.
    for (char level = 'A'; level <= 'J'; ++level) list << QString(QLatin1Char(level));
}

void FillConsumeKinds(QStringList& list)
{
    list.clear();
    list << QStringLiteral("正常消费") << QStringLiteral("补贴消费") << QStringLiteral("计时消费")
         << QStringLiteral("计次消费") << QStringLiteral("现金记账") << QStringLiteral("计次记账");
}

QPushButton* NewButton(QWidget* parent, const char* name, const QString& caption)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    // With autoDefault off, a focused button does not become the dialog's default, so Enter does
    // not click it.
    button->setAutoDefault(false);
    return button;
}

QLineEdit* NewEdit(QWidget* parent, const char* name, int maxLength, const char* allowed)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    if (maxLength > 0) edit->setMaxLength(maxLength);
    // For example "[0-9]*" accepts "123" and the empty text but refuses "12a"; the validator is
    // owned by the edit.
    if (allowed)
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QString::fromLatin1(allowed)), edit));
    return edit;
}

QComboBox* NewDropDown(QWidget* parent, const char* name)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setEditable(false);
    return box;
}

QSpinBox* NewSpin(QWidget* parent, const char* name, int minimum, int maximum)
{
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(QString::fromLatin1(name));
    // setRange also clamps the current value, so a spin from 1 upward starts at 1.
    spin->setRange(minimum, maximum);
    return spin;
}

QTableView* NewReadOnlyGrid(QWidget* parent, const char* name, QAbstractItemModel* model)
{
    auto* grid = new QTableView(parent);
    grid->setObjectName(QString::fromLatin1(name));
    grid->setModel(model);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setStretchLastSection(true);
    WheelToArrows(grid);
    return grid;
}

void FitToText(QLineEdit* edit, const QString& widest)
{
    // The text, the edit's frame and its inner margins on both sides, and the cursor.
    QStyleOptionFrame option;
    option.initFrom(edit);
    // A frameless edit adds no frame width.
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    const QMargins margins = edit->textMargins();
    // The extra 6 pixels leave room for the cursor: a 120-pixel text with margins of 2 and 2 asks
    // for 130 before the style adds its frame.
    const QSize text(edit->fontMetrics().horizontalAdvance(widest) + margins.left() + margins.right() + 6,
                     edit->fontMetrics().height());
    // The style turns the content size into the whole edit's size, adding frame and padding.
    const QSize size = edit->style()->sizeFromContents(QStyle::CT_LineEdit, &option, text, edit);
    // Only raises the minimum width; a larger minimum already set stays.
    edit->setMinimumWidth(qMax(edit->minimumWidth(), size.width()));
}
