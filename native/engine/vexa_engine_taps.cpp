// The engine's encoder-tap operations. They run on control threads and may block: opening starts the
// tap's threads, closing joins them after the last page or frame is written.

#include <exception>
#include <memory>

#include "native/engine/aac_tap.h"
#include "native/engine/opus_tap.h"
#include "native/engine/tap_writer.h"
#include "native/engine/vexa_engine.h"
#include "native/engine/wav_debug_tap.h"

namespace lintra {

namespace {

// Whether a tap counts in openTaps: only taps whose open succeeded were counted.
bool wasOpened(const Tap& tap) {
  if (const auto* encoded = dynamic_cast<const EncodedTap*>(&tap)) return encoded->openSucceeded();
  if (const auto* wav = dynamic_cast<const WavDebugTap*>(&tap)) return wav->openSucceeded();
  return false;
}

}  // namespace

int VEXAEngine::storeAndOpenTap(VexaChannelContext& channel, const std::shared_ptr<Tap>& tap) {
  // The slot is taken before the open, so two opens on one channel never pick the same slot; the
  // processing thread feeds the tap only once its open has made it running.
  if (channel.taps.insertFirstEmpty(tap) < 0) return -2;
  const int result = tap->open();
  if (result == 0) channel.openTaps.fetch_add(1, std::memory_order_acq_rel);
  return result;
}

int VEXAEngine::closeTapOfType(const char* id, int channel, TapType type, const char* origin) {
  VexaChannelContext* ch = getChannel(id, channel);
  if (ch == nullptr) return -1;
  std::shared_ptr<Tap> tap = ch->taps.takeFirstOfType(static_cast<int>(type));
  if (!tap) return -2;
  tap->close();
  if (wasOpened(*tap)) ch->openTaps.fetch_sub(1, std::memory_order_acq_rel);
  // A write that failed while the take was ending (its last pages) is no longer seen by the processing
  // thread, which only looks at taps in their slots; it is reported here instead.
  if (tap->errorPending.exchange(false, std::memory_order_acq_rel)) {
    const int err = tap->lastErrno.load(std::memory_order_acquire);
    if (err != 0) raiseTapError(id, tapWriteErrorCode(err), err, "tap writer ::write failed", origin);
  }
  return 0;
}

int VEXAEngine::openOpusTap(const char* id, int channel, int fd, int targetRate) {
  console_.line(ConsoleLevel::info, "openOpusTap CALLED: device=%s ch=%d fd=%d targetRate=%d",
                id != nullptr ? id : "null", channel, fd, targetRate);
  VexaChannelContext* ch = getChannel(id, channel);
  if (ch == nullptr) {
    console_.line(ConsoleLevel::error, "openOpusTap FAILED: channel not found for device=%s ch=%d",
                  id != nullptr ? id : "null", channel);
    return -1;
  }
  std::shared_ptr<OpusTap> tap;
  try {
    tap = std::make_shared<OpusTap>(fd, masterRate(), targetRate, channel);
  } catch (const std::exception& e) {
    console_.line(ConsoleLevel::error, "openOpusTap FAILED: %s", e.what());
    return -2;
  }
  tap->preRollSamples.store(static_cast<int32_t>(static_cast<int64_t>(masterRate()) * kTakePreRollMs / 1000),
                            std::memory_order_release);
  tap->startFrame.store(ch->nextTakeStart.exchange(-1, std::memory_order_acq_rel), std::memory_order_release);
  tap->setPageReadyHook(id, [this](const char* deviceId, int index, const uint8_t* page, size_t length) {
    const PageReadyCallbackPair& pair = pageReadyCallback();
    if (pair.fn != nullptr) pair.fn(pair.context, deviceId, index, page, length);
  });
  return storeAndOpenTap(*ch, tap);
}

int VEXAEngine::closeOpusTap(const char* id, int channel) {
  return closeTapOfType(id, channel, TapType::opus, "VEXAMediaEngine#closeOpusTap");
}

int VEXAEngine::openAacTap(const char* id, int channel, int fd, int sampleRate, int bitrate) {
  VexaChannelContext* ch = getChannel(id, channel);
  if (ch == nullptr) return -1;
  std::shared_ptr<AacTap> tap;
  try {
    tap = std::make_shared<AacTap>(fd, sampleRate, 1, bitrate);
  } catch (const std::exception& e) {
    console_.line(ConsoleLevel::error, "openAacTap FAILED: %s", e.what());
    return -2;
  }
  return storeAndOpenTap(*ch, tap);
}

int VEXAEngine::closeAacTap(const char* id, int channel) {
  return closeTapOfType(id, channel, TapType::aac, "VEXAMediaEngine#closeAacTap");
}

int VEXAEngine::openWavDebugTap(const char* id, int channel, int fd) {
  VexaChannelContext* ch = getChannel(id, channel);
  if (ch == nullptr) return -1;
  std::shared_ptr<WavDebugTap> tap;
  try {
    tap = std::make_shared<WavDebugTap>(fd, masterRate());
  } catch (const std::exception& e) {
    console_.line(ConsoleLevel::error, "openWavDebugTap FAILED: %s", e.what());
    return -2;
  }
  return storeAndOpenTap(*ch, tap);
}

int VEXAEngine::closeWavDebugTap(const char* id, int channel) {
  return closeTapOfType(id, channel, TapType::wavDebug, "VEXAMediaEngine#closeWavDebugTap");
}

}  // namespace lintra
