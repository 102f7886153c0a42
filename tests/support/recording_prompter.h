#pragma once
// A prompter for tests: records every message and answers questions from a queue (when the
// queue is empty, with the question's default answer, as Return would), so no window ever
// blocks.

#include "core/prompter.h"

#include <QList>
#include <QString>

struct RecordedPrompt {
  QString kind;  // "warning", "info", "error", "question"
  QString text;
  QString caption;
  DefaultAnswer byDefault = DefaultAnswer::Yes;  // a question's answer on Return
};

class RecordingPrompter : public Prompter {
 public:
  void ShowWarning(const QString& text, const QString& caption) override { Record("warning", text, caption); }
  void ShowInfo(const QString& text, const QString& caption) override { Record("info", text, caption); }
  void ShowError(const QString& text, const QString& caption) override { Record("error", text, caption); }
  bool AskYesNo(const QString& text, const QString& caption, DefaultAnswer byDefault) override {
    Record("question", text, caption, byDefault);
    return answers.isEmpty() ? byDefault == DefaultAnswer::Yes : answers.takeFirst();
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
  void Record(const char* kind, const QString& text, const QString& caption,
              DefaultAnswer byDefault = DefaultAnswer::Yes) {
    prompts.append({QString::fromLatin1(kind), text, caption, byDefault});
  }
};
