#pragma once
// The program's prompter: modal QMessageBox with the warning, information, critical or
// question icon.
#include "core/prompter.h"

class MessageBoxPrompter : public Prompter {
 public:
  void ShowWarning(const QString& text, const QString& caption) override;
  void ShowInfo(const QString& text, const QString& caption) override;
  void ShowError(const QString& text, const QString& caption) override;
  bool AskYesNo(const QString& text, const QString& caption) override;
};

// Makes the message-box prompter the default one (programs with windows call it first).
void UseMessageBoxes();
