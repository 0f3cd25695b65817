#pragma once
// How capture failures reach App: the host's error families with their texts, their result codes
// in the engine's error table, and the AudioError values sent with onCaptureError.

#include "native/host/messages/audio_messages.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace lintra {

// The facts of an input that was not routed as asked.
struct InputFailureFacts {
    std::string selectedName;
    std::string selectedUid;
    std::optional<std::string> routedName;
    std::optional<std::string> routedUid;
    bool routedIsUsb = false;
    bool preferenceAccepted = false;
    bool selectedStillAvailable = false;

    std::string summary() const;
    // {"kind": "input_route_refused", ...}; none when it cannot be written.
    std::optional<std::string> detailsJSON() const;
};

class AudioEngineError : public std::exception {
public:
    enum class Kind {
        inputUnavailable,
        alreadyCapturing,
        engineCreationFailed,
        invalidDeviceId,
        deviceSelectionFailed,
        captureStartAborted,
    };
    static AudioEngineError inputUnavailable(InputFailureFacts facts);
    static AudioEngineError alreadyCapturing() { return AudioEngineError(Kind::alreadyCapturing); }
    static AudioEngineError engineCreationFailed() { return AudioEngineError(Kind::engineCreationFailed); }
    static AudioEngineError invalidDeviceId() { return AudioEngineError(Kind::invalidDeviceId); }
    static AudioEngineError deviceSelectionFailed() { return AudioEngineError(Kind::deviceSelectionFailed); }
    static AudioEngineError captureStartAborted() { return AudioEngineError(Kind::captureStartAborted); }

    Kind kind() const { return kind_; }
    const std::optional<InputFailureFacts>& facts() const { return facts_; }
    const std::string& description() const { return description_; }
    // The details text of a failure reply: the facts' JSON for inputUnavailable, none otherwise.
    std::optional<std::string> details() const;
    const char* what() const noexcept override { return description_.c_str(); }

private:
    explicit AudioEngineError(Kind kind, std::optional<InputFailureFacts> facts = std::nullopt);
    Kind kind_;
    std::optional<InputFailureFacts> facts_;
    std::string description_;
};

class AudioValidationError : public std::exception {
public:
    enum class Kind {
        invalidSampleRate,
        noInputChannels,
        engineNotReady,
        deviceNotFound,
        permissionDenied,
        permissionNotDetermined,
        noInputDevices,
    };
    static AudioValidationError invalidSampleRate(double actual);
    static AudioValidationError noInputChannels(std::optional<std::string> deviceName);
    static AudioValidationError engineNotReady(const std::string& reason);
    static AudioValidationError deviceNotFound(const std::string& deviceId);
    static AudioValidationError permissionDenied();
    static AudioValidationError permissionNotDetermined();
    static AudioValidationError noInputDevices();

    Kind kind() const { return kind_; }
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    AudioValidationError(Kind kind, std::string description) : kind_(kind), description_(std::move(description)) {}
    Kind kind_;
    std::string description_;
};

// A failed step of the input unit: "input unit <step> failed (<status>)".
class OsStatusError : public std::exception {
public:
    OsStatusError(std::string step, std::int32_t status);
    std::int32_t status() const { return status_; }
    const std::string& step() const { return step_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    std::string step_;
    std::int32_t status_;
    std::string description_;
};

// A rate in the shortest decimal form that reads back the same, always with a fractional part.
std::string rateText(double rate);

// The engine result code of a start failure.
std::int32_t vexaResultCode(std::exception_ptr error);
// The message of a start failure: the error's own description, or a generic one.
std::string errorDescription(std::exception_ptr error);
// The details of a start failure (only AudioEngineError carries any).
std::optional<std::string> errorDetails(std::exception_ptr error);

// One engine error as the error callback received it; texts are owned, empty when none.
struct VexaErrorRecord {
    std::string deviceId;
    std::int32_t code = 0;
    std::int32_t osCode = 0;
    std::string osText;
    std::string origin;
    std::string captureId;
    std::string sessionId;
    bool operator==(const VexaErrorRecord&) const = default;
};

AudioError audioErrorFromRecord(const VexaErrorRecord& record);

// The notice sent when none of the requested input channels exists.
AudioError inputChannelsDiscardedError(const std::string& deviceId, const std::vector<std::int64_t>& requested,
                                       std::int64_t negotiatedChannelCount);

// "[a, b, c]".
std::string channelListText(const std::vector<std::int64_t>& channels);

}  // namespace lintra
