// Writes a short MP3 clip of synthesized English speech, for the playback tests:
//   make_speech_clip <output.mp3> <text>

#include <espeak-ng/speak_lib.h>
#include <lame/lame.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

std::vector<short> samples;

int collect(short* wav, int count, espeak_EVENT*) {
    if (wav && count > 0) samples.insert(samples.end(), wav, wav + count);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <output.mp3> <text>\n", argv[0]);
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
    const char* text = argv[2];
    espeak_Synth(text, std::strlen(text) + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
    espeak_Synchronize();
    espeak_Terminate();
    if (samples.empty()) {
        std::fprintf(stderr, "no speech came out\n");
        return 1;
    }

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
    std::vector<unsigned char> mp3(samples.size() * 5 / 4 + 7200 + 7200);
    int n = lame_encode_buffer(lame, samples.data(), samples.data(), static_cast<int>(samples.size()), mp3.data(),
                               static_cast<int>(mp3.size()));
    if (n < 0) return 1;
    const int tail = lame_encode_flush(lame, mp3.data() + n, static_cast<int>(mp3.size()) - n);
    if (tail < 0) return 1;
    n += tail;
    lame_close(lame);

    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out || std::fwrite(mp3.data(), 1, static_cast<std::size_t>(n), out) != static_cast<std::size_t>(n)) return 1;
    std::fclose(out);
    std::printf("%zu samples at %d Hz, %d bytes\n", samples.size(), rate, n);
    return 0;
}
