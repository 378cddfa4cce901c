// Fuzz target for the RIFF walk: any bytes, walked as PlaySound and the wave
// player walk a WAVE resource. Built with clang's libFuzzer and the address and
// undefined-behaviour sanitizers; a chunk found must lie inside the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/mmsystem/mmio.h"
#include "platform/mmsystem/wave.h"

namespace {

void Require(bool condition) {
    if (!condition)
        std::abort();
}

// The walk of the wave player: the form, "fmt " read up to its 16 bytes, then
// "data" read whole into a buffer of the size the chunk claims.
void WalkAsThePlayerDoes(const uint8_t* data, size_t size) {
    MMIOINFO info;
    info.fccIOProc = FOURCC_MEM;
    info.pchBuffer = reinterpret_cast<const char*>(data);
    info.cchBuffer = static_cast<LONG>(size);
    HMMIO h = mmioOpen(nullptr, &info, MMIO_READWRITE);
    if (!h)
        return;
    MMCKINFO parent;
    parent.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    MMCKINFO child;
    child.ckid = mmioFOURCC('f', 'm', 't', ' ');
    PCMWAVEFORMAT format;
    if (mmioDescend(h, &parent, nullptr, MMIO_FINDRIFF) == MMSYSERR_NOERROR &&
        mmioDescend(h, &child, &parent, MMIO_FINDCHUNK) == MMSYSERR_NOERROR) {
        Require(child.dwDataOffset + uint64_t{child.cksize} <= size);
        const LONG n =
            static_cast<LONG>(child.cksize < sizeof format ? child.cksize : sizeof format);
        Require(mmioRead(h, reinterpret_cast<char*>(&format), n) == n);
        if (mmioAscend(h, &child, 0) == MMSYSERR_NOERROR) {
            child.ckid = mmioFOURCC('d', 'a', 't', 'a');
            if (mmioDescend(h, &child, &parent, MMIO_FINDCHUNK) == MMSYSERR_NOERROR) {
                std::vector<char> samples(child.cksize);
                Require(mmioRead(h, samples.data(), static_cast<LONG>(child.cksize)) ==
                        static_cast<LONG>(child.cksize));
            }
        }
    }
    mmioClose(h, 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WalkAsThePlayerDoes(data, size);
    zplat::WaveSound sound;
    if (!zplat::ParseWave(data, size, sound)) {
        Require(sound.pData >= data && sound.pData + sound.nBytes <= data + size);
        Require(sound.nBytes > 0 && sound.nBytes % sound.format.nBlockAlign == 0);
        // Every sample is read, so that the sanitizer sees any byte out of bounds.
        unsigned sum = 0;
        for (size_t i = 0; i < sound.nBytes; ++i)
            sum += sound.pData[i];
        volatile unsigned sink = sum;
        (void)sink;
    }
    return 0;
}
