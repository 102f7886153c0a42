#include "ui/formprompter.h"

#include <QApplication>
#include <QFileDialog>

namespace {

FormPrompter* installedFormPrompter() { return dynamic_cast<FormPrompter*>(&CurrentPrompter()); }

}  // namespace

QString ChooseOpenFile(const QString& caption, const QString& filter, const QString& folder)
{
    if (FormPrompter* prompter = installedFormPrompter()) return prompter->ChooseOpenFile(caption, filter, folder);
    return QFileDialog::getOpenFileName(QApplication::activeWindow(), caption, folder, filter);
}

QString ChooseSaveFile(const QString& caption, const QString& filter, const QString& path)
{
    if (FormPrompter* prompter = installedFormPrompter()) return prompter->ChooseSaveFile(caption, filter, path);
    return QFileDialog::getSaveFileName(QApplication::activeWindow(), caption, path, filter);
}
