/*
 * Keeps the current and the default prompter as atomic pointers. CurrentPrompter falls back from
 * the current one to the default, and from there to a function-local log prompter, so a null in
 * either slot never reaches a caller. Neither setter takes ownership.
 */
#include "core/prompter.h"

#include <QLoggingCategory>
#include <atomic>

namespace {

Q_LOGGING_CATEGORY(lcPrompts, "tessaly.prompts")

// Without a user interface: every text goes to the log, every question is answered No.
class LogPrompter final : public Prompter {
 public:
  void ShowWarning(const QString& text, const QString& caption) override {
    qCWarning(lcPrompts).noquote() << caption << text;
  }
  void ShowInfo(const QString& text, const QString& caption) override {
    qCInfo(lcPrompts).noquote() << caption << text;
  }
  void ShowError(const QString& text, const QString& caption) override {
    qCCritical(lcPrompts).noquote() << caption << text;
  }
  bool AskYesNo(const QString& text, const QString& caption, DefaultAnswer) override {
    qCWarning(lcPrompts).noquote() << caption << text << "(answered No)";
    return false;
  }
};

Prompter& LogDefault() {
  static LogPrompter prompter;
  return prompter;
}

std::atomic<Prompter*> defaultPrompter{nullptr};
std::atomic<Prompter*> currentPrompter{nullptr};

Prompter& DefaultPrompter() {
  Prompter* prompter = defaultPrompter.load();
  return prompter ? *prompter : LogDefault();
}

}  // namespace

Prompter& CurrentPrompter() {
  Prompter* prompter = currentPrompter.load();
  return prompter ? *prompter : DefaultPrompter();
}

Prompter* SetPrompter(Prompter* prompter) {
  Prompter* previous = currentPrompter.exchange(prompter);
  // Never returns null. With no prompter installed it hands back the default, so passing the
  // result back later installs that default explicitly instead of clearing the slot.
  return previous ? previous : &DefaultPrompter();
}

Prompter* SetDefaultPrompter(Prompter* prompter) {
  Prompter* previous = defaultPrompter.exchange(prompter);
  return previous ? previous : &LogDefault();
}
