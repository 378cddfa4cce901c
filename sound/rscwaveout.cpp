#include "sound/rscwaveout.h"

#include <algorithm>

namespace {

// The device always plays the pop's format, whatever the resource stores.
const WAVEFORMATEX waveFormat = {
    WAVE_FORMAT_PCM, // format tag
    1,               // channels
    22050,           // samples per second
    22050 * 1,       // average bytes per second: samples per second x block alignment
    1,               // block alignment
    8,               // bits per sample
    0,               // extra format bytes
};

} // namespace

CRscWaveOut::CRscWaveOut()
    : m_nHeaders(0), m_hModule(nullptr), m_hWaveOut(nullptr), m_pWaveHdrs(nullptr) {}

CRscWaveOut::~CRscWaveOut() {
    if (m_hWaveOut) {
        // Stop the device first: it hands every queued buffer back, so that it
        // agrees to close and no longer reads a buffer freed below.
        MMRESULT mmr = waveOutReset(m_hWaveOut);
        ASSERT(mmr == MMSYSERR_NOERROR);
        mmr = waveOutClose(m_hWaveOut);
        ASSERT(mmr == MMSYSERR_NOERROR);
        m_hWaveOut = nullptr;
    }
    FreeHeaders();
}

void CRscWaveOut::FreeHeaders() {
    if (!m_pWaveHdrs)
        return;
    for (UINT i = 0; i < m_nHeaders; ++i)
        delete[] m_pWaveHdrs[i].lpData;
    delete[] m_pWaveHdrs;
    m_pWaveHdrs = nullptr;
}

BOOL CRscWaveOut::Open(int nResourceId, HMODULE hModule) {
    if (m_hWaveOut)
        return FALSE;
    m_hModule = hModule;
    m_nHeaders = 1;

    MMRESULT mmr =
        waveOutOpen(&m_hWaveOut, WAVE_MAPPER, &waveFormat,
                    reinterpret_cast<DWORD_PTR>(&CRscWaveOut::WaveOutProc), 0, CALLBACK_FUNCTION);
    ASSERT(mmr == MMSYSERR_NOERROR);
    if (mmr != MMSYSERR_NOERROR) {
        m_hWaveOut = nullptr;
        return FALSE;
    }

    m_pWaveHdrs = new WAVEHDR[m_nHeaders]{};
    const BOOL bBuilt = BuildWAVEHDR(nResourceId, &m_pWaveHdrs[0]);
    ASSERT(bBuilt);
    if (!bBuilt) {
        TRACE("BuildWAVEHDR failed\n");
        mmr = waveOutClose(m_hWaveOut);
        ASSERT(mmr == MMSYSERR_NOERROR);
        m_hWaveOut = nullptr;
        FreeHeaders();
        return FALSE;
    }
    return TRUE;
}

BOOL CRscWaveOut::BuildWAVEHDR(int nResourceId, WAVEHDR* pWaveHdr) {
    MMCKINFO MMCkInfoParent;
    MMCKINFO MMCkInfoChild;
    MMIOINFO mmioinfo;
    PCMWAVEFORMAT WaveRecord;

    HRSRC hResInfo = FindResource(m_hModule, nResourceId, "WAVE");
    HGLOBAL hResData = LoadResource(m_hModule, hResInfo);
    ASSERT(hResData);
    if (!hResData)
        return FALSE;
    const void* pResource = LockResource(hResData);
    ASSERT(pResource);
    if (!pResource)
        return FALSE;
    const DWORD dwSize = SizeofResource(m_hModule, hResInfo);

    // The resource bytes as a memory file that cannot grow.
    mmioinfo.fccIOProc = FOURCC_MEM;
    mmioinfo.pchBuffer = static_cast<const char*>(pResource);
    mmioinfo.cchBuffer = static_cast<LONG>(dwSize);
    mmioinfo.adwInfo[0] = 0;
    HMMIO hmmio = mmioOpen(nullptr, &mmioinfo, MMIO_READWRITE);
    ASSERT(hmmio);
    if (!hmmio)
        return FALSE;

    // Every way out below closes the memory file again.
    auto fail = [hmmio] {
        mmioClose(hmmio, 0);
        return FALSE;
    };

    MMCkInfoParent.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    MMRESULT mmr = mmioDescend(hmmio, &MMCkInfoParent, nullptr, MMIO_FINDRIFF);
    ASSERT(mmr == MMSYSERR_NOERROR);
    if (mmr != MMSYSERR_NOERROR)
        return fail();

    MMCkInfoChild.ckid = mmioFOURCC('f', 'm', 't', ' ');
    mmr = mmioDescend(hmmio, &MMCkInfoChild, &MMCkInfoParent, MMIO_FINDCHUNK);
    ASSERT(mmr == MMSYSERR_NOERROR);
    if (mmr != MMSYSERR_NOERROR)
        return fail();

    // Read for completeness only: the device keeps the format it was opened with.
    const LONG nFormatBytes =
        static_cast<LONG>(std::min<DWORD>(MMCkInfoChild.cksize, sizeof WaveRecord));
    if (mmioRead(hmmio, reinterpret_cast<char*>(&WaveRecord), nFormatBytes) <= 0)
        return fail();

    mmr = mmioAscend(hmmio, &MMCkInfoChild, 0);
    ASSERT(mmr == MMSYSERR_NOERROR);
    if (mmr != MMSYSERR_NOERROR)
        return fail();

    // The data chunk is searched for, so chunks between fmt and data are skipped.
    MMCkInfoChild.ckid = mmioFOURCC('d', 'a', 't', 'a');
    mmr = mmioDescend(hmmio, &MMCkInfoChild, &MMCkInfoParent, MMIO_FINDCHUNK);
    ASSERT(mmr == MMSYSERR_NOERROR);
    if (mmr != MMSYSERR_NOERROR)
        return fail();

    // The walk only finds chunks that lie inside the resource, so the size is
    // never more than the resource holds.
    char* pData = new char[MMCkInfoChild.cksize];
    const LONG nRead = mmioRead(hmmio, pData, static_cast<LONG>(MMCkInfoChild.cksize));
    ASSERT(nRead == static_cast<LONG>(MMCkInfoChild.cksize));

    pWaveHdr->lpData = pData;
    pWaveHdr->dwBufferLength = MMCkInfoChild.cksize;
    pWaveHdr->dwBytesRecorded = MMCkInfoChild.cksize;
    pWaveHdr->dwFlags = 0;
    pWaveHdr->dwLoops = 0;

    mmioClose(hmmio, 0);
    return TRUE;
}

void CRscWaveOut::Play() {
    if (!m_hWaveOut)
        return;
    // While the buffer is still queued the device refuses it again, and the
    // sound that plays goes on.
    waveOutPrepareHeader(m_hWaveOut, &m_pWaveHdrs[0], sizeof(WAVEHDR));
    waveOutWrite(m_hWaveOut, &m_pWaveHdrs[0], sizeof(WAVEHDR));
}

void CRscWaveOut::Play(UINT nIndex) {
    if (!m_hWaveOut || nIndex >= m_nHeaders)
        return;
    waveOutPrepareHeader(m_hWaveOut, &m_pWaveHdrs[nIndex], sizeof(WAVEHDR));
    waveOutWrite(m_hWaveOut, &m_pWaveHdrs[nIndex], sizeof(WAVEHDR));
}

void CRscWaveOut::WaveOutProc(HWAVEOUT hwo, UINT uMsg, DWORD_PTR, DWORD_PTR dwParam1, DWORD_PTR) {
    if (uMsg != WOM_DONE)
        return;
    const MMRESULT mmr =
        waveOutUnprepareHeader(hwo, reinterpret_cast<WAVEHDR*>(dwParam1), sizeof(WAVEHDR));
    ASSERT(mmr == MMSYSERR_NOERROR);
}

BOOL CRscWaveOut::OnWaveOutDone(HWAVEOUT hwo, WAVEHDR* pWaveHdr) {
    ASSERT(hwo == m_hWaveOut);
    const MMRESULT mmr = waveOutUnprepareHeader(hwo, pWaveHdr, sizeof(WAVEHDR));
    ASSERT(mmr == MMSYSERR_NOERROR);
    return TRUE;
}
