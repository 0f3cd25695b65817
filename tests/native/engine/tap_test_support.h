#pragma once
// Helpers of the encoder-tap tests: descriptors that succeed or fail on purpose, an Ogg page reader, and
// decoders (libopusfile, the AAC decoder) that check what the taps wrote.

#include <fcntl.h>
#include <fdk-aac/aacdecoder_lib.h>
#include <opusfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace lintra::test {

// A temporary file, removed at the end; the descriptor is the test's, never the tap's.
class TempFile {
 public:
  TempFile() {
    char name[] = "/tmp/lintra-tap-XXXXXX";
    fd_ = ::mkstemp(name);
    path_ = name;
  }
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out;
    const int fd = ::open(path_.c_str(), O_RDONLY);
    uint8_t buffer[65536];
    for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;) out.insert(out.end(), buffer, buffer + n);
    if (fd >= 0) ::close(fd);
    return out;
  }

 private:
  int fd_ = -1;
  std::string path_;
};

inline bool descriptorIsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// A pipe whose read end the test may close (writes then fail with EPIPE) or drain.
struct Pipe {
  Pipe() {
    int fds[2] = {-1, -1};
    if (::pipe(fds) == 0) {
      readEnd = fds[0];
      writeEnd = fds[1];
    }
  }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  void closeRead() {
    if (readEnd >= 0) ::close(readEnd);
    readEnd = -1;
  }
  void closeWrite() {
    if (writeEnd >= 0) ::close(writeEnd);
    writeEnd = -1;
  }
  int readEnd = -1;
  int writeEnd = -1;
};

inline uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
inline uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

struct OggPage {
  uint8_t flags = 0;  // 1 continued, 2 beginning of stream, 4 end of stream
  int64_t granule = 0;
  uint32_t serial = 0;
  uint32_t sequence = 0;
  std::vector<std::vector<uint8_t>> packets;  // whole packets that end on this page
  bool endsWithOpenPacket = false;
  size_t offset = 0;
  size_t length = 0;
  bool bos() const { return (flags & 2) != 0; }
  bool eos() const { return (flags & 4) != 0; }
};

// Splits bytes into Ogg pages; stops at the first thing that is not a whole page (ok false then).
struct OggPages {
  std::vector<OggPage> pages;
  bool ok = true;
  size_t packetCount() const {
    size_t n = 0;
    for (const auto& p : pages) n += p.packets.size();
    return n;
  }
};

inline OggPages parseOggPages(const std::vector<uint8_t>& bytes) {
  OggPages out;
  size_t at = 0;
  std::vector<uint8_t> partial;
  while (at < bytes.size()) {
    if (bytes.size() - at < 27 || std::memcmp(bytes.data() + at, "OggS", 4) != 0) {
      out.ok = false;
      return out;
    }
    const uint8_t* h = bytes.data() + at;
    OggPage page;
    page.offset = at;
    page.flags = h[5];
    int64_t granule = 0;
    for (int i = 7; i >= 0; --i) granule = (granule << 8) | h[6 + i];
    page.granule = granule;
    page.serial = le32(h + 14);
    page.sequence = le32(h + 18);
    const int segments = h[26];
    if (bytes.size() - at < 27u + segments) {
      out.ok = false;
      return out;
    }
    size_t body = 0;
    for (int s = 0; s < segments; ++s) body += h[27 + s];
    const size_t headerLength = 27u + segments;
    if (bytes.size() - at < headerLength + body) {
      out.ok = false;
      return out;
    }
    const uint8_t* b = h + headerLength;
    size_t offset = 0;
    for (int s = 0; s < segments; ++s) {
      partial.insert(partial.end(), b + offset, b + offset + h[27 + s]);
      offset += h[27 + s];
      if (h[27 + s] < 255) {
        page.packets.push_back(partial);
        partial.clear();
      }
    }
    page.endsWithOpenPacket = segments > 0 && h[27 + segments - 1] == 255;
    page.length = headerLength + body;
    at += page.length;
    out.pages.push_back(std::move(page));
  }
  return out;
}

struct DecodedOpus {
  bool opened = false;
  int openError = 0;
  int preSkip = -1;
  int64_t pcmTotal = -1;
  std::vector<float> samples;  // 48 kHz mono
};

inline DecodedOpus decodeOpus(const std::vector<uint8_t>& bytes) {
  DecodedOpus out;
  int error = 0;
  OggOpusFile* file = op_open_memory(bytes.data(), bytes.size(), &error);
  out.openError = error;
  if (file == nullptr) return out;
  out.opened = true;
  out.preSkip = static_cast<int>(op_head(file, -1)->pre_skip);
  out.pcmTotal = op_pcm_total(file, -1);
  float buffer[5760];
  for (int n; (n = op_read_float(file, buffer, 5760, nullptr)) > 0;)
    out.samples.insert(out.samples.end(), buffer, buffer + n);
  op_free(file);
  return out;
}

struct AdtsFrame {
  int profile = -1;  // object type - 1 (1: AAC-LC)
  int rateIndex = -1;
  int channels = -1;
  size_t length = 0;
  int blocks = -1;  // raw data blocks - 1
};

struct AdtsFrames {
  std::vector<AdtsFrame> frames;
  bool ok = true;  // the frames tile the whole file
};

inline AdtsFrames parseAdts(const std::vector<uint8_t>& bytes) {
  AdtsFrames out;
  size_t at = 0;
  while (at < bytes.size()) {
    const uint8_t* p = bytes.data() + at;
    if (bytes.size() - at < 7 || p[0] != 0xFF || (p[1] & 0xF6) != 0xF0) {
      out.ok = false;
      return out;
    }
    AdtsFrame frame;
    frame.profile = p[2] >> 6;
    frame.rateIndex = (p[2] >> 2) & 0x0F;
    frame.channels = ((p[2] & 1) << 2) | (p[3] >> 6);
    frame.length = (static_cast<size_t>(p[3] & 3) << 11) | (static_cast<size_t>(p[4]) << 3) | (p[5] >> 5);
    frame.blocks = p[6] & 3;
    if (frame.length < 7 || frame.length > bytes.size() - at) {
      out.ok = false;
      return out;
    }
    at += frame.length;
    out.frames.push_back(frame);
  }
  return out;
}

struct DecodedAac {
  bool ok = true;
  int sampleRate = 0;
  int channels = 0;
  int frameSize = 0;
  int frames = 0;
  std::vector<float> samples;
};

inline DecodedAac decodeAdts(const std::vector<uint8_t>& bytes) {
  DecodedAac out;
  HANDLE_AACDECODER decoder = aacDecoder_Open(TT_MP4_ADTS, 1);
  if (decoder == nullptr) {
    out.ok = false;
    return out;
  }
  std::vector<INT_PCM> pcm(8 * 2048);
  size_t at = 0;
  for (;;) {
    if (at < bytes.size()) {
      UCHAR* chunk = const_cast<UCHAR*>(bytes.data() + at);
      const UINT size = static_cast<UINT>(bytes.size() - at);
      UINT valid = size;
      if (aacDecoder_Fill(decoder, &chunk, &size, &valid) != AAC_DEC_OK) {
        out.ok = false;
        break;
      }
      at += size - valid;
    }
    const AAC_DECODER_ERROR error = aacDecoder_DecodeFrame(decoder, pcm.data(), static_cast<INT>(pcm.size()), 0);
    if (error == AAC_DEC_NOT_ENOUGH_BITS) {
      if (at >= bytes.size()) break;
      continue;
    }
    if (error != AAC_DEC_OK) {
      out.ok = false;
      break;
    }
    const CStreamInfo* info = aacDecoder_GetStreamInfo(decoder);
    out.sampleRate = info->sampleRate;
    out.channels = info->numChannels;
    out.frameSize = info->frameSize;
    ++out.frames;
    for (int i = 0; i < info->frameSize * info->numChannels; ++i) out.samples.push_back(pcm[i] / 32768.0f);
  }
  aacDecoder_Close(decoder);
  return out;
}

// Signal-to-noise ratio in dB of y against the reference x over [from, from + n).
inline double snrDb(const float* x, const float* y, size_t n) {
  double signal = 0.0, noise = 0.0;
  for (size_t i = 0; i < n; ++i) {
    signal += static_cast<double>(x[i]) * x[i];
    const double d = static_cast<double>(y[i]) - x[i];
    noise += d * d;
  }
  return 10.0 * std::log10(signal / std::max(noise, 1e-20));
}

// How well y is one tone of the given frequency: the least-squares fit of a sine and cosine at that
// frequency against what is left, in dB. Needs no alignment of y with the input.
inline double toneFitSnrDb(const std::vector<float>& y, size_t from, size_t to, double frequency, double rate) {
  double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
  for (size_t i = from; i < to; ++i) {
    const double w = 2 * M_PI * frequency * static_cast<double>(i) / rate;
    const double s = std::sin(w), c = std::cos(w);
    ss += s * s;
    sc += s * c;
    cc += c * c;
    ys += y[i] * s;
    yc += y[i] * c;
  }
  const double det = ss * cc - sc * sc;
  const double a = (ys * cc - yc * sc) / det;
  const double b = (yc * ss - ys * sc) / det;
  double signal = 0, noise = 0;
  for (size_t i = from; i < to; ++i) {
    const double w = 2 * M_PI * frequency * static_cast<double>(i) / rate;
    const double fit = a * std::sin(w) + b * std::cos(w);
    signal += fit * fit;
    noise += (y[i] - fit) * (y[i] - fit);
  }
  return 10.0 * std::log10(signal / std::max(noise, 1e-20));
}

// A voiced, speech-like test signal: a gliding fundamental with falling harmonics under a syllable
// envelope.
inline std::vector<float> speechLike(double rate, size_t count) {
  std::vector<float> out(count);
  double phase = 0.0;
  for (size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double f0 = 140.0 + 30.0 * std::sin(2 * M_PI * 3.0 * t);
    phase += 2 * M_PI * f0 / rate;
    double v = 0.0;
    for (int h = 1; h <= 8; ++h) v += std::sin(h * phase) / h;
    const double envelope = 0.55 + 0.45 * std::sin(2 * M_PI * 4.0 * t);
    out[i] = static_cast<float>(0.18 * envelope * v);
  }
  return out;
}

// Collects pages handed to the page-ready callback (writer thread) for the test thread.
struct PageCollector {
  static void onPage(void* context, const char* deviceId, int channel, const uint8_t* page, size_t length) {
    auto* self = static_cast<PageCollector*>(context);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->bytes.insert(self->bytes.end(), page, page + length);
    self->pages += 1;
    self->deviceId = deviceId;
    self->channel = channel;
  }
  std::vector<uint8_t> snapshot() {
    std::lock_guard<std::mutex> lock(mutex);
    return bytes;
  }
  int pageCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return pages;
  }
  std::mutex mutex;
  std::vector<uint8_t> bytes;
  int pages = 0;
  std::string deviceId;
  int channel = -1;
};

}  // namespace lintra::test
