#pragma once
// Channel names, envelopes and error values of the engine message API, shared by the host and App.
//
// Requests: null for a method without arguments, else the list of its arguments. Replies to a
// method: [result] on success, [code, message, details] on failure. Callbacks: the argument list
// (null for onDeviceListChanged); App answers [] on success or [code, message, details].

#include "platform/toolkit/channels.h"
#include "platform/toolkit/codec.h"

#include <array>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lintra {

// The fixed start of every channel name of the API, the same on both sides.
inline constexpr std::string_view kAudioApiChannelPrefix = "lintra.";

inline constexpr std::array<std::string_view, 22> kAudioPlatformMethods = {
    "getInputDevices",       "selectDevice",           "startCapture",           "stopCapture",
    "forceStopCapture",      "isCaptureActive",        "getSelectedDeviceId",    "getMediaEngineHandle",
    "setMediaEngineHandle",  "configureDefaults",      "configureWaveform",      "setChannelGain",
    "stopCaptureDevice",     "forceStopCaptureDevice", "isCaptureActiveForDevice", "setChannelGainForDevice",
    "pickAppAudioSource",    "removeAppAudioSource",   "tryReactivateAppAudioSource", "setHidRecordingState",
    "preparePlaybackSession", "endPlaybackSession"};

inline constexpr std::array<std::string_view, 6> kAudioCallbackMethods = {
    "onDeviceListChanged",    "onDeviceDisconnected", "onCaptureError",
    "onWaveformBucketReady",  "onOggPageReady",       "onHidButtonsChanged"};

// "<prefix>vexa_mediaengine.AudioPlatformApi.<method>", then "." and the suffix when one is given.
std::string audioPlatformChannel(std::string_view method, std::string_view suffix = {});
std::string audioCallbackChannel(std::string_view method, std::string_view suffix = {});

// The API's error value in either direction: a code, an optional message and optional details.
// It is a PlatformException too (whose message is the empty text when there is none), so callers
// that only know the toolkit's failure read it as well.
class HostApiError : public PlatformException {
public:
    explicit HostApiError(std::string code, std::optional<std::string> message = std::nullopt,
                          CodecValue details = {});
    const std::optional<std::string>& message() const { return message_; }

private:
    std::optional<std::string> message_;
};

// The failure code of getInputDevices when the machine's sound server is not running.
inline constexpr std::string_view kSoundServerUnavailableCode = "soundServerUnavailable";

// An optional field or reply item: null means absent.
inline std::optional<CodecValue> nilOrValue(const CodecValue& item) {
    if (item.isNull()) return std::nullopt;
    return item;
}

// A decoded message, or none when nobody answered or the bytes do not decode.
std::optional<CodecValue> decodeApiMessage(const std::optional<Bytes>& bytes);

// ---- host side

// The three-item failure reply for an error raised by a host method: a HostApiError or the
// toolkit's PlatformException give their own code, message and details; anything else gives its
// text, its type name and "Stacktrace: " with the calling thread's stack.
CodecValue wrapError(std::exception_ptr error);

// Reads App's reply to a callback: none on success, else the error ("channel-error" when no
// handler answered).
std::optional<HostApiError> readCallbackReply(const std::string& channel, const std::optional<CodecValue>& reply);

// ---- App side

// Reads the host's reply to a method call; throws HostApiError on failure ("channel-error" when
// no handler answered, "null-error" when a non-null result is null).
CodecValue extractReplyValueOrThrow(const std::string& channel, const std::optional<CodecValue>& reply,
                                    bool resultMayBeNull);

// App's answer to a callback after its handling: [] or the failure list. Pass null when the
// handling finished without error.
CodecValue wrapResponse(std::exception_ptr error);

}  // namespace lintra
