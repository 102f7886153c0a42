#include "systemini.h"

#include "appdir.h"
#include "inifile.h"

namespace {

const QString kSection = QStringLiteral("SYSTEM");

// The integer value of the key, or the default when the key is missing. A value
// that is not an integer gives the default and a problem text.
int IntegerValue(const IniFile& ini, const QString& key, int defaultValue, QStringList& problems)
{
    const QString text = ini.value(kSection, key, QString::number(defaultValue)).trimmed();
    bool ok = false;
    const int value = text.toInt(&ok);
    if (ok)
        return value;
    problems << QStringLiteral("system.ini 中 [SYSTEM] %1 的值“%2”不是整数，已按 %3 处理")
                    .arg(key, text, QString::number(defaultValue));
    return defaultValue;
}

} // namespace

WorkstationSettings ReadSystemIni()
{
    return ReadSystemIni(AppDir() + QLatin1String(kSystemIniFileName));
}

WorkstationSettings ReadSystemIni(const QString& path)
{
    const IniFile ini(path);
    WorkstationSettings settings;
    settings.readerPort = IntegerValue(ini, QStringLiteral("Rport"), 1, settings.problems);
    settings.backupOnExit = IntegerValue(ini, QStringLiteral("IsBackUp"), 0, settings.problems) == 1;
    return settings;
}
