// RIFF on memory and the WAVE walk built on it, on a table of good and broken files.
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "platform/mmsystem/mmio.h"
#include "platform/mmsystem/wave.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Least significant byte first, as RIFF stores its integers: 24000 (0x5DC0) goes in as C0 5D 00
// 00. Shifting gives this order whatever the byte order of the host.
void PutU32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Takes 32 bits so that computed values need no cast at the call; anything above the low 16 bits
// is dropped.
void PutU16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

// A chunk with the size it claims (its real size unless told otherwise),
// padded to an even length unless it is cut short on purpose.
Bytes Chunk(const char* id, const Bytes& body, int64_t claimed = -1, bool pad = true) {
    // The id must have at least four characters, since exactly four are copied and the terminator
    // is left out.
    Bytes b(id, id + 4);
    // The size counts the body alone, not the header or the pad byte: a 5-byte body claims 5 and
    // takes 8 + 5 + 1 = 14 bytes.
    PutU32(b, claimed < 0 ? static_cast<uint32_t>(body.size()) : static_cast<uint32_t>(claimed));
    b.insert(b.end(), body.begin(), body.end());
    if (pad && body.size() % 2)
        b.push_back(0);
    return b;
}

// Joins the parts with nothing between them, so alignment rests on each part being padded already.
// Chunk does that by default.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}

// The four-character type is part of the form's body, so the claimed size covers it: a form with
// 40 bytes of chunks claims 44. The chunks start at offset 12.
Bytes Form(const char* type, const Bytes& chunks, int64_t claimed = -1) {
    return Chunk("RIFF", Cat({Bytes(type, type + 4), chunks}), claimed);
}

// The defaults describe 16-bit stereo PCM at 24000 frames per second. The derived fields stay
// consistent with the arguments, so a case that changes the tag or the bits is not also wrong in
// its rates.
Bytes Fmt(uint32_t tag = 1, uint32_t channels = 2, uint32_t rate = 24000, uint32_t bits = 16,
          size_t size = 16) {
    Bytes b;
    // Bytes in one frame: 2 channels * 16 bits / 8 = 4, which makes 24000 * 4 = 96000 bytes per
    // second.
    const uint32_t align = channels * bits / 8;
    PutU16(b, tag);
    PutU16(b, channels);
    PutU32(b, rate);
    PutU32(b, rate * align);
    PutU16(b, align);
    PutU16(b, bits);
    // Lengthens the 16 bytes of fields with zeros, or cuts them: 18 adds two zero bytes, 14 loses
    // the bits per sample. The chunk claims the resulting size, so a short one is well formed but
    // incomplete.
    b.resize(size, 0);
    return Chunk("fmt ", b);
}

// The pattern runs 1, 8, 15 and so on, and repeats only after 256 bytes, so data read from a wrong
// offset does not compare equal.
Bytes Samples(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(i * 7 + 1);
    return b;
}

// The bytes in a heap block of exactly their size, so that the address
// sanitizer sees any read past the end.
std::unique_ptr<uint8_t[]> Exact(const Bytes& b) {
    auto p = std::make_unique<uint8_t[]>(b.size());
    // An empty vector may give a null data(), which memcpy must not be handed even for zero bytes.
    if (!b.empty())
        std::memcpy(p.get(), b.data(), b.size());
    return p;
}

// One row of the ParseWave table. The error is a fragment to look for in the message, and the
// offset counts from the start of the file.
struct WaveCase {
    const char* name;
    Bytes file;
    const char* error; // null: a sound is found
    size_t dataOffset; // where the samples start, for a good file
    size_t dataBytes;  // whole frames of samples, for a good file
};

std::vector<WaveCase> WaveCases() {
    const Bytes fmt = Fmt();
    const Bytes data = Chunk("data", Samples(8));
    // The RIFF header and type take 12 bytes, the format chunk 24 and the data header 8, so the
    // samples of the plain file start at 44.
    const size_t dataAt = 12 + fmt.size() + 8;
    // The inner chunk takes 14 bytes with its pad, so the list claims 4 + 14 = 18 and takes 26 in
    // all. A walk that steps by the claimed size reaches the data chunk behind it.
    const Bytes odd = Chunk("LIST", Cat({Bytes{'I', 'N', 'F', 'O'}, Chunk("INAM", Samples(5))}));
    // Good files come first, then broken ones, each with one defect. Only whole frames count: 9
    // bytes of 4-byte frames give 8, 3 bytes give no samples, while 7 bytes of 8-bit mono all
    // count. A chunk whose size runs past its form is expected to be reported as absent, like one
    // hidden inside a list.
    return {
        {"plain", Form("WAVE", Cat({fmt, data})), nullptr, dataAt, 8},
        {"list between fmt and data, odd inner size", Form("WAVE", Cat({fmt, odd, data})), nullptr,
         dataAt + odd.size(), 8},
        {"empty chunk before fmt", Form("WAVE", Cat({Chunk("JUNK", {}), fmt, data})), nullptr,
         dataAt + 8, 8},
        {"odd data as the last chunk, without its pad byte",
         Form("WAVE", Cat({fmt, Chunk("data", Samples(9), -1, false)})), nullptr, dataAt, 8},
        {"bytes after the form", Cat({Form("WAVE", Cat({fmt, data})), Samples(3)}), nullptr, dataAt,
         8},
        {"longer fmt", Form("WAVE", Cat({Fmt(1, 2, 24000, 16, 18), data})), nullptr, dataAt + 2, 8},
        {"pop format", Form("WAVE", Cat({Fmt(1, 1, 22050, 8), Chunk("data", Samples(7))})), nullptr,
         dataAt, 7},

        {"empty buffer", {}, "no bytes", 0, 0},
        {"truncated header", Bytes{'R', 'I', 'F', 'F', 4, 0}, "no RIFF WAVE form", 0, 0},
        {"not RIFF", Chunk("RIFX", Cat({Bytes{'W', 'A', 'V', 'E'}, fmt, data})),
         "no RIFF WAVE form", 0, 0},
        {"a form of another type", Form("AVI ", Cat({fmt, data})), "no RIFF WAVE form", 0, 0},
        {"a wave nested in another form", Form("AVI ", Form("WAVE", Cat({fmt, data}))),
         "no RIFF WAVE form", 0, 0},
        {"form size past the end of the buffer", Form("WAVE", Cat({fmt, data}), 1000),
         "no RIFF WAVE form", 0, 0},
        {"form too small for its type", Chunk("RIFF", Bytes{'W', 'A'}), "no RIFF WAVE form", 0, 0},
        {"no fmt", Form("WAVE", data), "no \"fmt \" chunk", 0, 0},
        {"fmt only inside a list",
         Form("WAVE", Cat({Chunk("LIST", Cat({Bytes{'I', 'N', 'F', 'O'}, fmt})), data})),
         "no \"fmt \" chunk", 0, 0},
        {"fmt past the end of the form",
         Cat({Form("WAVE", Bytes(fmt.begin(), fmt.begin() + 12), 4 + 12),
              Bytes(fmt.begin() + 12, fmt.end())}),
         "no \"fmt \" chunk", 0, 0},
        {"short fmt", Form("WAVE", Cat({Fmt(1, 2, 24000, 16, 14), data})), "short \"fmt \" chunk",
         0, 0},
        {"not PCM", Form("WAVE", Cat({Fmt(3, 2, 24000, 32), data})), "not a PCM format", 0, 0},
        {"24-bit", Form("WAVE", Cat({Fmt(1, 2, 24000, 24), data})), "not a PCM format", 0, 0},
        {"no data", Form("WAVE", fmt), "no \"data\" chunk", 0, 0},
        {"data only inside a list",
         Form("WAVE", Cat({fmt, Chunk("LIST", Cat({Bytes{'w', 'a', 'v', 'l'}, data}))})),
         "no \"data\" chunk", 0, 0},
        {"data before fmt", Form("WAVE", Cat({data, fmt})), "no \"data\" chunk", 0, 0},
        {"data size past the end of the buffer",
         Form("WAVE", Cat({fmt, Chunk("data", Samples(8), 0x7ffffff0)})), "no \"data\" chunk", 0,
         0},
        {"list size past the end of the form",
         Form("WAVE", Cat({fmt, Chunk("LIST", Samples(4), 400), data})), "no \"data\" chunk", 0, 0},
        {"data header cut short", Form("WAVE", Cat({fmt, Bytes{'d', 'a', 't', 'a', 8, 0}})),
         "no \"data\" chunk", 0, 0},
        {"empty data", Form("WAVE", Cat({fmt, Chunk("data", {})})), "no samples", 0, 0},
        {"less than one frame", Form("WAVE", Cat({fmt, Chunk("data", Samples(3))})), "no samples",
         0, 0},
    };
}

TEST(ParseWave, FindsTheSamplesOrSaysWhyNot) {
    for (const WaveCase& c : WaveCases()) {
        SCOPED_TRACE(c.name);
        auto bytes = Exact(c.file);
        zplat::WaveSound sound;
        // The empty case passes a null pointer with size 0, as Exact would give a non-null one
        // even for no bytes.
        const char* error =
            zplat::ParseWave(c.file.empty() ? nullptr : bytes.get(), c.file.size(), sound);
        if (!c.error) {
            // A failed ASSERT leaves the whole test, so the rows after it are not run; the trace
            // names the row that stopped it.
            ASSERT_EQ(error, nullptr) << error;
            // The sound points into the buffer it was parsed from, so the difference is the offset
            // of the samples, and the buffer has to outlive the sound.
            EXPECT_EQ(sound.pData - bytes.get(), static_cast<ptrdiff_t>(c.dataOffset));
            EXPECT_EQ(sound.nBytes, c.dataBytes);
        } else {
            ASSERT_NE(error, nullptr);
            EXPECT_NE(std::string(error).find(c.error), std::string::npos) << error;
        }
    }
}

// Opens the bytes of b as a memory file; callers keep b until they close the handle. A growth
// other than zero asks for an expandable buffer. The error is copied out because mmioOpen reports
// it in the local info.
HMMIO OpenMemory(const Bytes& b, DWORD growth = 0, UINT* error = nullptr) {
    MMIOINFO info;
    info.fccIOProc = FOURCC_MEM;
    info.pchBuffer = reinterpret_cast<const char*>(b.data());
    info.cchBuffer = static_cast<LONG>(b.size());
    info.adwInfo[0] = growth;
    HMMIO h = mmioOpen(nullptr, &info, MMIO_READWRITE);
    if (error)
        *error = info.wErrorRet;
    return h;
}

TEST(Mmio, OpensOnlyFixedMemoryBuffers) {
    const Bytes b = Samples(16);
    UINT error = 0;
    EXPECT_EQ(OpenMemory(b, 1024, &error), nullptr);
    EXPECT_EQ(error, MMIOERR_CANNOTEXPAND);

    // The same info serves the next three refusals, each step changing only what it tests. This
    // first one relies on a fresh MMIOINFO holding no buffer.
    MMIOINFO info;
    info.fccIOProc = FOURCC_MEM;
    EXPECT_EQ(mmioOpen(nullptr, &info, MMIO_READ), nullptr) << "no buffer";
    EXPECT_EQ(info.wErrorRet, MMSYSERR_INVALPARAM);
    char name[] = "sound.wav";
    info.pchBuffer = reinterpret_cast<const char*>(b.data());
    info.cchBuffer = 16;
    EXPECT_EQ(mmioOpen(name, &info, MMIO_READ), nullptr) << "a file by name";
    EXPECT_EQ(info.wErrorRet, MMIOERR_FILENOTFOUND);
    // The buffer is valid and the name null by now, so only the procedure is left as a reason to
    // refuse.
    info.fccIOProc = mmioFOURCC('D', 'O', 'S', ' ');
    EXPECT_EQ(mmioOpen(nullptr, &info, MMIO_READ), nullptr) << "another I/O procedure";

    HMMIO h = OpenMemory(b, 0, &error);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(error, MMSYSERR_NOERROR);
    EXPECT_EQ(mmioClose(h, 0), MMSYSERR_NOERROR);
}

// Walks a 62-byte file: the format chunk at 12, the data chunk at 36, the empty list at 54. The
// steps share one file position, so their order matters.
TEST(Mmio, DescendReportsBrokenSizesApartFromMissingChunks) {
    const Bytes good = Form("WAVE", Cat({Fmt(), Chunk("data", Samples(9)), Chunk("LIST", {})}));
    HMMIO h = OpenMemory(good);
    MMCKINFO form;
    form.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    ASSERT_EQ(mmioDescend(h, &form, nullptr, MMIO_FINDRIFF), MMSYSERR_NOERROR);
    // The form's data begins at its type, just after the id and the size, so its size is 62 - 8 =
    // 54.
    EXPECT_EQ(form.dwDataOffset, 8u);
    EXPECT_EQ(form.cksize, good.size() - 8);

    MMCKINFO chunk;
    chunk.ckid = mmioFOURCC('d', 'a', 't', 'a');
    ASSERT_EQ(mmioDescend(h, &chunk, &form, MMIO_FINDCHUNK), MMSYSERR_NOERROR);
    EXPECT_EQ(chunk.cksize, 9u);
    // Ascending steps over the pad byte of the odd chunk, onto the next header.
    ASSERT_EQ(mmioAscend(h, &chunk, 0), MMSYSERR_NOERROR);
    // The data ends at 44 + 9 = 53 and the list header is at 54, so this search succeeds only if
    // the pad byte was skipped.
    chunk.ckid = mmioFOURCC('L', 'I', 'S', 'T');
    EXPECT_EQ(mmioDescend(h, &chunk, &form, MMIO_FINDCHUNK), MMSYSERR_NOERROR);
    chunk.ckid = mmioFOURCC('f', 'm', 't', ' ');
    EXPECT_EQ(mmioDescend(h, &chunk, &form, MMIO_FINDCHUNK), MMIOERR_CHUNKNOTFOUND)
        << "the search runs forward from the current position";

    // A parent that claims 62 bytes from offset 8 ends at 70, past the 62 in the buffer. Both
    // calls must refuse it as invalid, not as a missing chunk.
    MMCKINFO outside = form;
    outside.cksize = static_cast<DWORD>(good.size());
    EXPECT_EQ(mmioDescend(h, &chunk, &outside, MMIO_FINDCHUNK), MMIOERR_INVALIDFILE);
    EXPECT_EQ(mmioAscend(h, &outside, 0), MMIOERR_INVALIDFILE);
    EXPECT_EQ(mmioDescend(h, &chunk, &form, 0), MMSYSERR_INVALFLAG);
    mmioClose(h, 0);

    // Only the data chunk lies about its size; the form claims its true length, so descending into
    // it still works and the error comes from the chunk.
    const Bytes broken = Form("WAVE", Cat({Fmt(), Chunk("data", Samples(8), 4000)}));
    h = OpenMemory(broken);
    ASSERT_EQ(mmioDescend(h, &form, nullptr, MMIO_FINDRIFF), MMSYSERR_NOERROR);
    chunk.ckid = mmioFOURCC('d', 'a', 't', 'a');
    EXPECT_EQ(mmioDescend(h, &chunk, &form, MMIO_FINDCHUNK), MMIOERR_INVALIDFILE);
    mmioClose(h, 0);
}

TEST(Mmio, ReadStopsAtTheEndOfTheBuffer) {
    const Bytes b = Samples(10);
    // With a block of exactly 10 bytes, the sanitizer would catch a read that ignores the end.
    auto exact = Exact(b);
    MMIOINFO info;
    info.fccIOProc = FOURCC_MEM;
    info.pchBuffer = reinterpret_cast<const char*>(exact.get());
    info.cchBuffer = 10;
    HMMIO h = mmioOpen(nullptr, &info, MMIO_READ);
    char out[16] = {};
    EXPECT_EQ(mmioRead(h, out, 4), 4);
    // Only 6 of the 10 bytes are left after the first read. A short count is not an error, and at
    // the end the count is 0; -1 is kept for a negative length or a null handle.
    EXPECT_EQ(mmioRead(h, out, 16), 6);
    EXPECT_EQ(std::memcmp(out, b.data() + 4, 6), 0);
    EXPECT_EQ(mmioRead(h, out, 16), 0);
    EXPECT_EQ(mmioRead(h, out, -1), -1);
    EXPECT_EQ(mmioRead(nullptr, out, 1), -1);
    mmioClose(h, 0);
}

} // namespace
