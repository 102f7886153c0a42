#pragma once
// A prompter for tests: records every message and answers questions from a queue
// (Yes when the queue is empty), so no window ever blocks.

#include "core/prompter.h"

#include <QList>
#include <QString>

struct RecordedPrompt {
  QString kind;  // "warning", "info", "error", "question"
  QString text;
  QString caption;
};

class RecordingPrompter : public Prompter {
 public:
  void ShowWarning(const QString& text, const QString& caption) override { Record("warning", text, caption); }
  void ShowInfo(const QString& text, const QString& caption) override { Record("info", text, caption); }
  void ShowError(const QString& text, const QString& caption) override { Record("error", text, caption); }
  bool AskYesNo(const QString& text, const QString& caption) override {
    Record("question", text, caption);
    return answers.isEmpty() ? true : answers.takeFirst();
  }

  // The texts shown, in order.
  QStringList Texts() const {
    QStringList texts;
    for (const RecordedPrompt& prompt : prompts) texts << prompt.text;
    return texts;
  }

  QList<RecordedPrompt> prompts;
  QList<bool> answers;  // answers to the next questions, in order

 private:
  void Record(const char* kind, const QString& text, const QString& caption) {
    prompts.append({QString::fromLatin1(kind), text, caption});
  }
};
