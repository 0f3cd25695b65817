#include "native/engine/aac_tap.h"

#include <fdk-aac/aacenc_lib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "native/engine/float_env.h"
#include "native/engine/tap_writer.h"

namespace lintra {

namespace {

constexpr size_t kEncoderChunk = 1024;
// Bounds the encoder's drain at close; it ends far sooner.
constexpr int kMaxDrainCalls = 64;

int16_t toPcm16(float x) {
  const float clamped = std::clamp(x, -1.0f, 1.0f);  // a NaN stays NaN here
  return std::isnan(clamped) ? 0 : static_cast<int16_t>(clamped * 32767.0f);
}

}  // namespace

AacTap::AacTap(int fd, int sampleRate, int channelCount, int bitrate)
    : fd_(fd),
      sampleRate_(sampleRate),
      channelCount_(std::max(channelCount, 1)),
      bitrate_(bitrate),
      frame_(static_cast<size_t>(channelCount_) * kMaxFrameLength),
      outBuffer_(kFrameBytes),
      frames_(kFrameSlots, kFrameBytes, kFrameSlots) {
  startWriter();
}

AacTap::~AacTap() { close(); }

void AacTap::startWriter() {
  writerFailed_.store(false, std::memory_order_release);
  writer_.start([this] { writerLoop(); });
}

void AacTap::closeEncoder() {
  if (encoder_ != nullptr) aacEncClose(&encoder_);
  encoder_ = nullptr;
}

int AacTap::failOpen(int code) {
  closeEncoder();
  writer_.stop();
  state.store(3, std::memory_order_release);
  return code;
}

int AacTap::open() {
  std::lock_guard<std::mutex> lock(control_);
  if (fd_ < 0) {
    state.store(3, std::memory_order_release);
    return -1;
  }
  if (encoder_ != nullptr || encoderWorker_.started()) return -1;

  frameFill_ = 0;
  frameLength_ = kMaxFrameLength;
  writer_.reap();
  frames_.clear();
  bytesWritten.store(0, std::memory_order_release);
  try {
    startWriter();
  } catch (...) {
    state.store(3, std::memory_order_release);
    return -2;
  }

  if (aacEncOpen(&encoder_, 0, static_cast<UINT>(channelCount_)) != AACENC_OK) {
    encoder_ = nullptr;
    return failOpen(-2);
  }
  const std::pair<AACENC_PARAM, UINT> parameters[] = {
      {AACENC_AOT, 2},
      {AACENC_SAMPLERATE, static_cast<UINT>(sampleRate_)},
      {AACENC_CHANNELMODE, channelCount_ == 1 ? 1u : 2u},
      {AACENC_BITRATE, static_cast<UINT>(bitrate_)},
      {AACENC_TRANSMUX, 2},
      {AACENC_AFTERBURNER, 1},
  };
  for (const auto& [parameter, value] : parameters) {
    if (aacEncoder_SetParam(encoder_, parameter, value) != AACENC_OK) return failOpen(-3);
  }
  if (aacEncEncode(encoder_, nullptr, nullptr, nullptr, nullptr) != AACENC_OK) return failOpen(-4);
  AACENC_InfoStruct info{};
  if (aacEncInfo(encoder_, &info) != AACENC_OK) return failOpen(-5);
  if (info.frameLength < 1 || info.frameLength > static_cast<UINT>(kMaxFrameLength)) return failOpen(-6);
  if (info.maxOutBufBytes > kFrameBytes) return failOpen(-7);
  frameLength_ = static_cast<int>(info.frameLength);

  input_.reset();
  lostSamples.store(0, std::memory_order_relaxed);
  consumed_.store(0, std::memory_order_release);
  try {
    encoderWorker_.start([this] { encoderLoop(); });
  } catch (...) {
    return failOpen(-2);
  }
  openSucceeded_.store(true, std::memory_order_release);
  state.store(1, std::memory_order_release);
  return 0;
}

int AacTap::write(const float* samples, int count) {
  if (state.load(std::memory_order_acquire) != 1) return -1;
  if (samples == nullptr || count <= 0) return 0;
  const size_t stored = input_.push(samples, static_cast<size_t>(count));
  if (stored < static_cast<size_t>(count)) {
    lostSamples.fetch_add(static_cast<uint64_t>(count) - stored, std::memory_order_relaxed);
  }
  encoderWorker_.wake();
  return 0;
}

int AacTap::flush() {
  std::lock_guard<std::mutex> lock(control_);
  if (state.load(std::memory_order_acquire) != 1) return -1;
  flushEncodedToFile(encoderWorker_, consumed_, input_.pushed(), fd_, frames_, writer_);
  return 0;
}

int AacTap::close() {
  std::lock_guard<std::mutex> lock(control_);
  const int previous = state.exchange(0, std::memory_order_acq_rel);
  encoderWorker_.stop();
  if (previous != 0 && encoder_ != nullptr) {
    const int whole = channelCount_ * frameLength_;
    if (frameFill_ > 0) {
      std::fill(frame_.begin() + frameFill_, frame_.begin() + whole, int16_t{0});
      encodeFrame(frame_.data(), whole);
      frameFill_ = 0;
    }
    // The encoder holds back delayed frames until it is told the input has ended.
    for (int i = 0; i < kMaxDrainCalls; ++i) {
      AACENC_BufDesc in{};
      AACENC_BufDesc out{};
      void* outBuffers[1] = {outBuffer_.data()};
      INT outIds[1] = {OUT_BITSTREAM_DATA};
      INT outSizes[1] = {static_cast<INT>(outBuffer_.size())};
      INT outElementSizes[1] = {1};
      out.numBufs = 1;
      out.bufs = outBuffers;
      out.bufferIdentifiers = outIds;
      out.bufSizes = outSizes;
      out.bufElSizes = outElementSizes;
      AACENC_InArgs inArgs{};
      inArgs.numInSamples = -1;
      AACENC_OutArgs outArgs{};
      if (aacEncEncode(encoder_, &in, &out, &inArgs, &outArgs) != AACENC_OK) break;
      if (outArgs.numOutBytes <= 0) break;
      if (static_cast<size_t>(outArgs.numOutBytes) > kFrameBytes ||
          !enqueueFrame(outBuffer_.data(), static_cast<size_t>(outArgs.numOutBytes))) {
        state.store(3, std::memory_order_release);
        break;
      }
    }
  }
  closeEncoder();
  writer_.stop();
  state.store(0, std::memory_order_release);
  return 0;
}

void AacTap::encoderLoop() {
  ScopedDenormalsOff denormalsOff;
  float chunk[kEncoderChunk];
  const int whole = channelCount_ * frameLength_;
  for (;;) {
    const size_t n = input_.pull(chunk, kEncoderChunk);
    if (n == 0) {
      if (encoderWorker_.stopRequested()) break;
      encoderWorker_.idleWait();
      continue;
    }
    for (size_t i = 0; i < n; ++i) {
      frame_[static_cast<size_t>(frameFill_++)] = toPcm16(chunk[i]);
      if (frameFill_ == whole) {
        encodeFrame(frame_.data(), whole);
        frameFill_ = 0;
      }
    }
    consumed_.fetch_add(n, std::memory_order_acq_rel);
  }
}

int AacTap::encodeFrame(const int16_t* pcm, int n) {
  // One call normally takes the whole frame; whatever the encoder leaves is offered again.
  int offered = 0;
  while (offered < n) {
    void* inBuffers[1] = {const_cast<int16_t*>(pcm + offered)};
    INT inIds[1] = {IN_AUDIO_DATA};
    INT inSizes[1] = {(n - offered) * 2};
    INT inElementSizes[1] = {2};
    AACENC_BufDesc in{1, inBuffers, inIds, inSizes, inElementSizes};
    void* outBuffers[1] = {outBuffer_.data()};
    INT outIds[1] = {OUT_BITSTREAM_DATA};
    INT outSizes[1] = {static_cast<INT>(outBuffer_.size())};
    INT outElementSizes[1] = {1};
    AACENC_BufDesc out{1, outBuffers, outIds, outSizes, outElementSizes};
    AACENC_InArgs inArgs{};
    inArgs.numInSamples = n - offered;
    AACENC_OutArgs outArgs{};
    if (aacEncEncode(encoder_, &in, &out, &inArgs, &outArgs) != AACENC_OK) return -1;  // this frame is lost
    if (outArgs.numOutBytes > 0) {
      if (static_cast<size_t>(outArgs.numOutBytes) > kFrameBytes ||
          !enqueueFrame(outBuffer_.data(), static_cast<size_t>(outArgs.numOutBytes))) {
        state.store(3, std::memory_order_release);
        return -2;
      }
    }
    if (outArgs.numInSamples <= 0 && outArgs.numOutBytes <= 0) return -1;
    offered += std::max(outArgs.numInSamples, 0);
  }
  return 0;
}

bool AacTap::enqueueFrame(const uint8_t* bytes, size_t length) {
  if (length == 0) return false;
  // After a failed write nothing more reaches the file.
  if (writerFailed_.load(std::memory_order_acquire)) return true;
  frames_.push(bytes, length);
  writer_.wake();
  return true;
}

void AacTap::reportDroppedFrames() {
  if (const uint64_t dropped = frames_.takeDropped()) {
    std::fprintf(stderr, "AacTap: dropped %llu AAC frames (ring buffer full)\n",
                 static_cast<unsigned long long>(dropped));
  }
}

void AacTap::writerLoop() {
  // A failed write is reported once and the tap keeps running, as the Opus tap does: the take goes on
  // and its frames keep draining, so nothing backs up behind the file.
  drainRecordsToFile(*this, fd_, frames_, writer_, writerFailed_, {}, [this] { reportDroppedFrames(); },
                     AfterWriteFailure::keepHandingBack);
}

}  // namespace lintra
