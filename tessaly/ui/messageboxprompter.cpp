#include "ui/messageboxprompter.h"

#include <QMessageBox>

void MessageBoxPrompter::ShowWarning(const QString& text, const QString& caption) {
  QMessageBox::warning(nullptr, caption, text);
}

void MessageBoxPrompter::ShowInfo(const QString& text, const QString& caption) {
  QMessageBox::information(nullptr, caption, text);
}

void MessageBoxPrompter::ShowError(const QString& text, const QString& caption) {
  QMessageBox::critical(nullptr, caption, text);
}

bool MessageBoxPrompter::AskYesNo(const QString& text, const QString& caption) {
  return QMessageBox::question(nullptr, caption, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void UseMessageBoxes() {
  static MessageBoxPrompter prompter;
  SetDefaultPrompter(&prompter);
}
