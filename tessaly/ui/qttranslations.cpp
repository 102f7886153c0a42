#include "ui/qttranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QPointer>
#include <QTranslator>

namespace {
Q_LOGGING_CATEGORY(lcTranslations, "tessaly.translations")

// Qt asks the file dialog's kinds of entry ("Folder", "%1 File") under the icon provider's
// name, while the catalogue holds them under the file dialog's: looked up there.
class QtCatalogue : public QTranslator {
public:
    using QTranslator::QTranslator;

    QString translate(const char* context, const char* sourceText, const char* disambiguation, int n) const override
    {
        const QString text = QTranslator::translate(context, sourceText, disambiguation, n);
        if (!text.isEmpty() || qstrcmp(context, "QAbstractFileIconProvider") != 0) return text;
        return QTranslator::translate("QFileDialog", sourceText, disambiguation, n);
    }
};
}

bool UseChineseQtTexts()
{
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    static QPointer<QTranslator> loaded;  // goes with the application
    if (loaded) return true;
    auto* translator = new QtCatalogue(QCoreApplication::instance());
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), folder) || !QCoreApplication::installTranslator(translator)) {
        qCWarning(lcTranslations) << "Qt's Chinese catalogue qtbase_zh_CN.qm is not in" << folder
                                  << "(package qt6-translations-l10n): Qt's dialogs stay English";
        delete translator;
        return false;
    }
    loaded = translator;
    return true;
}
