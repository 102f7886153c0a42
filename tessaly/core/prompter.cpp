#include "prompter.h"

#include <QMessageBox>
#include <atomic>

namespace {

MessageBoxPrompter& DefaultPrompter() {
  static MessageBoxPrompter prompter;
  return prompter;
}

std::atomic<Prompter*> currentPrompter{nullptr};

}  // namespace

Prompter& CurrentPrompter() {
  Prompter* prompter = currentPrompter.load();
  return prompter ? *prompter : DefaultPrompter();
}

Prompter* SetPrompter(Prompter* prompter) {
  Prompter* previous = currentPrompter.exchange(prompter);
  return previous ? previous : &DefaultPrompter();
}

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
