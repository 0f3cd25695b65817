// Writes synthesized English speech for the tests:
//   make_speech_clip <output.mp3> <text>
//   make_speech_clip <output.wav> <text>...
// A WAV holds the sentences with 2.5 s of silence after each and 30 s more at the end, so a player
// that loops it says each sentence once within a test's time; beside it, <output>.json gives the
// rate and the voiced span of each sentence.

#include <espeak-ng/speak_lib.h>
#include <lame/lame.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One mono buffer for the whole run: collect() and the silences append to it, and the writers take
// it whole. An index divided by the rate is therefore a time in the clip.
std::vector<short> samples;

// The synthesizer hands over speech in chunks and passes a null `wav` at the end; returning 0 lets
// it continue.
int collect(short* wav, int count, espeak_EVENT*) {
    if (wav && count > 0) samples.insert(samples.end(), wav, wav + count);
    return 0;
}

bool endsWith(const std::string& s, const char* tail) {
    // The size check comes first, because s.size() - n would wrap around for a string shorter than
    // the tail.
    const std::size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Writes the low byte first whatever the host's byte order, as WAV requires: 48000 (0xBB80)
// becomes 80 BB 00 00.
void put32(std::FILE* f, std::uint32_t v) {
    const unsigned char b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
    std::fwrite(b, 1, 4, f);
}
void put16(std::FILE* f, std::uint16_t v) {
    const unsigned char b[2] = {std::uint8_t(v), std::uint8_t(v >> 8)};
    std::fwrite(b, 1, 2, f);
}

int writeMp3(const char* path, int rate) {
    lame_global_flags* lame = lame_init();
    lame_set_in_samplerate(lame, rate);
    lame_set_out_samplerate(lame, rate);
    lame_set_num_channels(lame, 1);
    lame_set_mode(lame, MONO);
    lame_set_brate(lame, 48);
    if (lame_init_params(lame) < 0) {
        std::fprintf(stderr, "the encoder refused its settings\n");
        return 1;
    }
    // LAME's worst case is 1.25 bytes per sample plus 7200, with another 7200 for the flush: 22050
    // samples reserve 27562 + 14400 = 41962 bytes.
    std::vector<unsigned char> mp3(samples.size() * 5 / 4 + 7200 + 7200);
    int n = lame_encode_buffer(lame, samples.data(), samples.data(), static_cast<int>(samples.size()), mp3.data(),
                               static_cast<int>(mp3.size()));
    if (n < 0) return 1;
    // The encoder holds back its last frames; flushing puts them right after the first n bytes,
    // and without it the clip's end would be lost.
    const int tail = lame_encode_flush(lame, mp3.data() + n, static_cast<int>(mp3.size()) - n);
    if (tail < 0) return 1;
    n += tail;
    lame_close(lame);

    std::FILE* out = std::fopen(path, "wb");
    if (!out || std::fwrite(mp3.data(), 1, static_cast<std::size_t>(n), out) != static_cast<std::size_t>(n)) return 1;
    std::fclose(out);
    std::printf("%zu samples at %d Hz, %d bytes\n", samples.size(), rate, n);
    return 0;
}

// Linear interpolation to the rate of the simulated microphones, which play a file sample by sample.
std::vector<short> resampled(const std::vector<short>& in, int from, int to) {
    std::vector<short> out(in.size() * std::size_t(to) / std::size_t(from));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double at = double(i) * from / to;
        const std::size_t j = std::size_t(at);
        const double f = at - double(j);
        // The last sample has no neighbour and is held. From 22050 to 48000, output 1 lies at
        // 0.459, so between 0 and 100 it becomes 45.
        const double a = in[j], b = j + 1 < in.size() ? in[j + 1] : a;
        out[i] = short(a + (b - a) * f);
    }
    return out;
}

int writeWav(const std::string& path, int rate) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return 1;
    const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::fwrite("RIFF", 1, 4, out);
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data header make 36.
    put32(out, 36 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, out);
    put32(out, 16);
    // PCM, then one channel; the byte rate and the block size below follow from 2 bytes a sample,
    // 96000 bytes a second at 48000 Hz.
    put16(out, 1);
    put16(out, 1);
    put32(out, std::uint32_t(rate));
    put32(out, std::uint32_t(rate) * 2);
    put16(out, 2);
    put16(out, 16);
    std::fwrite("data", 1, 4, out);
    put32(out, bytes);
    for (short s : samples) put16(out, std::uint16_t(s));
    return std::fclose(out) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const bool wav = argc >= 3 && endsWith(argv[1], ".wav");
    // Only a WAV may hold several sentences; an MP3 takes exactly one text.
    if (argc < 3 || (!wav && argc != 3)) {
        std::fprintf(stderr, "usage: %s <output.mp3> <text> | <output.wav> <text>...\n", argv[0]);
        return 2;
    }
    const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
    if (rate <= 0) {
        std::fprintf(stderr, "speech synthesizer did not start\n");
        return 1;
    }
    espeak_SetSynthCallback(collect);
    if (espeak_SetVoiceByName("en") != EE_OK) {
        std::fprintf(stderr, "no English voice\n");
        return 1;
    }
    std::string spans;
    for (int i = 2; i < argc; ++i) {
        const std::size_t from = samples.size();
        const char* text = argv[i];
        espeak_Synth(text, std::strlen(text) + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
        // Waits until the sentence has been delivered, so the scan below sees all its samples.
        espeak_Synchronize();
        // The voiced span: from the first to the last sample above a whisper.
        std::size_t first = samples.size(), last = from;
        for (std::size_t s = from; s < samples.size(); ++s)
            if (std::abs(samples[s]) > 300) {
                // samples.size() stands for "none found yet", as no index reaches it. `last` is
                // one past the end: loud samples from 1200 to 5000 give 1200 and 5001.
                if (first == samples.size()) first = s;
                last = s + 1;
            }
        if (first == samples.size()) {
            std::fprintf(stderr, "no speech came out\n");
            return 1;
        }
        if (!spans.empty()) spans += ",";
        // Kept in seconds, so the spans still hold after the resampling below changes the indexes.
        spans += "[" + std::to_string(double(first) / rate) + "," + std::to_string(double(last) / rate) + "]";
        // At 22050 Hz this is 55125 zeros; the next sentence's `from` lies after them.
        if (wav) samples.insert(samples.end(), std::size_t(rate) * 5 / 2, short(0));
    }
    espeak_Terminate();
    if (!wav) return writeMp3(argv[1], rate);

    samples.insert(samples.end(), std::size_t(rate) * 30, short(0));
    constexpr int kWavRate = 48000;
    samples = resampled(samples, rate, kWavRate);
    if (writeWav(argv[1], kWavRate) != 0) return 1;
    std::FILE* meta = std::fopen((std::string(argv[1]) + ".json").c_str(), "wb");
    if (!meta) return 1;
    std::fprintf(meta, "{\"rate\": %d, \"voiced_seconds\": [%s]}\n", kWavRate, spans.c_str());
    return std::fclose(meta) == 0 ? 0 : 1;
}
