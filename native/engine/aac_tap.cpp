/*
 * Packs float samples into 16-bit frames, encodes them with FDK AAC and hands the resulting bytes
 * to the EncodedTap base. Once openEncoder() has set the frame length, encodeChunk() collects
 * samples in frame_ and passes each full frame to encodeFrame(). finishStream() encodes the padded
 * rest and then drains what the encoder still holds. Encoded output goes through enqueueFrame(),
 * and output that is too large or refused puts the tap in kTapFailed.
 */
#include "native/engine/aac_tap.h"

#include <fdk-aac/aacenc_lib.h>

#include <algorithm>
#include <cmath>

namespace lintra {

namespace {

// Bounds the encoder's drain at close; it ends far sooner.
constexpr int kMaxDrainCalls = 64;

int16_t toPcm16(float x) {
  const float clamped = std::clamp(x, -1.0f, 1.0f);  // a NaN stays NaN here
  // Converting a NaN to an integer is undefined, so it becomes silence. The cast truncates: 0.5
  // gives 16383, and -1 gives -32767.
  return std::isnan(clamped) ? 0 : static_cast<int16_t>(clamped * 32767.0f);
}

}  // namespace

// frame_ is sized from the clamped channelCount_ member, not the argument, and for the longest
// frame allowed: two channels take 2048 samples.
AacTap::AacTap(int fd, int sampleRate, int channelCount, int bitrate)
    : EncodedTap(fd, {.slots = kFrameSlots,
                      .slotBytes = kFrameBytes,
                      .maxSlots = kFrameSlots,
                      .tapName = "AacTap",
                      .recordName = "AAC frames",
                      // A failed write is reported once and fails the tap, as the speech tap's does: the
                      // processing thread stops feeding it, so nothing backs up behind the file, and App
                      // can tell the take holds no whole recording.
                      .flushOnlyWhileRunning = true}),
      sampleRate_(sampleRate),
      channelCount_(std::max(channelCount, 1)),
      bitrate_(bitrate),
      frame_(static_cast<size_t>(channelCount_) * kMaxFrameLength),
      outBuffer_(kFrameBytes) {
  startWriter();
}

// Closing has to happen here, because in the base destructor virtual calls no longer reach
// finishStream() and destroyEncoder().
AacTap::~AacTap() { close(); }

void AacTap::destroyEncoder() {
  if (encoder_ != nullptr) aacEncClose(&encoder_);
  // encoderOpen() goes by this pointer, and a second call finds nothing to close.
  encoder_ = nullptr;
}

void AacTap::resetForOpen() {
  frameFill_ = 0;
  frameLength_ = kMaxFrameLength;
}

// Returns 0 or the code of the step that failed. From -3 on, encoder_ stays set and is left for
// destroyEncoder() to release.
int AacTap::openEncoder() {
  if (aacEncOpen(&encoder_, 0, static_cast<UINT>(channelCount_)) != AACENC_OK) {
    encoder_ = nullptr;
    return -2;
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
    if (aacEncoder_SetParam(encoder_, parameter, value) != AACENC_OK) return -3;
  }
  // A call with null arguments makes the encoder apply the parameters; the information read next
  // is valid only after that.
  if (aacEncEncode(encoder_, nullptr, nullptr, nullptr, nullptr) != AACENC_OK) return -4;
  AACENC_InfoStruct info{};
  if (aacEncInfo(encoder_, &info) != AACENC_OK) return -5;
  // encodeChunk() writes up to channelCount_ * frameLength_ samples without a further check, so a
  // longer frame would overrun frame_.
  if (info.frameLength < 1 || info.frameLength > static_cast<UINT>(kMaxFrameLength)) return -6;
  if (info.maxOutBufBytes > kFrameBytes) return -7;
  frameLength_ = static_cast<int>(info.frameLength);
  return 0;
}

void AacTap::finishStream() {
  const int whole = channelCount_ * frameLength_;
  if (frameFill_ > 0) {
    // The encoder gets whole frames, so the rest is filled with silence: 300 mono samples in a
    // frame of 1024 are followed by 724 zeros.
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
    // -1 signals the end of input, and each such call can release more delayed output.
    inArgs.numInSamples = -1;
    AACENC_OutArgs outArgs{};
    // An error also ends the loop in the normal case, as the encoder reports end of file once it
    // is drained.
    if (aacEncEncode(encoder_, &in, &out, &inArgs, &outArgs) != AACENC_OK) break;
    if (outArgs.numOutBytes <= 0) break;
    if (static_cast<size_t>(outArgs.numOutBytes) > kFrameBytes ||
        !enqueueFrame(outBuffer_.data(), static_cast<size_t>(outArgs.numOutBytes))) {
      state.store(kTapFailed, std::memory_order_release);
      break;
    }
  }
}

// A partial frame carries over between calls. With mono chunks of 480 and a frame of 1024, the
// third chunk completes the frame after 64 samples and leaves 416 for the next. A frame the
// encoder rejects is dropped and the stream goes on.
bool AacTap::encodeChunk(const float* samples, size_t count) {
  const int whole = channelCount_ * frameLength_;
  for (size_t i = 0; i < count; ++i) {
    frame_[static_cast<size_t>(frameFill_++)] = toPcm16(samples[i]);
    if (frameFill_ == whole) {
      encodeFrame(frame_.data(), whole);
      frameFill_ = 0;
    }
  }
  return true;
}

// Returns 0 when all n samples were taken, -1 when the encoder fails or stalls, and -2 when the
// output couldn't be passed on, which also fails the tap.
int AacTap::encodeFrame(const int16_t* pcm, int n) {
  // One call normally takes the whole frame; whatever the encoder leaves is offered again.
  int offered = 0;
  while (offered < n) {
    void* inBuffers[1] = {const_cast<int16_t*>(pcm + offered)};
    INT inIds[1] = {IN_AUDIO_DATA};
    // Buffer sizes are in bytes, two per sample, while numInSamples counts samples over all
    // channels.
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
    // No output is normal for the first frames, because the encoder works with a delay.
    if (outArgs.numOutBytes > 0) {
      if (static_cast<size_t>(outArgs.numOutBytes) > kFrameBytes ||
          !enqueueFrame(outBuffer_.data(), static_cast<size_t>(outArgs.numOutBytes))) {
        state.store(kTapFailed, std::memory_order_release);
        return -2;
      }
    }
    // No input taken and no output made means no progress; without this exit the loop would never
    // end.
    if (outArgs.numInSamples <= 0 && outArgs.numOutBytes <= 0) return -1;
    offered += std::max(outArgs.numInSamples, 0);
  }
  return 0;
}

bool AacTap::enqueueFrame(const uint8_t* bytes, size_t length) {
  if (length == 0) return false;
  // After a failed write nothing more reaches the file.
  if (writeFailed()) return true;
  handBack(bytes, length);
  return true;
}

}  // namespace lintra
