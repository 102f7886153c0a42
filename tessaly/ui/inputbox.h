#pragma once
// `InputBox`: a small modal dialog asking for one line of text, with a caption, a prompt
// and a default text. It goes through the form runner (object name "InputBox"), so tests
// type into its edit `edt` and click `btnok` or `btncancel`.
#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

class TInputBox : public QDialog {
    Q_OBJECT
public:
    TInputBox(QWidget* owner, const QString& caption, const QString& prompt, const QString& text);

    QLabel* lblprompt;
    QLineEdit* edt;
    QPushButton* btnok;      // "确定"
    QPushButton* btncancel;  // "取消"
};

// The text typed when "确定" was clicked; the default text when the box was cancelled.
QString InputBox(QWidget* owner, const QString& caption, const QString& prompt, const QString& text = {});
