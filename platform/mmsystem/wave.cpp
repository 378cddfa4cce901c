/*
 * Turns a RIFF WAVE image in memory into a format and a pointer to its samples, without copying
 * them. ParseWave walks the bytes through the mmio calls, has IsPlayablePcm judge the format, and
 * only then looks for the samples. The walk only moves forward, so a "data" chunk that comes
 * before "fmt " is not found.
 */
#include "platform/mmsystem/wave.h"

#include <bit>
#include <climits>

#include "platform/mmsystem/mmio.h"

namespace zplat {

// The "fmt " bytes are read straight into a struct, with no byte swapping.
static_assert(std::endian::native == std::endian::little, "WAVE data is little-endian");

bool IsPlayablePcm(const WAVEFORMATEX& format) {
    if (format.wFormatTag != WAVE_FORMAT_PCM)
        return false;
    if (format.wBitsPerSample != 8 && format.wBitsPerSample != 16)
        return false;
    if (format.nChannels < 1 || format.nChannels > 8)
        return false;
    if (format.nSamplesPerSec < 1000 || format.nSamplesPerSec > 384000)
        return false;
    // 16-bit stereo must give 2 * 16 / 8 = 4. The result is at least 1, so ParseWave can divide by
    // it.
    return format.nBlockAlign == format.nChannels * format.wBitsPerSample / 8;
}

const char* ParseWave(const void* pBytes, size_t nBytes, WaveSound& sound) {
    // The size has to fit cchBuffer, which is a LONG.
    if (!pBytes || nBytes == 0 || nBytes > static_cast<size_t>(LONG_MAX))
        return "no bytes";
    MMIOINFO info;
    info.fccIOProc = FOURCC_MEM;
    info.pchBuffer = static_cast<const char*>(pBytes);
    info.cchBuffer = static_cast<LONG>(nBytes);
    HMMIO hmmio = mmioOpen(nullptr, &info, MMIO_READ);
    if (!hmmio)
        return "cannot open the bytes as a memory file";

    const char* pszError = nullptr;
    MMCKINFO form;
    form.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    MMCKINFO chunk;
    chunk.ckid = mmioFOURCC('f', 'm', 't', ' ');
    // A longer "fmt " chunk is accepted: mmioAscend goes by the chunk's recorded size, not by how
    // much was read.
    PCMWAVEFORMAT pcm{};
    if (mmioDescend(hmmio, &form, nullptr, MMIO_FINDRIFF) != MMSYSERR_NOERROR)
        pszError = "no RIFF WAVE form";
    else if (mmioDescend(hmmio, &chunk, &form, MMIO_FINDCHUNK) != MMSYSERR_NOERROR)
        pszError = "no \"fmt \" chunk";
    else if (chunk.cksize < sizeof pcm ||
             mmioRead(hmmio, reinterpret_cast<char*>(&pcm), sizeof pcm) != sizeof pcm)
        pszError = "short \"fmt \" chunk";
    else if (mmioAscend(hmmio, &chunk, 0) != MMSYSERR_NOERROR)
        pszError = "broken \"fmt \" chunk";
    else {
        // Filled in before the checks below, so a failed parse can leave a format here with pData
        // untouched.
        sound.format.wFormatTag = pcm.wf.wFormatTag;
        sound.format.nChannels = pcm.wf.nChannels;
        sound.format.nSamplesPerSec = pcm.wf.nSamplesPerSec;
        sound.format.nAvgBytesPerSec = pcm.wf.nAvgBytesPerSec;
        sound.format.nBlockAlign = pcm.wf.nBlockAlign;
        sound.format.wBitsPerSample = pcm.wBitsPerSample;
        sound.format.cbSize = 0;
        chunk.ckid = mmioFOURCC('d', 'a', 't', 'a');
        if (!IsPlayablePcm(sound.format))
            pszError = "not a PCM format the sound output plays";
        else if (mmioDescend(hmmio, &chunk, &form, MMIO_FINDCHUNK) != MMSYSERR_NOERROR)
            pszError = "no \"data\" chunk";
        else if (chunk.cksize < sound.format.nBlockAlign)
            pszError = "no samples";
        else {
            // The offset counts from the start of the buffer, so the caller's bytes must outlive
            // the sound.
            sound.pData = static_cast<const BYTE*>(pBytes) + chunk.dwDataOffset;
            // Drops a partial last frame: 10 bytes in frames of 4 become 8.
            sound.nBytes = chunk.cksize - chunk.cksize % sound.format.nBlockAlign;
        }
    }
    mmioClose(hmmio, 0);
    return pszError;
}

} // namespace zplat
