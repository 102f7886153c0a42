#include "ui/qttranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QTranslator>

namespace {
Q_LOGGING_CATEGORY(lcTranslations, "tessaly.translations")
}

bool UseChineseQtTexts()
{
    static QPointer<QTranslator> loaded;  // goes with the application
    if (loaded) return true;
    auto* translator = new QTranslator(QCoreApplication::instance());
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
