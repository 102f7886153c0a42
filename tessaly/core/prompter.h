#pragma once
// Message boxes and questions go through one replaceable prompter, so tests can record the
// texts and answer questions without a window blocking. The program installs the
// message-box prompter (ui/messageboxprompter.h) as its default; without it, texts go to the
// log and every question is answered No.

#include <QString>

// The answer a question gives when the operator presses Return (its default button); Esc
// answers No whatever the default.
enum class DefaultAnswer { Yes, No };

class Prompter {
 public:
  virtual ~Prompter() = default;
  virtual void ShowWarning(const QString& text, const QString& caption) = 0;
  virtual void ShowInfo(const QString& text, const QString& caption) = 0;
  virtual void ShowError(const QString& text, const QString& caption) = 0;
  // True for Yes.
  virtual bool AskYesNo(const QString& text, const QString& caption, DefaultAnswer byDefault) = 0;
};

// The prompter in use.
Prompter& CurrentPrompter();

// Installs a prompter (not owned) and returns the previous one; nullptr restores the
// default prompter.
Prompter* SetPrompter(Prompter* prompter);

// Replaces the default prompter (not owned; nullptr: the log prompter) and returns the
// previous default.
Prompter* SetDefaultPrompter(Prompter* prompter);
