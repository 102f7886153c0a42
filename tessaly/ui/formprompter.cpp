/*
 * Asks for file paths through the installed prompter when it also derives from FormPrompter, and
 * otherwise through the file dialog parented to the active window.
 */
#include "ui/formprompter.h"

#include <QApplication>

#include "ui/filedialog.h"

namespace {

// Null when the installed prompter is not a FormPrompter: dynamic_cast on a pointer gives null
// rather than throwing.
FormPrompter* installedFormPrompter() { return dynamic_cast<FormPrompter*>(&CurrentPrompter()); }

}  // namespace

QString ChooseOpenFile(const QString& caption, const QString& filter, const QString& folder)
{
    if (FormPrompter* prompter = installedFormPrompter()) return prompter->ChooseOpenFile(caption, filter, folder);
    return RunFileDialog(FileDialogKind::Open, QApplication::activeWindow(), caption, folder, filter);
}

QString ChooseSaveFile(const QString& caption, const QString& filter, const QString& path)
{
    if (FormPrompter* prompter = installedFormPrompter()) return prompter->ChooseSaveFile(caption, filter, path);
    return RunFileDialog(FileDialogKind::Save, QApplication::activeWindow(), caption, path, filter);
}
