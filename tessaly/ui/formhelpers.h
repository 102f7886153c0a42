#pragma once
// Shared form routines and conventions of the program's forms: telling the
// operator things, clicking a menu item from code, the keys, and the small
// routines that clear, lock, check and fill the controls of a form.
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

#include "core/prompter.h"

class QAbstractButton;
class QAction;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QAbstractItemModel;
class QTableView;
class QTreeWidget;
class QWidget;

// Messages: modal boxes through the replaceable prompter.
void ShowWarning(const QString& text, const QString& caption = QStringLiteral("提示"));
void ShowInfo(const QString& text, const QString& caption = QStringLiteral("提示"));
void ShowError(const QString& text, const QString& caption = QStringLiteral("提示"));
// A confirmation with Yes and No; true unless the answer is No. Return gives `byDefault`.
bool AskYesNo(const QString& text, const QString& caption = QStringLiteral("确认"),
              DefaultAnswer byDefault = DefaultAnswer::Yes);

// Runs `work`; a database error it raises is shown to the operator in the words of its
// kind (the default handler of the user interface). False then. A server connection whose
// session the server ended meanwhile, or left waiting for the server while it was away, is
// opened again before the work, one that broke during the work once it has ended
// (core/reconnection.h), and the text of a lost connection says whether that worked. The run,
// with the handlers it calls, is one operation (OneOperation, core/database.h): once a
// connection to the server could not be opened in it, no other is tried. A click in a modal
// form or a box the run opened is an operation of its own, which tries afresh.
bool ShowingDbErrors(const std::function<void()>& work);
// Runs `work`; whatever it throws is shown to the operator and logged: a database error
// in the words of its kind, any other error after "操作失败：". False then. Broken
// server connections as ShowingDbErrors.
bool ShowingErrors(const std::function<void()>& work);
// ShowingErrors for the work of a repeating timer: a server connection left waiting for the
// server is left to the next operation, so that the timer does not wait on a server that is
// away at every tick; a tick is one operation, which waits at most one connect time-out.
bool ShowingErrorsOnTimer(const std::function<void()>& work);
// Shows and logs an exception that was caught elsewhere (the application's last net).
void ShowEscapedError(std::exception_ptr error);

namespace guarding {
// The slot that runs `handler` through `run` (ShowingErrors or ShowingErrorsOnTimer).
template <typename Handler>
auto Through(bool (*run)(const std::function<void()>&), Handler handler)
{
    return [run, handler = std::move(handler)](auto&&... args) {
        run([&] {
            if constexpr (std::is_invocable_v<Handler&, decltype(args)...>)
                std::invoke(handler, std::forward<decltype(args)>(args)...);
            else
                std::invoke(handler);
        });
    };
}
// The handler a slot runs: a callable, or an object's method.
template <typename Handler>
Handler HandlerOf(Handler handler)
{
    return handler;
}
template <typename Object, typename Method>
auto HandlerOf(Object* object, Method method)
{
    return [object, method](auto&&... args) {
        if constexpr (std::is_invocable_v<Method, Object*, decltype(args)...>)
            std::invoke(method, object, std::forward<decltype(args)>(args)...);
        else
            std::invoke(method, object);
    };
}
}  // namespace guarding

// What a button, menu item, single-shot timer or key runs: the handler through ShowingErrors,
// so that no exception ever leaves the slot. `Guarded(this, &Form::btnClick)` or
// `Guarded([this] { ... })`; the signal's arguments reach the handler when it takes them.
template <typename... Target>
auto Guarded(Target... target)
{
    return guarding::Through(&ShowingErrors, guarding::HandlerOf(std::move(target)...));
}
// What a repeating timer runs: as Guarded, through ShowingErrorsOnTimer.
template <typename... Target>
auto GuardedTimer(Target... target)
{
    return guarding::Through(&ShowingErrorsOnTimer, guarding::HandlerOf(std::move(target)...));
}

// Clicks a menu item or toolbar action from code: runs its action only while the
// item is enabled; a disabled item does nothing. Returns whether it ran.
bool ClickItem(QAction* item);
// The same for a button.
bool ClickButton(QAbstractButton* button);

// The form keys: pressing `key` anywhere in `form` clicks `button` (when enabled),
// before the focused control sees the key.
void BindKey(QWidget* form, int key, QAbstractButton* button);

// Enables or disables every push or tool button inside `container` (entering
// group boxes, panels and pages), with the wait cursor while disabled.
void SetButtonsEnabled(QWidget* container, bool enabled);
// Makes every single-line edit inside `container` read-only (grey) or editable.
void SetReadOnly(QWidget* container, bool readOnly);
// Empties every input inside `container`: edits, memos, combo and list boxes
// (items and text), check boxes.
void ClearInputs(QWidget* container);
// Warns label + "不能为空！" or label + "不能为0！" and focuses the edit or combo box
// when its text is empty or "0". True means the value is refused.
bool CheckRequired(QWidget* control, const QString& label);

// Limits an edit that feeds a column to what the column holds, as the database declares
// it, unless the form has set a smaller limit. Every edit whose text goes into a column
// calls it. A column the database cannot describe leaves the edit as it is (logged).
void LimitToColumn(QLineEdit* edit, const QString& table, const QString& column);

// Mouse-wheel notches on the focused grid move its current row instead of scrolling.
void WheelToArrows(QTableView* grid);
// A read-only grid named `name` over `model`: whole rows, one at a time, no row numbers, the
// last column taking the width left, wheel notches moving the current row.
QTableView* NewReadOnlyGrid(QWidget* parent, const char* name, QAbstractItemModel* model);
// Enter is swallowed in `form` and moves the focus to the next control.
void EnterMovesFocus(QWidget* form);
// Title click on a list grid: ascending (red, "▲") then descending (blue, "▼");
// the rows already fetched are sorted, the query is not run again. The grid's
// model must be a QSortFilterProxyModel over the query.
void SortByTitle(QTableView* grid, int column);
// Connects the title clicks of `grid` to SortByTitle.
void SortOnTitleClick(QTableView* grid);

// Fixed lists.
void FillCardKinds(QStringList& list, bool all);
void FillCardLevels(QStringList& list, bool all);
void FillConsumeKinds(QStringList& list);

// A push button named `name` (its object name) with its caption, which Enter never clicks by
// default (Enter moves the focus in the forms).
QPushButton* NewButton(QWidget* parent, const char* name, const QString& caption);
// Makes `edit` at least wide enough to show `widest` (the longest value it shows, such as a
// date and time "0000-00-00 00:00:00") whole.
void FitToText(QLineEdit* edit, const QString& widest);
// An edit named `name`; with `maxLength` above 0 it takes at most that many characters, with
// `allowed` only texts that pattern matches whole (e.g. "[0-9]*").
QLineEdit* NewEdit(QWidget* parent, const char* name, int maxLength = 0, const char* allowed = nullptr);
// A drop-down list named `name` (the operator chooses, never types).
QComboBox* NewDropDown(QWidget* parent, const char* name);
// A spin box named `name` from `minimum` to `maximum`.
QSpinBox* NewSpin(QWidget* parent, const char* name, int minimum, int maximum);
