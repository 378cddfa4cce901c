// Synthesises the game's two sounds and writes them as RIFF WAVE files:
//   <dir>/WAVE/145  the pop: mono, 22,050 Hz, 8-bit, 828 samples, with a LIST chunk
//   <dir>/WAVE/146  the background: stereo, 24,000 Hz, 16-bit, 19.944 s, looping
// Everything is computed from fixed numbers, so every build writes the same bytes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr double kPi = std::numbers::pi;

using Bytes = std::vector<uint8_t>;

void PutU16(Bytes& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xff));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xff));
}

void PutU32(Bytes& out, uint32_t v) {
    PutU16(out, v & 0xffff);
    PutU16(out, v >> 16);
}

void PutTag(Bytes& out, const char (&tag)[5]) {
    out.insert(out.end(), tag, tag + 4);
}

void PutChunk(Bytes& out, const char (&id)[5], const Bytes& body) {
    PutTag(out, id);
    PutU32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() % 2)
        out.push_back(0);
}

Bytes PcmFormat(uint32_t channels, uint32_t rate, uint32_t bits) {
    Bytes fmt;
    const uint32_t align = channels * bits / 8;
    PutU16(fmt, 1); // PCM
    PutU16(fmt, channels);
    PutU32(fmt, rate);
    PutU32(fmt, rate * align);
    PutU16(fmt, align);
    PutU16(fmt, bits);
    return fmt;
}

// A text field of an INFO list, NUL-terminated and padded with NULs to `size`.
Bytes InfoText(const std::string& text, size_t size) {
    Bytes body(text.begin(), text.end());
    body.resize(size, 0);
    return body;
}

// The pop: a sine whose pitch rises quickly, as a bubble's does when it bursts,
// over a short breath of noise for the burst itself. It sounds from the second
// sample, fades out exponentially and ends in exact silence.
Bytes PopSamples() {
    constexpr int kSamples = 828;
    constexpr double kRate = 22050.0;
    constexpr int kSoundEnd = 720; // samples after this are silence
    Bytes out(kSamples, 128);
    double phase = 0.0;
    uint32_t noise = 0x2545f491u;
    double noiseLow = 0.0;
    for (int n = 0; n < kSoundEnd; ++n) {
        const double t = n / kRate;
        const double freq = 520.0 + 1180.0 * (1.0 - std::exp(-t / 0.0065));
        phase += 2.0 * kPi * freq / kRate;
        const double attack = std::min(1.0, t / 0.0012);
        const double decay = std::exp(-t / 0.0085);
        // A raised-cosine tail takes the last few milliseconds down to zero.
        const double tailStart = 0.75 * kSoundEnd;
        const double tail =
            n < tailStart ? 1.0
                          : 0.5 * (1.0 + std::cos(kPi * (n - tailStart) / (kSoundEnd - tailStart)));
        noise = noise * 1664525u + 1013904223u;
        const double white = static_cast<double>(noise >> 8) / (1u << 24) * 2.0 - 1.0;
        noiseLow += 0.35 * (white - noiseLow);
        const double burst = noiseLow * std::exp(-t / 0.0011);
        const double x = attack * decay * tail * (0.62 * std::sin(phase) + 0.22 * burst);
        const long v = std::lround(128.0 + 127.0 * std::clamp(x, -1.0, 1.0));
        out[n] = static_cast<uint8_t>(std::clamp<long>(v, 0, 255));
    }
    return out;
}

Bytes PopWave() {
    Bytes info;
    PutTag(info, "INFO");
    PutChunk(info, "INAM", InfoText("Zumpling bubble pop", 20));
    PutChunk(info, "ISFT", InfoText("Zumpling gen_sounds", 20));
    // The comment fills the list to its fixed size of 206 bytes.
    PutChunk(info, "ICMT",
             InfoText("A short, soft pop for a group of bubbles leaving the board: a rising "
                      "sine over a breath of noise, synthesised when Zumpling is built.",
                      206 - info.size() - 8));

    Bytes body;
    PutTag(body, "WAVE");
    PutChunk(body, "fmt ", PcmFormat(1, 22050, 8));
    PutChunk(body, "LIST", info);
    PutChunk(body, "data", PopSamples());
    Bytes wave;
    PutChunk(wave, "RIFF", body);
    return wave;
}

// The background: eight bars of slow chords with a music-box arpeggio over them.
// The music is rendered into a ring: a note that rings past the end continues
// at the start, so the last sample leads into the first as any two neighbours do
// and the loop has no seam.
class Ring {
public:
    explicit Ring(size_t frames) : m_left(frames), m_right(frames) {}

    size_t Frames() const { return m_left.size(); }
    void Add(size_t frame, double left, double right) {
        const size_t i = frame % m_left.size();
        m_left[i] += left;
        m_right[i] += right;
    }
    double Peak() const {
        double peak = 0.0;
        for (size_t i = 0; i < m_left.size(); ++i)
            peak = std::max({peak, std::fabs(m_left[i]), std::fabs(m_right[i])});
        return peak;
    }
    double Left(size_t i) const { return m_left[i]; }
    double Right(size_t i) const { return m_right[i]; }

private:
    std::vector<double> m_left;
    std::vector<double> m_right;
};

constexpr double kBgRate = 24000.0;
constexpr size_t kBgFrames = 478656;
constexpr size_t kBeat = kBgFrames / 32; // 8 bars of 4 beats, about 96 beats a minute

double NoteHz(int midi) {
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

constexpr size_t kPadRelease = static_cast<size_t>(1.4 * kBgRate);

// A soft pad voice: two slightly detuned sines, a slow swell and a long release.
void AddPad(Ring& ring, size_t start, size_t length, int midi, double gain, double pan) {
    const double hz = NoteHz(midi);
    const size_t attack = static_cast<size_t>(0.9 * kBgRate);
    const size_t release = kPadRelease;
    for (size_t i = 0; i < length + release; ++i) {
        const double t = i / kBgRate;
        double env = 1.0;
        if (i < attack)
            env = 0.5 * (1.0 - std::cos(kPi * i / attack));
        if (i >= length)
            env *= 0.5 * (1.0 + std::cos(kPi * (i - length) / release));
        const double a = std::sin(2.0 * kPi * hz * 0.9985 * t);
        const double b = std::sin(2.0 * kPi * hz * 1.0015 * t + 1.3);
        const double s = gain * env * (0.5 * a + 0.5 * b + 0.08 * std::sin(4.0 * kPi * hz * t));
        ring.Add(start + i, s * (1.0 - pan), s * (1.0 + pan));
    }
}

// A music-box tine: a sine with a few quiet partials and a bell-like decay.
void AddBell(Ring& ring, size_t start, int midi, double gain, double pan) {
    const double hz = NoteHz(midi);
    const size_t length = static_cast<size_t>(2.2 * kBgRate);
    for (size_t i = 0; i < length; ++i) {
        const double t = i / kBgRate;
        const double attack = std::min(1.0, t / 0.004);
        const double fade = i > length - 2400 ? (length - i) / 2400.0 : 1.0;
        const double s = gain * attack * fade *
                         (std::exp(-t / 0.55) * std::sin(2.0 * kPi * hz * t) +
                          0.25 * std::exp(-t / 0.18) * std::sin(2.0 * kPi * hz * 2.0 * t) +
                          0.08 * std::exp(-t / 0.07) * std::sin(2.0 * kPi * hz * 3.01 * t));
        ring.Add(start + i, s * (1.0 - pan), s * (1.0 + pan));
    }
}

// A round, quiet bass note on the first beat of each bar.
void AddBass(Ring& ring, size_t start, int midi, double gain) {
    const double hz = NoteHz(midi);
    const size_t length = 4 * kBeat;
    for (size_t i = 0; i < length; ++i) {
        const double t = i / kBgRate;
        const double attack = std::min(1.0, t / 0.02);
        const double fade = i > length - 4800 ? (length - i) / 4800.0 : 1.0;
        const double s = gain * attack * fade * std::exp(-t / 1.2) *
                         (std::sin(2.0 * kPi * hz * t) + 0.15 * std::sin(4.0 * kPi * hz * t));
        ring.Add(start + i, s, s);
    }
}

Bytes BackgroundSamples() {
    Ring ring(kBgFrames);
    // Two bars each: Fmaj7, Dm9, Bbmaj7, Csus4 resolving to C.
    struct Chord {
        int root;
        int pad[4];
        int arp[8];
    };
    const Chord chords[4] = {
        {41, {53, 57, 60, 64}, {72, 76, 79, 81, 84, 81, 79, 76}},
        {38, {50, 53, 57, 60}, {69, 72, 76, 77, 81, 77, 76, 72}},
        {46, {50, 53, 57, 58}, {70, 74, 77, 81, 82, 81, 77, 74}},
        {48, {48, 53, 55, 60}, {72, 77, 79, 84, 79, 76, 74, 72}},
    };
    for (int c = 0; c < 4; ++c) {
        const Chord& chord = chords[c];
        const size_t chordStart = static_cast<size_t>(c) * 8 * kBeat;
        // The last chord dies away before the loop ends and the first swells up
        // from nothing: the loop starts from silence without a click, whether it
        // comes round again or starts afresh with a new game.
        const size_t padLength = c == 3 ? 8 * kBeat - kPadRelease : 8 * kBeat;
        for (int v = 0; v < 4; ++v)
            AddPad(ring, chordStart, padLength, chord.pad[v], 0.07, (v - 1.5) * 0.15);
        for (int bar = 0; bar < 2; ++bar)
            AddBass(ring, chordStart + bar * 4 * kBeat, chord.root, 0.16);
        // Eighth notes in the first bar, a sparser answer in the second.
        for (int step = 0; step < 8; ++step)
            AddBell(ring, chordStart + step * kBeat / 2, chord.arp[step], 0.10,
                    step % 2 ? 0.35 : -0.35);
        // The last answer is a single note, which has rung out by the loop's end.
        const int answer[3] = {0, 3, 5};
        const int answers = c == 3 ? 1 : 3;
        for (int k = 0; k < answers; ++k)
            AddBell(ring, chordStart + 4 * kBeat + answer[k] * kBeat, chord.arp[(k * 3 + c) % 8],
                    0.075, k % 2 ? -0.2 : 0.2);
    }

    const double scale = 0.5 / ring.Peak(); // peaks at -6 dBFS: calm, never loud
    Bytes out;
    out.reserve(kBgFrames * 4);
    for (size_t i = 0; i < kBgFrames; ++i) {
        for (double x : {ring.Left(i), ring.Right(i)}) {
            const long v = std::lround(std::clamp(x * scale, -1.0, 1.0) * 32767.0);
            PutU16(out, static_cast<uint32_t>(static_cast<int16_t>(v)) & 0xffff);
        }
    }
    return out;
}

Bytes BackgroundWave() {
    Bytes body;
    PutTag(body, "WAVE");
    PutChunk(body, "fmt ", PcmFormat(2, 24000, 16));
    PutChunk(body, "data", BackgroundSamples());
    Bytes wave;
    PutChunk(wave, "RIFF", body);
    return wave;
}

bool Write(const std::filesystem::path& path, const Bytes& bytes, size_t expectedSize) {
    if (bytes.size() != expectedSize) {
        std::fprintf(stderr, "%s: %zu bytes, expected %zu\n", path.c_str(), bytes.size(),
                     expectedSize);
        return false;
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <asset-dir>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir = std::filesystem::path(argv[1]) / "WAVE";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "%s: %s\n", dir.c_str(), ec.message().c_str());
        return 1;
    }
    const bool ok =
        Write(dir / "145", PopWave(), 1086) && Write(dir / "146", BackgroundWave(), 1914668);
    return ok ? 0 : 1;
}
