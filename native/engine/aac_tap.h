#pragma once
// A debug recorder: one channel as AAC-LC in an ADTS stream (self-describing frames, no container), written
// to a descriptor the caller owns. The samples arrive at the master rate and are not converted, so the
// rate given must be the master rate.
//
// The encoder thread owns the encoder and the frame; the writer thread writes frames.

#include <cstdint>
#include <vector>

#include "native/engine/encoded_tap.h"

struct AACENCODER;

namespace lintra {

class AacTap : public EncodedTap {
 public:
  static constexpr size_t kFrameSlots = 500;
  static constexpr size_t kFrameBytes = 8192;
  static constexpr int kMaxFrameLength = 1024;

  AacTap(int fd, int sampleRate, int channelCount, int bitrate);
  ~AacTap() override;
  AacTap(const AacTap&) = delete;
  AacTap& operator=(const AacTap&) = delete;

  int getType() const override { return static_cast<int>(TapType::aac); }
  // open(): 0; -1 negative descriptor or already open; -2 encoder open; -3 a parameter refused; -4
  // initialising call; -5 encoder information; -6 frame length outside 1..1024; -7 frame output above
  // 8192 bytes. flush(): -1 unless running.

  int frameLength() const { return frameLength_; }

 private:
  bool encoderOpen() const override { return encoder_ != nullptr; }
  void resetForOpen() override;
  int openEncoder() override;
  bool encodeChunk(const float* samples, size_t count) override;
  void finishStream() override;
  void destroyEncoder() override;

  int encodeFrame(const int16_t* pcm, int n);
  bool enqueueFrame(const uint8_t* bytes, size_t length);

  const int sampleRate_;
  const int channelCount_;
  const int bitrate_;
  AACENCODER* encoder_ = nullptr;
  int frameLength_ = kMaxFrameLength;
  std::vector<int16_t> frame_;
  int frameFill_ = 0;
  std::vector<uint8_t> outBuffer_;
};

}  // namespace lintra
