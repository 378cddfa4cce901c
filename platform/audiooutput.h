// The sound output shared by PlaySound and the wave-out device: one connection to
// the desktop's sound server (PulseAudio, or PipeWire through its PulseAudio
// service), made on first use and remade after the server went away, with a
// thread of its own that runs every callback. Private to platform/.
#pragma once

#include <functional>

#include <pulse/pulseaudio.h>

namespace zplat::audio {

// Holds the output's lock for the length of one call. The first one starts the
// output thread; on that thread (inside a callback) the lock is already held.
// Tests false once the program is ending or when the thread cannot start.
class OutputLock {
public:
    OutputLock();
    ~OutputLock();
    OutputLock(const OutputLock&) = delete;
    OutputLock& operator=(const OutputLock&) = delete;

    explicit operator bool() const { return m_pLoop != nullptr; }

private:
    pa_threaded_mainloop* m_pLoop = nullptr;
    bool m_bLocked = false;
};

// Down first: the state before any connection is zero.
enum class Link { Down, Connecting, Ready };

// With the lock held. Starts a connection when there is none and never waits
// for it.
Link Connect();
// As Connect, then waits at most nMilliseconds for the server to answer.
Link ConnectAndWait(int nMilliseconds);
// The connected context, or null.
pa_context* Context();
// Why the output is down, for a trace line.
const char* FailureReason();

bool OnOutputThread();
// Wakes the callers waiting in WaitFor.
void Signal();
// Waits, with the lock released meanwhile, until done() is true or the time is
// up; answers done(). Off the output thread only: there it just answers done().
bool WaitFor(const std::function<bool()>& done, int nMilliseconds);
// Runs fn on the output thread with the lock held, and waits for it to finish.
void RunOnOutputThread(const std::function<void()>& fn);

// Lets go of a stream: no more callbacks into the player, and the stream ends on
// the server. One still being created is ended once the server has made it,
// or it would live on there, a silent stream nobody owns.
void RetireStream(pa_stream* pStream);

// Stream settings shared by the players: the game's name on the stream, and a
// short buffer so that a pop sounds at once.
pa_proplist* NewStreamProperties(const char* pszName);
pa_buffer_attr LowLatencyBuffer(const pa_sample_spec& sampleFormat);

} // namespace zplat::audio

// Called with the lock held when the connection comes up or goes, and when the
// program ends (bDelivering false: nothing may call back into the game then).
void PlaySoundConnectionReady();
void PlaySoundConnectionLost();
void WaveOutConnectionLost(bool bDelivering);
