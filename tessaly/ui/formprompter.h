#pragma once
// The prompts of the forms beyond message boxes and questions: file choosers. They
// go through the same replaceable prompter: a prompter installed with SetPrompter
// that also derives from FormPrompter answers them (the tests' recorder does);
// otherwise the file dialog (ui/filedialog.h) is shown.
#include <QString>

#include "core/prompter.h"

class FormPrompter : public Prompter {
public:
    // The path of an existing file the operator chose, or empty when cancelled.
    // `filter` is a Qt filter text ("JPEG Image File (*.jpg);;...").
    virtual QString ChooseOpenFile(const QString& caption, const QString& filter, const QString& folder) = 0;
    // The path the operator chose to write, or empty when cancelled.
    virtual QString ChooseSaveFile(const QString& caption, const QString& filter, const QString& path) = 0;
};

// Through the installed prompter when it is a FormPrompter, else the file dialog.
QString ChooseOpenFile(const QString& caption, const QString& filter, const QString& folder = {});
QString ChooseSaveFile(const QString& caption, const QString& filter, const QString& path = {});
