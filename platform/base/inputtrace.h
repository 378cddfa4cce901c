// The trace of what the game does with the player's presses and of its paints,
// in the logging category zumpling.input: one line for each press the game
// handles (where it fell and what it did) and one for each paint of the panel,
// each with its time of day, so that a click that seems to show nothing can be
// followed in the log. Off unless switched on with
// QT_LOGGING_RULES='zumpling.input=true', in release builds too.
#pragma once

namespace zplat {

// Whether the trace is on: a caller that has to gather its facts first asks.
bool IsInputTraced();
[[gnu::format(printf, 1, 2)]] void InputTrace(const char* fmt, ...);

} // namespace zplat
