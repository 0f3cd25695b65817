/*
 * Turns chunks of float samples into an Ogg Opus stream. encodeChunk converts them to the target
 * rate, appendSamples cuts them into 20 ms frames, and encodeAndWriteFrame encodes each frame but
 * holds its packet back until the next one is ready. submitPendingPacket gives the older packet to
 * the Ogg stream, and finished pages leave through enqueuePage. The packet held back lets
 * finishStream mark the last one as the end and trim its granule position. Positions count 48 kHz
 * samples whatever the target rate.
 */
#include "native/engine/opus_tap.h"

#include <opus_multistream.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

#include "native/engine/float_env.h"

namespace lintra {

namespace {

// encodeChunk makes one conversion call per chunk, so a chunk's output has to fit in this many
// samples.
constexpr size_t kResampledCapacity = 8192;
constexpr char kVendor[] = "VEXAEngine";

void putLe16(uint8_t* at, uint32_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}

void putLe32(uint8_t* at, uint32_t v) {
  putLe16(at, v & 0xFFFF);
  putLe16(at + 2, v >> 16);
}

// A serial in 1..2147483647. random_device may throw where no entropy source is available; the
// clock then supplies the seed.
int32_t drawSerial() {
  uint32_t seed;
  try {
    std::random_device device;
    seed = device();
  } catch (...) {
    seed = static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }
  std::mt19937 generator(seed);
  return std::uniform_int_distribution<int32_t>(1, 2147483647)(generator);
}

}  // namespace

OpusTap::OpusTap(int fd, int sourceRate, int targetRate, int channel)
    : EncodedTap(fd, {.slots = kPageSlots,
                      .slotBytes = kPageHeaderBytes + kPageBodyBytes,
                      .maxSlots = kMaxPageSlots,
                      .tapName = "OpusTap",
                      .recordName = "Ogg pages",
                      // A failed write fails the tap: a page that never reached the file is not handed back
                      // as part of the take, so App never streams or submits speech its recording does not
                      // hold.
                      .flushOnlyWhileRunning = false}),
      sourceRate_(sourceRate),
      targetRate_(targetRate),
      channel_(channel),
      resampled_(kResampledCapacity),
      frameSize_(std::max(targetRate / 50, 0)),
      frame_(static_cast<size_t>(std::max(frameSize_, 1))),
      packet_(kMaxPacketBytes),
      pendingPacket_(kMaxPacketBytes) {
  if (sourceRate != targetRate && sourceRate > 0 && targetRate > 0) {
    resampler_.reset(resampler_create(sourceRate, targetRate));
  }
  // Last, since the writer thread reads this object's hook through recordWritten.
  startWriter();
}

// Closed here, not left to the base class: once this destructor ends, the overrides that finish
// the stream can no longer be called.
OpusTap::~OpusTap() { close(); }

void OpusTap::setPageReadyHook(std::string deviceId, PageReadyHook hook) {
  std::lock_guard<std::mutex> lock(controlLock());
  hookDeviceId_ = std::move(deviceId);
  pageReadyHook_ = std::move(hook);
}

// Releases whatever a complete or partly failed openEncoder built, and does nothing on a second
// call.
void OpusTap::destroyEncoder() {
  if (oggReady_) {
    ogg_stream_clear(&oggStream_);
    oggReady_ = false;
  }
  if (encoder_ != nullptr) {
    opus_multistream_encoder_destroy(encoder_);
    encoder_ = nullptr;
  }
}

void OpusTap::resetForOpen() {
  state.store(kTapClosed, std::memory_order_release);
  frameFill_ = 0;
  sourceSamples_ = 0;
  appendedSamples_ = 0;
  pendingLength_ = 0;
  pendingGranule_ = 0;
  granuleTotal_ = 0;
  packetCounter_ = 0;
  if (resampler_) resamplerReset(resampler_.get());
}

int OpusTap::openEncoder() {
  const bool needsResampler = sourceRate_ != targetRate_;
  int error = OPUS_OK;
  const unsigned char mapping[1] = {0};
  // Without the converter it needs, the tap leaves encoder_ null and reports -2 instead of
  // recording at the wrong speed.
  if (!needsResampler || resampler_) {
    encoder_ = opus_multistream_encoder_create(targetRate_, 1, 1, 0, mapping, OPUS_APPLICATION_AUDIO, &error);
  }
  if (encoder_ == nullptr || error != OPUS_OK) return -2;
  opus_multistream_encoder_ctl(encoder_, OPUS_SET_BITRATE(64000));
  opus_multistream_encoder_ctl(encoder_, OPUS_SET_VBR(1));
  opus_int32 lookAhead = 0;
  opus_multistream_encoder_ctl(encoder_, OPUS_GET_LOOKAHEAD(&lookAhead));
  // The look-ahead is in target-rate samples while pre-skip is at 48 kHz: 104 at 16 kHz becomes
  // 312. writeHeaders stores it, so it must be known first.
  preSkip_ = static_cast<int>(static_cast<int64_t>(lookAhead) * 48000 / targetRate_);

  serial_ = drawSerial();
  if (ogg_stream_init(&oggStream_, serial_) != 0) return -3;
  oggReady_ = true;
  if (!writeHeaders()) return -4;
  return 0;
}

bool OpusTap::writeHeaders() {
  uint8_t head[19];
  std::memcpy(head, "OpusHead", 8);
  head[8] = 1;  // version
  head[9] = 1;  // channels
  putLe16(head + 10, static_cast<uint32_t>(preSkip_));
  putLe32(head + 12, static_cast<uint32_t>(targetRate_));
  putLe16(head + 16, 0);  // output gain
  head[18] = 0;           // mapping family

  // Magic, vendor length, vendor text without its terminator and a comment count of zero: 26 bytes
  // here.
  uint8_t tags[8 + 4 + sizeof kVendor - 1 + 4];
  std::memcpy(tags, "OpusTags", 8);
  putLe32(tags + 8, sizeof kVendor - 1);
  std::memcpy(tags + 12, kVendor, sizeof kVendor - 1);
  putLe32(tags + 12 + sizeof kVendor - 1, 0);

  struct Header {
    uint8_t* bytes;
    long length;
  };
  const Header headers[2] = {{head, sizeof head}, {tags, sizeof tags}};
  for (int i = 0; i < 2; ++i) {
    ogg_packet packet{};
    packet.packet = headers[i].bytes;
    packet.bytes = headers[i].length;
    packet.b_o_s = i == 0 ? 1 : 0;
    packet.granulepos = 0;
    packet.packetno = i;
    if (ogg_stream_packetin(&oggStream_, &packet) != 0) return false;
    ogg_page page;
    // Flushing after each header gives it a page of its own, as Ogg Opus requires, so audio starts
    // on a new page.
    if (ogg_stream_flush(&oggStream_, &page) == 0 || !enqueuePage(page)) return false;
  }
  packetCounter_ = 2;
  return true;
}

void OpusTap::finishStream() {
  ScopedDenormalsOff denormalsOff;
  // The converter still holds the last input samples in its filter: push them out with silence, up to
  // the output count that the input amounts to.
  if (resampler_) {
    // 48000 input samples at 48 kHz owe 16000 at 16 kHz. The loop stops there or after 1024 zeros,
    // and output beyond that count is cut off.
    const int64_t expected = sourceSamples_ * targetRate_ / sourceRate_;
    const float zeros[64] = {};
    for (int i = 0; i < 16 && appendedSamples_ < expected; ++i) {
      int produced = 0;
      if (resampler_process(resampler_.get(), zeros, 64, resampled_.data(), static_cast<int>(resampled_.size()),
                            &produced) != 0) {
        break;
      }
      appendSamples(resampled_.data(), static_cast<int>(std::min<int64_t>(produced, expected - appendedSamples_)));
    }
  }
  // The granule position of the last real sample. The encoder's look-ahead keeps the last pre-skip
  // samples inside it until more audio follows, so silence is encoded until they are all out, and the
  // end of the stream trims the padding away again.
  const int64_t end = preSkip_ + appendedSamples_ * 48000 / targetRate_;
  if (frameFill_ > 0) {
    std::fill(frame_.begin() + frameFill_, frame_.begin() + frameSize_, 0.0f);
    encodeAndWriteFrame();
  }
  for (int i = 0; i < 4 && granuleTotal_ < end; ++i) {
    std::fill(frame_.begin(), frame_.begin() + frameSize_, 0.0f);
    encodeAndWriteFrame();
  }
  if (pendingLength_ > 0) {
    // At 16 kHz with pre-skip 312, 1000 samples end at 3312, but four frames reach 3840. Lowering
    // the last position makes the decoder drop the 528 padded samples.
    pendingGranule_ = std::min(pendingGranule_, end);
    submitPendingPacket(true);
  } else {
    flushOggPages(true);
  }
  pendingLength_ = 0;
  frameFill_ = 0;
}

bool OpusTap::encodeChunk(const float* samples, size_t count) {
  sourceSamples_ += static_cast<int64_t>(count);
  if (resampler_) {
    int produced = 0;
    if (resampler_process(resampler_.get(), samples, static_cast<int>(count), resampled_.data(),
                          static_cast<int>(resampled_.size()), &produced) != 0) {
      // A converter error fails the tap, unlike a frame the encoder rejects.
      state.store(kTapFailed, std::memory_order_release);
      return false;
    }
    appendSamples(resampled_.data(), produced);
  } else {
    appendSamples(samples, static_cast<int>(count));
  }
  return true;
}

void OpusTap::encoderStopped() {
  if (const uint64_t dropped = lostSamples.load(std::memory_order_relaxed)) {
    std::fprintf(stderr, "OpusTap: dropped %llu input samples (buffer full)\n",
                 static_cast<unsigned long long>(dropped));
  }
}

void OpusTap::appendSamples(const float* samples, int count) {
  appendedSamples_ += count;
  int at = 0;
  while (at < count) {
    // With 320-sample frames and 200 already held, 500 samples go in as 120, 320 and 60: two
    // frames encoded, 60 kept.
    const int take = std::min(count - at, frameSize_ - frameFill_);
    std::memcpy(frame_.data() + frameFill_, samples + at, static_cast<size_t>(take) * sizeof(float));
    frameFill_ += take;
    at += take;
    if (frameFill_ == frameSize_) {
      encodeAndWriteFrame();
      frameFill_ = 0;
    }
  }
}

void OpusTap::encodeAndWriteFrame() {
  const int length =
      opus_multistream_encode_float(encoder_, frame_.data(), frameSize_, packet_.data(), kMaxPacketBytes);
  if (length < 1 || length > kMaxPacketBytes) return;  // this frame is lost, the take goes on
  granuleTotal_ += static_cast<int64_t>(frameSize_) * 48000 / targetRate_;
  // The previous packet can go now, as it is known not to be the last.
  if (pendingLength_ > 0) submitPendingPacket(false);
  std::memcpy(pendingPacket_.data(), packet_.data(), static_cast<size_t>(length));
  pendingLength_ = length;
  pendingGranule_ = granuleTotal_;
}

void OpusTap::submitPendingPacket(bool endOfStream) {
  ogg_packet packet{};
  packet.packet = pendingPacket_.data();
  packet.bytes = pendingLength_;
  packet.b_o_s = 0;
  packet.e_o_s = endOfStream ? 1 : 0;
  packet.granulepos = pendingGranule_;
  packet.packetno = packetCounter_++;
  // libogg copies the bytes, so pendingPacket_ is free for the next frame.
  const bool queued = ogg_stream_packetin(&oggStream_, &packet) == 0;
  pendingLength_ = 0;
  if (!queued || !flushOggPages(endOfStream)) state.store(kTapFailed, std::memory_order_release);
}

bool OpusTap::flushOggPages(bool force) {
  ogg_page page;
  for (;;) {
    // A fill target of 0 lets libogg close a page after a few packets instead of gathering its
    // usual 4 KB or so, which keeps the delay before a page reaches the hook short.
    const int ready = force ? ogg_stream_flush(&oggStream_, &page) : ogg_stream_pageout_fill(&oggStream_, &page, 0);
    if (ready == 0) return true;
    if (!enqueuePage(page)) return false;
  }
}

bool OpusTap::enqueuePage(const ogg_page& page) {
  // An Ogg page header is 27 bytes plus up to 255 lacing values, at most 282. A page outside the
  // limits returns false, which submitPendingPacket turns into a failed tap.
  if (page.header_len <= 0 || page.header_len >= 283 || page.body_len < 0 || page.body_len >= 65308) return false;
  // After a failed write the tap has failed and its writer stopped: a page queued now reaches neither
  // the file nor the hook.
  handBack(page.header, static_cast<size_t>(page.header_len), page.body, static_cast<size_t>(page.body_len));
  return true;
}

// Takes no lock here, so the hook must be in place before pages flow.
void OpusTap::recordWritten(const TapRecord& page) {
  if (pageReadyHook_) pageReadyHook_(hookDeviceId_.c_str(), channel_, page.data(), page.length);
}

}  // namespace lintra
