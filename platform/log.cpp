/*
 * Defines the logging categories, which drop messages below warning level by default.
 */
#include "platform/log.h"

Q_LOGGING_CATEGORY(lcSound, "zumpling.sound", QtWarningMsg)
Q_LOGGING_CATEGORY(lcStartup, "zumpling.startup", QtWarningMsg)
