#pragma once
// The recorder of every spoken take: one channel as mono Opus (64 kbit/s VBR, 20 ms packets) in an Ogg
// stream, written to a descriptor the caller owns and handed page by page to a hook.
//
// The encoder thread resamples, encodes and pages; the writer thread writes pages and calls the hook, in
// page order.

#include <ogg/ogg.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "native/engine/encoded_tap.h"
#include "platform/signal/resampler.h"

struct OpusMSEncoder;

namespace lintra {

class OpusTap : public EncodedTap {
 public:
  // Called on the writer thread for every page once it is in the file; the bytes are valid during the call.
  using PageReadyHook = std::function<void(const char* deviceId, int channel, const uint8_t* page, size_t length)>;

  static constexpr int kMaxPacketBytes = 4096;
  static constexpr size_t kPageSlots = 256;
  static constexpr size_t kPageHeaderBytes = 282;
  static constexpr size_t kPageBodyBytes = 8192;
  // A writer that cannot keep up makes the page ring grow to this many pages (about 11 minutes of audio)
  // before pages are dropped.
  static constexpr size_t kMaxPageSlots = 8192;

  OpusTap(int fd, int sourceRate, int targetRate, int channel);
  ~OpusTap() override;
  OpusTap(const OpusTap&) = delete;
  OpusTap& operator=(const OpusTap&) = delete;

  int getType() const override { return static_cast<int>(TapType::opus); }
  // Before open.
  void setPageReadyHook(std::string deviceId, PageReadyHook hook);

  // open(): 0; -1 negative descriptor (the tap fails) or already open; -2 encoder; -3 Ogg stream; -4
  // headers.

  int32_t serial() const { return serial_; }
  int preSkip() const { return preSkip_; }
  uint64_t droppedPages() const { return records().dropped(); }
  size_t pageSlots() const { return records().slotCount(); }

 private:
  bool encoderOpen() const override { return encoder_ != nullptr; }
  void resetForOpen() override;
  int openEncoder() override;
  bool encodeChunk(const float* samples, size_t count) override;
  void encoderStopped() override;
  void finishStream() override;
  void destroyEncoder() override;
  void recordWritten(const TapRecord& page) override;

  void appendSamples(const float* samples, int count);
  void encodeAndWriteFrame();
  void submitPendingPacket(bool endOfStream);
  bool flushOggPages(bool force);
  bool enqueuePage(const ogg_page& page);
  bool writeHeaders();

  const int sourceRate_;
  const int targetRate_;
  const int channel_;
  std::string hookDeviceId_;
  PageReadyHook pageReadyHook_;
  ResamplerPtr resampler_;
  std::vector<float> resampled_;
  OpusMSEncoder* encoder_ = nullptr;
  ogg_stream_state oggStream_{};
  bool oggReady_ = false;
  int32_t serial_ = 0;
  int preSkip_ = 0;
  // Samples encoded so far, at 48 kHz: the granule position of the newest packet. The decoder drops
  // the first pre-skip of them, so the audio of the take starts at granule position pre-skip.
  int64_t granuleTotal_ = 0;
  // Samples the encoder thread took from the hand-over (source rate) and appended to frames (target rate).
  int64_t sourceSamples_ = 0;
  int64_t appendedSamples_ = 0;
  int64_t packetCounter_ = 0;
  const int frameSize_;
  std::vector<float> frame_;
  int frameFill_ = 0;
  std::vector<uint8_t> packet_;
  std::vector<uint8_t> pendingPacket_;
  int pendingLength_ = 0;
  int64_t pendingGranule_ = 0;
};

}  // namespace lintra
