#pragma once
// Message boxes and questions go through one replaceable prompter, so tests can record the
// texts and answer questions without a window blocking. The default shows QMessageBox.

#include <QString>

class Prompter {
 public:
  virtual ~Prompter() = default;
  virtual void ShowWarning(const QString& text, const QString& caption) = 0;
  virtual void ShowInfo(const QString& text, const QString& caption) = 0;
  virtual void ShowError(const QString& text, const QString& caption) = 0;
  // True for Yes.
  virtual bool AskYesNo(const QString& text, const QString& caption) = 0;
};

// The prompter in use.
Prompter& CurrentPrompter();

// Installs a prompter (not owned) and returns the previous one; nullptr restores the
// message-box prompter.
Prompter* SetPrompter(Prompter* prompter);

// The default: modal QMessageBox with the warning, information, critical or question icon.
class MessageBoxPrompter : public Prompter {
 public:
  void ShowWarning(const QString& text, const QString& caption) override;
  void ShowInfo(const QString& text, const QString& caption) override;
  void ShowError(const QString& text, const QString& caption) override;
  bool AskYesNo(const QString& text, const QString& caption) override;
};
