// The entry points of libpulse that the sound output uses, looked up when the
// library is loaded at run time: the program does not link the sound library,
// so that nothing of it is loaded or resolved before the first frame shows.
// The library's own headers give the types and prototypes. Private to platform/.
#pragma once

#include <pulse/pulseaudio.h>

#define ZPLAT_PULSE_FUNCTIONS(X)                                                                   \
    X(context_connect)                                                                             \
    X(context_disconnect)                                                                          \
    X(context_errno)                                                                               \
    X(context_get_server)                                                                          \
    X(context_get_state)                                                                           \
    X(context_new_with_proplist)                                                                   \
    X(context_set_state_callback)                                                                  \
    X(context_unref)                                                                               \
    X(frame_size)                                                                                  \
    X(gettimeofday)                                                                                \
    X(operation_cancel)                                                                            \
    X(operation_unref)                                                                             \
    X(proplist_free)                                                                               \
    X(proplist_new)                                                                                \
    X(proplist_sets)                                                                               \
    X(stream_connect_playback)                                                                     \
    X(stream_disconnect)                                                                           \
    X(stream_drain)                                                                                \
    X(stream_flush)                                                                                \
    X(stream_get_index)                                                                            \
    X(stream_get_sample_spec)                                                                      \
    X(stream_get_state)                                                                            \
    X(stream_new_with_proplist)                                                                    \
    X(stream_set_state_callback)                                                                   \
    X(stream_set_underflow_callback)                                                               \
    X(stream_set_write_callback)                                                                   \
    X(stream_unref)                                                                                \
    X(stream_writable_size)                                                                        \
    X(stream_write)                                                                                \
    X(strerror)                                                                                    \
    X(threaded_mainloop_free)                                                                      \
    X(threaded_mainloop_get_api)                                                                   \
    X(threaded_mainloop_in_thread)                                                                 \
    X(threaded_mainloop_lock)                                                                      \
    X(threaded_mainloop_new)                                                                       \
    X(threaded_mainloop_set_name)                                                                  \
    X(threaded_mainloop_signal)                                                                    \
    X(threaded_mainloop_start)                                                                     \
    X(threaded_mainloop_stop)                                                                      \
    X(threaded_mainloop_unlock)                                                                    \
    X(threaded_mainloop_wait)                                                                      \
    X(timeval_add)                                                                                 \
    X(usec_to_bytes)

namespace zplat::audio {

// One member for each entry point, named as the function without its "pa_".
struct PulseLib {
#define ZPLAT_PULSE_MEMBER(name) decltype(&::pa_##name) name;
    ZPLAT_PULSE_FUNCTIONS(ZPLAT_PULSE_MEMBER)
#undef ZPLAT_PULSE_MEMBER
};

// The loaded library. Only once the output has loaded it: every caller holds
// an OutputLock, or runs on the output thread, or handles a stream of its own.
const PulseLib& Pa();

} // namespace zplat::audio
