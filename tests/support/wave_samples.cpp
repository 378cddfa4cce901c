/*
 * Builds WAVE files in memory, whole or with chunks left out, and fetches the samples of the
 * game's own sounds. The search functions then locate those bytes in a recording, answering with
 * byte offsets or npos.
 */
#include "support/wave_samples.h"

#include <algorithm>

#include "platform/mmsystem/wave.h"
#include "platform/window/resource.h"

namespace soundtest {

namespace {

void PutU32(Bytes& b, uint32_t v) {
    // Low byte first: 22050 (0x5622) becomes 22 56 00 00.
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutU16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void PutChunk(Bytes& b, const char* id, const Bytes& body) {
    b.insert(b.end(), id, id + 4);
    PutU32(b, static_cast<uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    // The pad byte is not counted in the size: a body of 3 bytes is stored as size 3 plus 4 bytes.
    if (body.size() % 2)
        b.push_back(0);
}

} // namespace

Bytes MakeWave(const WaveParts& parts) {
    Bytes body{'W', 'A', 'V', 'E'};
    if (parts.bFmt) {
        Bytes fmt;
        // Bytes per frame: 2 channels of 16 bits give 4, so 24000 frames take 96000 bytes a
        // second.
        const uint32_t align = static_cast<uint32_t>(parts.nChannels * parts.nBits / 8);
        PutU16(fmt, 1);
        PutU16(fmt, static_cast<uint32_t>(parts.nChannels));
        PutU32(fmt, static_cast<uint32_t>(parts.nRate));
        PutU32(fmt, static_cast<uint32_t>(parts.nRate) * align);
        PutU16(fmt, align);
        PutU16(fmt, static_cast<uint32_t>(parts.nBits));
        PutChunk(body, "fmt ", fmt);
    }
    // Copied raw, so the caller supplies the headers and padding of these chunks.
    body.insert(body.end(), parts.extraChunks.begin(), parts.extraChunks.end());
    if (parts.bData)
        PutChunk(body, "data", parts.samples);
    Bytes wave;
    PutChunk(wave, "RIFF", body);
    return wave;
}

Bytes RampSamples(size_t nSamples) {
    Bytes b(nSamples);
    for (size_t i = 0; i < nSamples; ++i)
        b[i] = static_cast<uint8_t>(130 + (i * 120) / nSamples);
    return b;
}

Bytes ResourceSamples(int nId) {
    const zplat::BinaryResource res = zplat::FindBinaryResource("WAVE", nId);
    zplat::WaveSound sound;
    // A true result means the parse failed.
    if (zplat::ParseWave(res.pData, res.nSize, sound))
        return {};
    return Bytes(sound.pData, sound.pData + sound.nBytes);
}

size_t FirstSound(const Bytes& bytes, uint8_t silence, size_t nFrom) {
    for (size_t i = nFrom; i < bytes.size(); ++i)
        if (bytes[i] != silence)
            return i;
    return npos;
}

size_t Find(const Bytes& haystack, const Bytes& needle, size_t nFrom) {
    // Checked first, as an iterator past the end would be invalid. The offset returned counts from
    // the start of haystack, not from nFrom.
    if (nFrom > haystack.size())
        return npos;
    auto it = std::search(haystack.begin() + static_cast<ptrdiff_t>(nFrom), haystack.end(),
                          needle.begin(), needle.end());
    return it == haystack.end() ? npos : static_cast<size_t>(it - haystack.begin());
}

} // namespace soundtest
