#pragma once
// Small pieces the account forms build their controls from.
#include <QString>

#include <initializer_list>
#include <utility>

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QWidget;

// An edit named `name` (its object name) that takes at most `length` characters (any number
// when `length` is 0).
QLineEdit* NamedEdit(QWidget* parent, const char* name, int length = 0);
// A read-only edit named `name` (its object name) that shows a value of the account.
QLineEdit* ShownEdit(QWidget* parent, const char* name);
// An edit named `name` that takes at most `length` characters (any number when 0) of
// `allowed` (a character class such as "0-9.").
QLineEdit* TypedEdit(QWidget* parent, const char* name, int length, const QString& allowed);
// A label named `name` showing `text`.
QLabel* NamedLabel(QWidget* parent, const char* name, const QString& text);
// A drop-down list named `name`.
QComboBox* NamedCombo(QWidget* parent, const char* name);
// Adds "caption" and the control on row `row` of `grid`, from column `column` on.
void AddField(QGridLayout* grid, int row, int column, const QString& caption, QWidget* control);
// A group box titled `title` with the captions and controls two to a row.
class QGroupBox;
QGroupBox* FieldGroup(QWidget* parent, const QString& title,
                      std::initializer_list<std::pair<const char*, QWidget*>> fields);

// The desktop reader's port and baud rate from the settings.
int ReaderPort();
int ReaderBaud();
