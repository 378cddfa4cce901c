// Start-up: a trace of where the time goes from the program's start to its
// first frame, and work that waits until that frame is on the screen.
#pragma once

#include <functional>

namespace zplat {

// Notes a point of the start-up in the log category zumpling.startup, with the
// milliseconds since the program was loaded. Off unless traces are asked for
// (QT_LOGGING_RULES="zumpling.startup.debug=true"), and then nearly free.
void StartupMark(const char* pszWhat);

// Runs fn on the user-interface thread once the program's first frame has been
// painted and handed to the screen: for work that nothing on the first frame
// needs. After that frame, fn runs at the next turn of the event loop. Jobs
// run in the order they were added.
void RunAfterFirstFrame(std::function<void()> fn);

// Called by the paint path when a window has painted a frame.
void NoteFramePainted();

// Whether the first frame has been painted (for tests).
bool IsFirstFramePainted();

} // namespace zplat
