// Termination signals as a request to quit. A desktop that logs out, a
// terminal's Ctrl+C or a plain `kill` ends the game like its close box, so the
// best scores are stored rather than lost. Plain POSIX: the toolkit side
// watches the pipe's read end.
#pragma once

#include <chrono>
#include <functional>

namespace zplat {

// Takes SIGTERM, SIGINT and SIGHUP, each unless the parent left it ignored
// (`nohup zumpling` survives a hang-up). A signal writes one byte to a pipe
// and interrupts the blocking call the main thread is in (no SA_RESTART), so
// the quit is seen at once. If it is not seen within nGraceSeconds, or the
// same signal comes again, the signal's own default action ends the process.
// Answers the pipe's read end (non-blocking), or -1. Safe to call again: the
// pipe stays, the dispositions are set anew.
int WatchQuitSignals(unsigned nGraceSeconds = 3);

// The signal that asked to quit, or 0. For a blocking call's EINTR loop: stop
// retrying once this is non-zero.
int QuitSignalled();

// The event loop has taken the request: the grace period ends, the quit goes
// the normal way from here.
void QuitSignalNoticed();

// While one lives (a save of the best scores under way), a grace period that
// runs out does not end the process: the save is let finish, and the event
// loop then has one more second to take the request.
class QuitWaitsFor {
public:
    QuitWaitsFor();
    ~QuitWaitsFor();
    QuitWaitsFor(const QuitWaitsFor&) = delete;
    QuitWaitsFor& operator=(const QuitWaitsFor&) = delete;
};

// Runs the work (the toolkit's own end, once the game's is done) and returns
// when it does. Should it still run after the limit, pfnSay says so and the
// process ends at once with nExitCode, without waiting for it any longer nor
// running the program's later ends: the game, its window gone and its scores
// stored, does not stay behind as a process that never ends.
void FinishWithin(std::chrono::milliseconds limit, int nExitCode, void (*pfnSay)(),
                  const std::function<void()>& work);

} // namespace zplat
