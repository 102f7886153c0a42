/*
 * Runs the program's file dialog with a proxy model over the dialog's file list. The proxy
 * rewrites only the displayed text of the size and date columns in the program's locale and passes
 * every other column and role through. The proxy is owned by the dialog, which lives on the stack
 * for one modal call, so both are gone when the function returns.
 */
#include "ui/filedialog.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>

namespace {

// The list's size and date columns in the program's locale.
class LocaleFileColumns : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override
    {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        // Only display text over a QFileSystemModel source is rewritten; icons, tooltips and edit
        // roles keep the source's values.
        if (role != Qt::DisplayRole || !files) return QIdentityProxyModel::data(index, role);
        const QModelIndex file = mapToSource(index);
        switch (index.column()) {
        case SizeColumn:
            // Folders fall through to the source's own text in the size column.
            if (!files->isDir(file)) return QLocale().formattedDataSize(files->size(file));
            break;
        // ShortFormat keeps the date and time short in the locale's own order.
        case DateColumn: return QLocale().toString(files->lastModified(file), QLocale::ShortFormat);
        }
        return QIdentityProxyModel::data(index, role);
    }

private:
    // QFileSystemModel's columns: name, size, kind, date modified.
    static constexpr int SizeColumn = 1;
    static constexpr int DateColumn = 3;
};

}  // namespace

QString RunFileDialog(FileDialogKind kind, QWidget* owner, const QString& caption, const QString& path,
                      const QString& filter)
{
    QFileDialog dialog(owner, caption, path, filter);
    dialog.setObjectName(QStringLiteral("filedialog"));
    if (kind == FileDialogKind::Save)
        dialog.setAcceptMode(QFileDialog::AcceptSave);
    else
        dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setProxyModel(new LocaleFileColumns(&dialog));
    // A cancelled dialog gives an empty string, which callers read as no choice.
    if (dialog.exec() != QDialog::Accepted) return {};
    // value(0) yields an empty string rather than failing if no file was selected.
    return dialog.selectedFiles().value(0);
}
