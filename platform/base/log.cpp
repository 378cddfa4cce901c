#include "platform/base/log.h"

// Warnings and above by default; debug and info only when switched on.
Q_LOGGING_CATEGORY(lcStore, "zumpling.store", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSound, "zumpling.sound", QtWarningMsg)
Q_LOGGING_CATEGORY(lcStartup, "zumpling.startup", QtWarningMsg)
Q_LOGGING_CATEGORY(lcText, "zumpling.text", QtWarningMsg)
Q_LOGGING_CATEGORY(lcWindow, "zumpling.window", QtWarningMsg)
