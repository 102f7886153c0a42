#pragma once
// The file dialog of the program. Where the desktop offers no dialog of its own, Qt shows its
// own, whose list writes dates and sizes in the session's language ("13 Dec", "0 bytes")
// whatever the program's locale: this one writes them in the program's locale (Chinese, see
// qttranslations.h), as the rest of the dialog reads.
#include <QString>

class QWidget;

enum class FileDialogKind { Open, Save };

// The path the operator chose (an existing file to open, or a path to write), or empty when
// cancelled. `filter` is a Qt filter text ("文本文件 (*.txt);;...").
QString RunFileDialog(FileDialogKind kind, QWidget* owner, const QString& caption, const QString& path,
                      const QString& filter);
