#include "core/systemini.h"

#include "core/appdir.h"

#include <QSettings>

namespace {


// The integer value of the key, or the default when the key is missing. A value
// that is not an integer gives the default and a problem text.
int IntegerValue(const QSettings& ini, const QString& key, int defaultValue, QStringList& problems)
{
    const QString text = ini.value(QStringLiteral("SYSTEM/") + key, QString::number(defaultValue)).toString().trimmed();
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
    const QSettings ini(path, QSettings::IniFormat);
    WorkstationSettings settings;
    settings.readerPort = IntegerValue(ini, QStringLiteral("Rport"), 1, settings.problems);
    settings.backupOnExit = IntegerValue(ini, QStringLiteral("IsBackUp"), 0, settings.problems) == 1;
    return settings;
}

bool WriteSystemIni(int readerPort, bool backupOnExit)
{
    QSettings ini(AppDir() + QLatin1String(kSystemIniFileName), QSettings::IniFormat);
    ini.setValue(QStringLiteral("SYSTEM/Rport"), QString::number(readerPort));
    ini.setValue(QStringLiteral("SYSTEM/IsBackUp"), backupOnExit ? QStringLiteral("1") : QStringLiteral("0"));
    ini.sync();
    return ini.status() == QSettings::NoError;
}
