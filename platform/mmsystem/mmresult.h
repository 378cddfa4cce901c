// Results of the multimedia calls: sounds, the wave-out device and RIFF on memory.
// Zero is success; the other values are our own.
#pragma once

#include "platform/base/types.h"

using MMRESULT = UINT;

enum : MMRESULT {
    MMSYSERR_NOERROR = 0,
    MMSYSERR_ERROR = 1,       // the sound server failed the request
    MMSYSERR_BADDEVICEID = 2, // no such device
    MMSYSERR_NODRIVER = 3,    // no sound server, or it went away
    MMSYSERR_NOMEM = 4,
    MMSYSERR_INVALHANDLE = 5,
    MMSYSERR_INVALFLAG = 6,
    MMSYSERR_INVALPARAM = 7,

    WAVERR_BADFORMAT = 32,    // a sample format the device does not play
    WAVERR_STILLPLAYING = 33, // buffers are still queued on the device
    WAVERR_UNPREPARED = 34,   // the buffer was not prepared

    MMIOERR_FILENOTFOUND = 64,  // only memory files can be opened
    MMIOERR_CANNOTEXPAND = 65,  // memory files here have a fixed size
    MMIOERR_CHUNKNOTFOUND = 66, // no such chunk inside the parent
    MMIOERR_INVALIDFILE = 67,   // a chunk header or size that does not fit
};
