// The game's diagnostic categories, one per area, for the platform layer only.
// Warnings show on standard error by default; traces are switched on with
// QT_LOGGING_RULES='zumpling.*=true', in release builds too. The player sees
// nothing of either on screen.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcStore)   // zumpling.store: the best-score store
Q_DECLARE_LOGGING_CATEGORY(lcSound)   // zumpling.sound: sound output
Q_DECLARE_LOGGING_CATEGORY(lcStartup) // zumpling.startup: where start-up time goes
Q_DECLARE_LOGGING_CATEGORY(lcText)    // zumpling.text: the glyphs of the game's texts
Q_DECLARE_LOGGING_CATEGORY(lcWindow)  // zumpling.window: where the desktop puts the windows
Q_DECLARE_LOGGING_CATEGORY(lcInput)   // zumpling.input: the presses the game handles, its paints
