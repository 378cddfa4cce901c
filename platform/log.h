// The game's diagnostic categories, zumpling.<area>: warnings show on standard
// error by default, traces with QT_LOGGING_RULES="zumpling.*.debug=true".
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSound)
Q_DECLARE_LOGGING_CATEGORY(lcStartup)
