#pragma once
// Reading and writing RIFF/WAVE files: PCM 8, 16, 24 and 32 bit, and 32/64-bit float, plain or
// extensible headers. The simulated devices play them; tests write the ones they need.

#include <cstdint>
#include <string>
#include <vector>

namespace lintra::hal {

struct WavData {
    int sampleRate = 0;
    int channels = 0;
    std::vector<float> samples;  // interleaved, full scale ±1
    std::size_t frames() const { return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0; }
};

// Throws std::runtime_error naming what is wrong with the file.
WavData readWavFile(const std::string& path);
WavData parseWav(const std::vector<std::uint8_t>& bytes);

enum class WavSampleFormat { int16, float32 };
// Throws std::runtime_error when the file cannot be written.
void writeWavFile(const std::string& path, const WavData& data, WavSampleFormat format = WavSampleFormat::int16);

}  // namespace lintra::hal
