#include "platform/mmsystem/mmio.h"

#include <algorithm>
#include <cstring>

struct MmioFile {
    const BYTE* pData;
    uint64_t nSize;
    uint64_t nPos;
};

namespace {

DWORD ReadU32(const BYTE* p) {
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) |
           (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24);
}

constexpr uint64_t kChunkHeader = 8;

// The data of a chunk found earlier, as a range of the file; false when the
// record does not describe a range inside the buffer.
bool ChunkRange(const MmioFile& file, const MMCKINFO& ck, uint64_t& begin, uint64_t& end) {
    begin = ck.dwDataOffset;
    if (begin > file.nSize || ck.cksize > file.nSize - begin)
        return false;
    end = begin + ck.cksize;
    return true;
}

} // namespace

HMMIO mmioOpen(char* pszFileName, MMIOINFO* pmmioinfo, DWORD dwOpenFlags) {
    if (!pmmioinfo)
        return nullptr;
    pmmioinfo->wErrorRet = MMSYSERR_NOERROR;
    if (pszFileName) {
        pmmioinfo->wErrorRet = MMIOERR_FILENOTFOUND;
        return nullptr;
    }
    if (dwOpenFlags & ~static_cast<DWORD>(MMIO_WRITE | MMIO_READWRITE)) {
        pmmioinfo->wErrorRet = MMSYSERR_INVALFLAG;
        return nullptr;
    }
    if (pmmioinfo->fccIOProc != FOURCC_MEM || !pmmioinfo->pchBuffer || pmmioinfo->cchBuffer <= 0) {
        pmmioinfo->wErrorRet = MMSYSERR_INVALPARAM;
        return nullptr;
    }
    if (pmmioinfo->adwInfo[0] != 0) {
        pmmioinfo->wErrorRet = MMIOERR_CANNOTEXPAND;
        return nullptr;
    }
    return new MmioFile{reinterpret_cast<const BYTE*>(pmmioinfo->pchBuffer),
                        static_cast<uint64_t>(pmmioinfo->cchBuffer), 0};
}

MMRESULT mmioClose(HMMIO hmmio, UINT) {
    if (!hmmio)
        return MMSYSERR_INVALHANDLE;
    delete hmmio;
    return MMSYSERR_NOERROR;
}

LONG mmioRead(HMMIO hmmio, char* pch, LONG cch) {
    if (!hmmio || cch < 0 || (!pch && cch > 0))
        return -1;
    const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(cch), hmmio->nSize - hmmio->nPos);
    if (n > 0)
        std::memcpy(pch, hmmio->pData + hmmio->nPos, n);
    hmmio->nPos += n;
    return static_cast<LONG>(n);
}

MMRESULT mmioDescend(HMMIO hmmio, MMCKINFO* pmmcki, const MMCKINFO* pmmckiParent, UINT wFlags) {
    if (!hmmio || !pmmcki)
        return MMSYSERR_INVALPARAM;
    if (wFlags != MMIO_FINDCHUNK && wFlags != MMIO_FINDRIFF)
        return MMSYSERR_INVALFLAG;

    // The search runs from the current position to the end of the parent's data,
    // or of the file when there is no parent.
    uint64_t begin = 0;
    uint64_t end = hmmio->nSize;
    if (pmmckiParent && !ChunkRange(*hmmio, *pmmckiParent, begin, end))
        return MMIOERR_INVALIDFILE;
    uint64_t pos = hmmio->nPos;
    if (pos < begin || pos > end)
        return MMIOERR_CHUNKNOTFOUND;

    while (end - pos >= kChunkHeader) {
        const FOURCC id = ReadU32(hmmio->pData + pos);
        const DWORD size = ReadU32(hmmio->pData + pos + 4);
        const uint64_t data = pos + kChunkHeader;
        // A chunk that claims more than its parent holds is a broken file, not
        // something to skip over: what follows it cannot be trusted either.
        if (size > end - data) {
            hmmio->nPos = end;
            return MMIOERR_INVALIDFILE;
        }
        const bool isForm = id == FOURCC_RIFF;
        if (isForm && size < 4) {
            hmmio->nPos = end;
            return MMIOERR_INVALIDFILE;
        }
        const FOURCC type = isForm ? ReadU32(hmmio->pData + data) : 0;
        const bool found =
            wFlags == MMIO_FINDRIFF ? isForm && type == pmmcki->fccType : id == pmmcki->ckid;
        if (found) {
            pmmcki->ckid = id;
            pmmcki->cksize = size;
            pmmcki->fccType = type;
            pmmcki->dwDataOffset = static_cast<DWORD>(data);
            pmmcki->dwFlags = 0;
            hmmio->nPos = data + (isForm ? 4 : 0);
            return MMSYSERR_NOERROR;
        }
        // Chunks are padded to an even size; the last one may lack its pad byte.
        pos = std::min(data + size + (size & 1), end);
    }
    hmmio->nPos = end;
    return MMIOERR_CHUNKNOTFOUND;
}

MMRESULT mmioAscend(HMMIO hmmio, MMCKINFO* pmmcki, UINT) {
    if (!hmmio || !pmmcki)
        return MMSYSERR_INVALPARAM;
    uint64_t begin = 0;
    uint64_t end = 0;
    if (!ChunkRange(*hmmio, *pmmcki, begin, end))
        return MMIOERR_INVALIDFILE;
    hmmio->nPos = std::min(end + (pmmcki->cksize & 1), hmmio->nSize);
    return MMSYSERR_NOERROR;
}
