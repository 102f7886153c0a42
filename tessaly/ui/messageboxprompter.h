#pragma once
// The program's prompter: modal QMessageBox with the warning, information, critical or
// question icon; a question's default button (Return) gives the default answer it is asked
// with, its escape button (Esc) No. A stretch of text with no place to wrap that is wider than
// the box (a long file name in a path) is shown cut into lines, so the whole of it can be
// read; Ctrl+C copies the text as it was given.
#include "core/prompter.h"

class MessageBoxPrompter : public Prompter {
 public:
  void ShowWarning(const QString& text, const QString& caption) override;
  void ShowInfo(const QString& text, const QString& caption) override;
  void ShowError(const QString& text, const QString& caption) override;
  bool AskYesNo(const QString& text, const QString& caption, DefaultAnswer byDefault) override;
};

// Makes the message-box prompter the default one (programs with windows call it first).
void UseMessageBoxes();
