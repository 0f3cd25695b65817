/*
 * Turns the bytes of a RIFF/WAVE file into interleaved float samples and writes such samples back
 * as 16-bit integers or 32-bit floats. Reading goes through parseWav, which walks the chunks,
 * checks the format and only then decodes; readWavFile loads the bytes for it and puts the path in
 * front of its error text. Writing builds the complete file in memory before the output is opened.
 * Numbers are assembled byte by byte, low byte first, so this part does not depend on the byte
 * order of the host.
 */
#include "platform/audio_hal/wav_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace lintra::hal {

namespace {

std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
// The tag must have at least four characters, since exactly four are read and no terminator is
// looked for.
void putTag(std::vector<std::uint8_t>& out, const char* tag) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(tag[i]));
}

constexpr std::uint16_t kPcm = 1;
constexpr std::uint16_t kFloat = 3;
constexpr std::uint16_t kExtensible = 0xFFFE;

}  // namespace

WavData parseWav(const std::vector<std::uint8_t>& b) {
    // The length test comes first so that the two comparisons stay inside the buffer. The total
    // size held in bytes 4 to 7 is not checked.
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
        throw std::runtime_error("not a RIFF/WAVE file");
    }
    std::uint16_t format = 0, channels = 0, bits = 0, blockAlign = 0;
    std::uint32_t rate = 0;
    bool haveFormat = false;
    const std::uint8_t* data = nullptr;
    std::size_t dataSize = 0;
    std::size_t pos = 12;
    // Eight bytes must remain for a chunk header, which also keeps the subtraction for `available`
    // from wrapping.
    while (pos + 8 <= b.size()) {
        const std::uint8_t* chunk = b.data() + pos;
        const std::size_t size = le32(chunk + 4);
        const std::size_t body = pos + 8;
        const std::size_t available = b.size() - body;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16 || size > available) throw std::runtime_error("truncated format chunk");
            format = le16(chunk + 8);
            channels = le16(chunk + 10);
            rate = le32(chunk + 12);
            blockAlign = le16(chunk + 20);
            bits = le16(chunk + 22);
            if (format == kExtensible) {
                if (size < 40) throw std::runtime_error("truncated extensible format chunk");
                // An extensible header keeps the real format code in the first two bytes of its
                // sub-format field, 24 bytes into the chunk body. From here on it is treated like
                // a plain header.
                format = le16(chunk + 8 + 24);
            }
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            data = chunk + 8;
            // A writer that never patched the size leaves it too large: take what is there.
            dataSize = std::min(size, available);
            // The walk ends at the first data chunk, so a format chunk has to come before it.
            break;
        }
        if (size > available) break;
        // Chunks start at even offsets: a chunk of 5 bytes is followed by one pad byte, so the
        // next header is 6 bytes after the body starts.
        pos = body + size + (size & 1u);
    }
    if (!haveFormat) throw std::runtime_error("no format chunk");
    if (!data) throw std::runtime_error("no data chunk");
    // Zero channels must be refused before the sample count below divides by them.
    if (channels == 0 || channels > 64) throw std::runtime_error("unsupported channel count " + std::to_string(channels));
    if (rate == 0 || rate > 768000) throw std::runtime_error("unsupported sample rate " + std::to_string(rate));
    const bool supported = (format == kPcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32)) ||
                           (format == kFloat && (bits == 32 || bits == 64));
    if (!supported) {
        throw std::runtime_error("unsupported sample format " + std::to_string(format) + "/" + std::to_string(bits) +
                                 " bits");
    }
    const std::size_t bytesPerSample = bits / 8;
    // The decoder steps by bytesPerSample alone, so samples padded to a wider container are
    // refused here rather than misread.
    if (blockAlign != bytesPerSample * channels) throw std::runtime_error("inconsistent block alignment");

    WavData out;
    out.sampleRate = static_cast<int>(rate);
    out.channels = channels;
    // Rounds down to whole frames: 11 bytes of 16-bit stereo give 5 samples, then 2 frames, so 4
    // samples are decoded and the rest is dropped.
    const std::size_t count = dataSize / bytesPerSample / channels * channels;
    out.samples.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = data + i * bytesPerSample;
        float v = 0.0f;
        if (format == kFloat) {
            if (bits == 32) {
                std::uint32_t u = le32(p);
                std::memcpy(&v, &u, 4);
            } else {
                std::uint64_t u = static_cast<std::uint64_t>(le32(p)) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
                double d;
                std::memcpy(&d, &u, 8);
                v = static_cast<float>(d);
            }
        } else if (bits == 8) {
            // 8-bit samples are unsigned with silence at 128: 0 becomes -1.0 and 255 becomes about
            // 0.992.
            v = (static_cast<int>(p[0]) - 128) / 128.0f;
        } else if (bits == 16) {
            v = static_cast<std::int16_t>(le16(p)) / 32768.0f;
        } else if (bits == 24) {
            std::int32_t s = static_cast<std::int32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
            // Copies the sign bit of the 24-bit value into the top byte: 0xFFFFFF becomes -1,
            // where it would otherwise read as 16777215.
            if (s & 0x800000) s |= ~0xFFFFFF;
            v = static_cast<float>(s / 8388608.0);
        } else {
            // Divides as double because a float cannot hold every 32-bit integer; rounding happens
            // once, in the final cast.
            v = static_cast<float>(static_cast<std::int32_t>(le32(p)) / 2147483648.0);
        }
        out.samples[i] = v;
    }
    return out;
}

WavData readWavFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        return parseWav(bytes);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(path + ": " + e.what());
    }
}

void writeWavFile(const std::string& path, const WavData& data, WavSampleFormat format) {
    if (data.channels <= 0 || data.sampleRate <= 0) throw std::runtime_error("WAV needs channels and a rate");
    const std::uint16_t bits = format == WavSampleFormat::int16 ? 16 : 32;
    const std::uint16_t block = static_cast<std::uint16_t>(bits / 8 * data.channels);
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(data.frames() * block);
    std::vector<std::uint8_t> out;
    out.reserve(44 + dataBytes);
    putTag(out, "RIFF");
    // The RIFF size leaves out its own 8-byte header: 4 for the WAVE tag, 24 for the format chunk
    // and 8 for the data header make 36.
    put32(out, 36 + dataBytes);
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put32(out, 16);
    put16(out, format == WavSampleFormat::int16 ? kPcm : kFloat);
    put16(out, static_cast<std::uint16_t>(data.channels));
    put32(out, static_cast<std::uint32_t>(data.sampleRate));
    put32(out, static_cast<std::uint32_t>(data.sampleRate) * block);
    put16(out, block);
    put16(out, bits);
    putTag(out, "data");
    put32(out, dataBytes);
    // Counts whole frames, as dataBytes does, so leftover samples of an incomplete frame are not
    // written.
    const std::size_t n = data.frames() * static_cast<std::size_t>(data.channels);
    for (std::size_t i = 0; i < n; ++i) {
        const float v = data.samples[i];
        if (format == WavSampleFormat::int16) {
            // NaN and both infinities become silence; finite values are clamped so that the
            // conversion stays in range. 1.0 is stored as 32767 and -1.0 as -32767.
            const float c = std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f;
            put16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(c * 32767.0f))));
        } else {
            // Float samples keep their exact bits, including values beyond full scale.
            std::uint32_t u;
            std::memcpy(&u, &v, 4);
            put32(out, u);
        }
    }
    // Opening truncates an existing file, so it comes after the argument check, whose exception
    // leaves the old file untouched.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error("cannot write " + path);
    f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (!f) throw std::runtime_error("cannot write " + path);
}

}  // namespace lintra::hal
