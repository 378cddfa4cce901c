#include "platform/log.h"

Q_LOGGING_CATEGORY(lcSound, "zumpling.sound", QtWarningMsg)
