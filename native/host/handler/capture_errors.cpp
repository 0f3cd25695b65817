/*
 * Turns capture failures into the text, numeric result code and optional details that leave the
 * host. The error classes build their description once, at construction, so what() only hands back
 * stored text. A caught failure travels as an exception_ptr through vexaResultCode,
 * errorDescription and errorDetails, which each rethrow it and pick the answer by type. Errors
 * reported by the engine take another path: audioErrorFromRecord copies a VexaErrorRecord into an
 * AudioError, treating empty texts as absent. The functions keep no shared state, so they can be
 * called in any order.
 */
#include "native/host/handler/capture_errors.h"

#include "native/host/handler/app_audio_tap.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>

namespace lintra {

namespace {

// Gives the fixed sentence for a kind; inputUnavailable alone depends on the facts and yields an
// empty text without them. The switch has no default, so a new Kind falls through to the empty
// return at the end until it gets a case here.
std::string engineErrorText(AudioEngineError::Kind kind, const std::optional<InputFailureFacts>& facts) {
    switch (kind) {
        case AudioEngineError::Kind::inputUnavailable: return facts ? facts->summary() : std::string();
        case AudioEngineError::Kind::alreadyCapturing: return "Audio capture is already active";
        case AudioEngineError::Kind::engineCreationFailed: return "Failed to create AVAudioEngine capture pipeline";
        case AudioEngineError::Kind::invalidDeviceId: return "Invalid device ID";
        case AudioEngineError::Kind::deviceSelectionFailed: return "Failed to select audio device";
        case AudioEngineError::Kind::captureStartAborted:
            return "Capture start was aborted by a force-stop while still in flight";
    }
    return {};
}

}  // namespace

// The checks run from the strongest cause to the weakest. A vanished input wins over whatever the
// route says, and a missing route or one that already names the selected input gives the plain
// refusal. Only a different routed input is named: selected "Mic A" with routed "Mic B" over USB
// gives "Input route stayed on 'Mic B' instead of 'Mic A' (another USB input held the route)."
std::string InputFailureFacts::summary() const {
    if (!selectedStillAvailable) return "Input '" + selectedName + "' is no longer available (disconnected).";
    if (!routedName || *routedName == selectedName) return "iOS did not route to '" + selectedName + "'.";
    return "Input route stayed on '" + *routedName + "' instead of '" + selectedName + "'" +
           (routedIsUsb ? " (another USB input held the route)." : ".");
}

std::optional<std::string> InputFailureFacts::detailsJSON() const {
    try {
        // ordered_json keeps the keys in the order they are inserted here, where the plain json
        // type would sort them. An unknown routed name or uid is left out of the object, not
        // written as null.
        nlohmann::ordered_json j;
        j["kind"] = "input_route_refused";
        j["selectedName"] = selectedName;
        j["selectedUid"] = selectedUid;
        if (routedName) j["routedName"] = *routedName;
        if (routedUid) j["routedUid"] = *routedUid;
        j["routedIsUsb"] = routedIsUsb;
        j["preferenceAccepted"] = preferenceAccepted;
        j["selectedStillAvailable"] = selectedStillAvailable;
        // dump() is the step that checks the encoding and throws on bad UTF-8, so it has to stay
        // inside the try.
        return j.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // text that is not valid UTF-8
    }
}

// description_ is computed from the members kind_ and facts_, not from the parameters, because
// facts has already been moved from by then. This relies on description_ being declared last in
// the class, since members are initialized in declaration order.
AudioEngineError::AudioEngineError(Kind kind, std::optional<InputFailureFacts> facts)
    : kind_(kind), facts_(std::move(facts)), description_(engineErrorText(kind_, facts_)) {}

AudioEngineError AudioEngineError::inputUnavailable(InputFailureFacts facts) {
    return AudioEngineError(Kind::inputUnavailable, std::move(facts));
}

// Both conditions matter: the facts may be absent, and even with facts the JSON may fail to be
// written, which also ends as none.
std::optional<std::string> AudioEngineError::details() const {
    if (kind_ == Kind::inputUnavailable && facts_) return facts_->detailsJSON();
    return std::nullopt;
}

std::string rateText(double rate) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, rate);
    std::string s(buf, ec == std::errc() ? end : buf);
    // "inf" and "nan" hold neither a point nor, in the first case, an "e", so they must return
    // before the suffix is added.
    if (!std::isfinite(rate)) return s;
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

AudioValidationError AudioValidationError::invalidSampleRate(double actual) {
    return {Kind::invalidSampleRate, "Invalid sample rate: " + rateText(actual) + " Hz. Device may not be ready."};
}
// A known name is quoted in the message; without one a general sentence about the selected device
// is used. The kind is the same either way, so the result code does not depend on it.
AudioValidationError AudioValidationError::noInputChannels(std::optional<std::string> name) {
    return {Kind::noInputChannels,
            name ? "Device '" + *name + "' has no input channels. It may be output-only or not ready."
                 : std::string("Selected device has no input channels (microphone not available).")};
}
AudioValidationError AudioValidationError::engineNotReady(const std::string& reason) {
    return {Kind::engineNotReady, "Capture pipeline not ready: " + reason};
}
AudioValidationError AudioValidationError::deviceNotFound(const std::string& deviceId) {
    return {Kind::deviceNotFound, "Audio device '" + deviceId + "' not found or disconnected."};
}
AudioValidationError AudioValidationError::permissionDenied() {
    return {Kind::permissionDenied, "Microphone permission denied. Please grant access in System Settings."};
}
AudioValidationError AudioValidationError::permissionNotDetermined() {
    return {Kind::permissionNotDetermined, "Microphone permission not yet requested."};
}
AudioValidationError AudioValidationError::noInputDevices() {
    return {Kind::noInputDevices, "No audio input devices available."};
}

// description_ reads the member step_, since the parameter has been moved from; step_ must
// therefore stay declared before it. Step "start" with status -50 reads "input unit start failed
// (-50)".
OsStatusError::OsStatusError(std::string step, std::int32_t status)
    : step_(std::move(step)),
      status_(status),
      description_("input unit " + step_ + " failed (" + std::to_string(status) + ")") {}

// The pointer must hold an exception, as rethrowing a null one is undefined. Several kinds share a
// code on purpose of the table, so a code cannot be mapped back to one kind: noInputChannels and
// noInputDevices both give -304. Types without a handler of their own, OsStatusError among them,
// end at the final -306.
std::int32_t vexaResultCode(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const AudioValidationError& e) {
        switch (e.kind()) {
            case AudioValidationError::Kind::invalidSampleRate: return -402;
            case AudioValidationError::Kind::noInputChannels: return -304;
            case AudioValidationError::Kind::engineNotReady: return -306;
            case AudioValidationError::Kind::deviceNotFound: return -301;
            case AudioValidationError::Kind::permissionDenied: return -201;
            case AudioValidationError::Kind::permissionNotDetermined: return -202;
            case AudioValidationError::Kind::noInputDevices: return -304;
        }
    } catch (const AppAudioError& e) {
        switch (e.kind()) {
            case AppAudioError::Kind::unsupportedOS: return -102;
            case AppAudioError::Kind::processNotFound: return -301;
            case AppAudioError::Kind::tapFormatUnavailable: return -401;
            default: return -306;
        }
    } catch (const AudioEngineError& e) {
        switch (e.kind()) {
            case AudioEngineError::Kind::alreadyCapturing: return -103;
            case AudioEngineError::Kind::engineCreationFailed: return -306;
            case AudioEngineError::Kind::invalidDeviceId: return -902;
            case AudioEngineError::Kind::deviceSelectionFailed: return -306;
            case AudioEngineError::Kind::captureStartAborted: return -306;
            case AudioEngineError::Kind::inputUnavailable:
                // An input that is still there but was not routed counts as -306; one that is
                // gone, or an error without facts, gets -301, the same code as deviceNotFound.
                return e.facts() && e.facts()->selectedStillAvailable ? -306 : -301;
        }
    } catch (...) {
    }
    return -306;
}

// Works for every type derived from std::exception through what(); the generic sentence is left
// for thrown values of other types.
std::string errorDescription(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "The operation couldn't be completed.";
}

std::optional<std::string> errorDetails(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const AudioEngineError& e) {
        return e.details();
    } catch (...) {
    }
    return std::nullopt;
}

// Code -306 with an empty osText gives code "-306" and message "VEXA-ME error -306"; with an
// osText, that text becomes the message as well as the osText field. The origin is likewise sent
// twice, as details and as origin.
AudioError audioErrorFromRecord(const VexaErrorRecord& r) {
    auto present = [](const std::string& s) { return s.empty() ? std::nullopt : std::optional<std::string>(s); };
    AudioError e;
    e.code = std::to_string(r.code);
    e.message = r.osText.empty() ? "VEXA-ME error " + std::to_string(r.code) : r.osText;
    e.details = present(r.origin);
    e.resultCode = r.code;
    // Zero is the record's default and means no system code, so the field stays unset.
    if (r.osCode != 0) e.osCode = r.osCode;
    e.osText = present(r.osText);
    e.origin = present(r.origin);
    e.deviceId = present(r.deviceId);
    e.captureId = present(r.captureId);
    e.sessionId = present(r.sessionId);
    return e;
}

// The separator goes before each element but the first: {0, 1} gives "[0, 1]" and an empty list
// gives "[]".
std::string channelListText(const std::vector<std::int64_t>& channels) {
    std::string s = "[";
    for (std::size_t i = 0; i < channels.size(); ++i) s += (i ? ", " : "") + std::to_string(channels[i]);
    return s + "]";
}

// Here code is a symbolic name, unlike the decimal text audioErrorFromRecord puts there; the
// number travels in resultCode. A request for {4, 5} on a two-channel device reads "Requested
// input channels [4, 5] do not exist on this device (2 channels)", followed by the note that all
// channels are captured.
AudioError inputChannelsDiscardedError(const std::string& deviceId, const std::vector<std::int64_t>& requested,
                                       std::int64_t negotiatedChannelCount) {
    AudioError e;
    e.code = "INPUT_CHANNELS_DISCARDED";
    e.message = "Requested input channels " + channelListText(requested) + " do not exist on this device (" +
                std::to_string(negotiatedChannelCount) + " channels) \u2014 capturing all channels instead.";
    e.resultCode = -304;
    e.origin = "MediaEngineHandler#registerDeviceWithEngine";
    e.deviceId = deviceId;
    return e;
}

}  // namespace lintra
