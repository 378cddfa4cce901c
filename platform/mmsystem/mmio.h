// RIFF on memory: a fixed block of bytes opened as a file and walked chunk by chunk.
// Every chunk found lies wholly inside its parent and inside the buffer, so a caller
// can read or allocate a chunk's size without further checks.
#pragma once

#include "platform/base/types.h"
#include "platform/mmsystem/mmresult.h"

using FOURCC = DWORD;

constexpr FOURCC mmioFOURCC(char a, char b, char c, char d) {
    return static_cast<FOURCC>(static_cast<BYTE>(a)) |
           (static_cast<FOURCC>(static_cast<BYTE>(b)) << 8) |
           (static_cast<FOURCC>(static_cast<BYTE>(c)) << 16) |
           (static_cast<FOURCC>(static_cast<BYTE>(d)) << 24);
}

constexpr FOURCC FOURCC_RIFF = mmioFOURCC('R', 'I', 'F', 'F');
constexpr FOURCC FOURCC_MEM = mmioFOURCC('M', 'E', 'M', ' ');

// How a memory file is opened. Set fccIOProc to FOURCC_MEM, pchBuffer and
// cchBuffer to the bytes, and adwInfo[0] (the growth step) to 0. wErrorRet
// receives the reason when the open fails.
struct MMIOINFO {
    DWORD dwFlags = 0;
    FOURCC fccIOProc = 0;
    UINT wErrorRet = 0;
    LONG cchBuffer = 0;
    const char* pchBuffer = nullptr; // never written: the layer has no write call
    DWORD adwInfo[3] = {};
};

// One chunk: its id and size, the form type of a RIFF chunk, and where its data
// starts in the file.
struct MMCKINFO {
    FOURCC ckid = 0;
    DWORD cksize = 0;
    FOURCC fccType = 0;
    DWORD dwDataOffset = 0;
    DWORD dwFlags = 0;
};

struct MmioFile;
using HMMIO = MmioFile*;

// Open flags.
enum : DWORD {
    MMIO_READ = 0x0,
    MMIO_WRITE = 0x1,
    MMIO_READWRITE = 0x2,
};

// Descend flags: search from the current position for a chunk of the id in
// ckid, or for a RIFF chunk of the form type in fccType.
enum : UINT {
    MMIO_FINDCHUNK = 0x10,
    MMIO_FINDRIFF = 0x20,
};

// Only memory files: pszFileName must be null.
HMMIO mmioOpen(char* pszFileName, MMIOINFO* pmmioinfo, DWORD dwOpenFlags);
MMRESULT mmioClose(HMMIO hmmio, UINT wFlags);
// Reads up to cch bytes from the current position; the count read, or -1.
LONG mmioRead(HMMIO hmmio, char* pch, LONG cch);
MMRESULT mmioDescend(HMMIO hmmio, MMCKINFO* pmmcki, const MMCKINFO* pmmckiParent, UINT wFlags);
// Moves past the end of the chunk and its pad byte.
MMRESULT mmioAscend(HMMIO hmmio, MMCKINFO* pmmcki, UINT wFlags);
