#pragma once
// Operators' rights: the 15 characters of qx.qx, '1' where right k is granted.
#include <QList>
#include <QString>

inline constexpr int kRightCount = 15;
inline constexpr const char* kAdministrator = "管理员";

// True when position `position` (1 to 15) of the rights text is '1'; a text too
// short for the position grants nothing.
bool HasRight(const QString& rights, int position);

// The rights text of 15 flags, '1' for granted and '0' for not.
QString RightsString(const QList<bool>& granted);

// True for the administrator, who alone manages operators, changes the password
// and initialises the system.
bool IsAdministrator(const QString& operatorName);
