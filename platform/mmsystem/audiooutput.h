// The sound output shared by PlaySound and the wave-out device: the sound
// library, loaded at run time on a thread of its own; one connection to the
// desktop's sound server (PulseAudio, or PipeWire through its PulseAudio
// service), made as soon as the library is there and remade after the server
// went away; and the library's thread that runs every callback. The players
// register their handlers here; the output knows none of them. Private to
// platform/.
#pragma once

#include <functional>

#include "platform/mmsystem/pulselib.h"
#include "platform/mmsystem/wave.h"

namespace zplat::audio {

// Where the sound library stands. Loading until the loader thread is done, then
// Loaded for good, or Missing for good: the game then plays silently.
enum class Library { Loading, Loaded, Missing };

// Starts loading the library on a thread of its own unless that has begun, and
// answers where it stands now. Never waits. Any thread.
Library StartLoading();

// Holds the output's lock for the length of one call. The first one waits for
// the library (starting the load if need be) and starts the output thread; on
// that thread (inside a callback) the lock is already held. Tests false once
// the program is ending, when the library is missing or when the thread
// cannot start.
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

// A player's handlers. pfnReady: the connection has come up. pfnLost: the
// connection went, or the program ends (bDelivering false: nothing may call
// back into the game then). Both are called with the lock held; pfnLost is also
// called once, with no lock, when the library turns out to be missing.
struct OutputClient {
    void (*pfnReady)();
    void (*pfnLost)(bool bDelivering);
};
// Registers a player's handlers; registering again does nothing. Any thread.
void AddClient(const OutputClient& client);

// Down first: the state before any connection is zero.
enum class Link { Down, Connecting, Ready };

// With the lock held. Starts a connection when there is none and never waits
// for it.
Link Connect();
// As Connect, then waits at most nMilliseconds for the server to answer.
Link ConnectAndWait(int nMilliseconds);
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

// How a player's PCM samples (8-bit unsigned or 16-bit signed little-endian)
// go to the server. 8-bit samples go widened to 16 bits, value for value: a
// server that pads a stream's last period with zero bytes, as PipeWire's
// PulseAudio service does, then pads with silence instead of a click.
struct PlaybackFormat {
    pa_sample_spec stream; // what the server is given
    size_t nFrame;         // bytes of one frame of the player's samples
    size_t nWiden;         // bytes the server gets for each byte of them: 1 or 2
};
PlaybackFormat PlaybackFormatOf(const WAVEFORMATEX& format);

// How far ahead of what is heard a stream's samples are buffered: Short for a
// sound that answers a click and must follow it at once, Long for music that
// plays on and must not drop out while the machine is busy.
enum class Latency { Short, Long };

// With the lock held and the connection up: a playback stream in the given
// format, with the game's name on it and a buffer of the given latency,
// connected to the default sink. onState, onWritable and onUnderflow (the
// server played the stream dry) receive pUser (onWritable counts the server's
// bytes). Null when the server refuses it.
pa_stream* OpenPlaybackStream(const PlaybackFormat& format, const char* pszName, Latency latency,
                              pa_stream_notify_cb_t onState, pa_stream_request_cb_t onWritable,
                              pa_stream_notify_cb_t onUnderflow, void* pUser);
// Writes nBytes (whole frames) of the player's samples to the stream; answers
// as pa_stream_write.
int WriteSamples(pa_stream* pStream, const PlaybackFormat& format, const void* pSamples,
                 size_t nBytes, pa_seek_mode_t seek = PA_SEEK_RELATIVE);

// Lets go of a stream: no more callbacks into the player, and the stream ends on
// the server. One still being created is ended once the server has made it,
// or it would live on there, a silent stream nobody owns.
void RetireStream(pa_stream* pStream);

// A player's word that the server played its stream dry while the sound still
// had samples to come: the output thread did not write in time, and a gap was
// heard. Traced under zumpling.sound at debug level, and counted
// (SoundUnderrunCount). A stream that runs dry once its sound is over, or once
// it was emptied on purpose, is no underrun.
void ReportUnderrun(pa_stream* pStream);

// A trace of a stream's step ("started", "drained", "failed") under
// zumpling.sound at debug level, with the stream's name.
void TraceStream(pa_stream* pStream, const char* pszStep);

} // namespace zplat::audio
