#include "ui/messageboxprompter.h"

#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTextBoundaryFinder>

namespace {

// The widest stretch of a box's line that holds no place to wrap; the box is always wider.
constexpr int kWidestUnbrokenPixels = 400;

// The run cut into lines no wider than kWidestUnbrokenPixels, never inside a character.
QString BrokenRun(const QString& run, const QFontMetrics& metrics) {
  if (metrics.horizontalAdvance(run) <= kWidestUnbrokenPixels) return run;
  QString text, line;
  QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, run);
  qsizetype start = 0;
  for (qsizetype end = characters.toNextBoundary(); end != -1; end = characters.toNextBoundary()) {
    const QString character = run.mid(start, end - start);
    start = end;
    if (!line.isEmpty() && metrics.horizontalAdvance(line + character) > kWidestUnbrokenPixels) {
      text += line + QLatin1Char('\n');
      line.clear();
    }
    line += character;
  }
  return text + line;
}

// The text as the box shows it. QMessageBox wraps a line only where the line-breaking rules
// allow (after a blank, a "/", a Chinese character) and cuts off a longer stretch at its right
// edge: a long file name in a path would be lost there, so such a stretch is cut into lines.
QString WrappedForBox(const QString& text, const QFontMetrics& metrics) {
  QString shown;
  QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
  qsizetype start = 0;
  for (qsizetype end = breaks.toNextBoundary(); end != -1; end = breaks.toNextBoundary()) {
    shown += BrokenRun(text.mid(start, end - start), metrics);
    start = end;
  }
  return shown;
}

// A message box that shows its text wrapped to fit and copies it (Ctrl+C) as it was given,
// without the line breaks added for showing it.
class PromptBox final : public QMessageBox {
 public:
  PromptBox(Icon icon, const QString& caption, const QString& text, StandardButtons buttons)
      : QMessageBox(icon, caption, QString(), buttons), text_(text) {
    setTextFormat(Qt::PlainText);
    setText(WrappedForBox(text, QFontMetrics(font())));
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (!event->matches(QKeySequence::Copy)) return QMessageBox::keyPressEvent(event);
    QGuiApplication::clipboard()->setText(text_);
  }

 private:
  QString text_;
};

QMessageBox::StandardButton Show(QMessageBox::Icon icon, const QString& caption, const QString& text,
                                 QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                 QMessageBox::StandardButton defaultButton = QMessageBox::Ok) {
  PromptBox box(icon, caption, text, buttons);
  box.setDefaultButton(defaultButton);
  return QMessageBox::StandardButton(box.exec());
}

}  // namespace

void MessageBoxPrompter::ShowWarning(const QString& text, const QString& caption) {
  Show(QMessageBox::Warning, caption, text);
}

void MessageBoxPrompter::ShowInfo(const QString& text, const QString& caption) {
  Show(QMessageBox::Information, caption, text);
}

void MessageBoxPrompter::ShowError(const QString& text, const QString& caption) {
  Show(QMessageBox::Critical, caption, text);
}

bool MessageBoxPrompter::AskYesNo(const QString& text, const QString& caption, DefaultAnswer byDefault) {
  const QMessageBox::StandardButton defaultButton = byDefault == DefaultAnswer::No ? QMessageBox::No : QMessageBox::Yes;
  return Show(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, defaultButton) ==
         QMessageBox::Yes;
}

void UseMessageBoxes() {
  static MessageBoxPrompter prompter;
  SetDefaultPrompter(&prompter);
}
