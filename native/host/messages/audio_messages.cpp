#include "native/host/messages/audio_messages.h"

#include <cmath>
#include <functional>
#include <sstream>

namespace lintra {

namespace {

// Reads the fields of one message list by position with the presence rules of the API.
class FieldReader {
public:
    FieldReader(const CodecValue& value, const char* cls, std::size_t fieldCount) : cls_(cls) {
        if (!value.isList()) throw CodecError(std::string(cls) + ": expected a field list, got " + value.typeName());
        items_ = &value.asList();
        if (items_->size() < fieldCount) {
            throw CodecError(std::string(cls) + ": " + std::to_string(items_->size()) + " fields, expected " +
                             std::to_string(fieldCount));
        }
    }

    std::string text(std::size_t i, const char* field) const { return required(i, field, &CodecValue::isString).asString(); }
    std::int64_t integer(std::size_t i, const char* field) const { return required(i, field, &CodecValue::isInt).asInt(); }
    bool boolean(std::size_t i, const char* field) const { return required(i, field, &CodecValue::isBool).asBool(); }
    double real(std::size_t i, const char* field) const { return required(i, field, &CodecValue::isDouble).asDouble(); }
    std::vector<std::int64_t> integers(std::size_t i, const char* field) const {
        const CodecValue& v = at(i);
        if (v.isNull()) fail(field, "is required");
        return intList(v, field);
    }

    std::optional<std::string> optText(std::size_t i, const char* field) const {
        const CodecValue& v = at(i);
        if (v.isNull()) return std::nullopt;
        if (!v.isString()) fail(field, "must be text, got " + v.typeName());
        return v.asString();
    }
    std::optional<std::int64_t> optInteger(std::size_t i, const char* field) const {
        const CodecValue& v = at(i);
        if (v.isNull()) return std::nullopt;
        if (!v.isInt()) fail(field, "must be an integer, got " + v.typeName());
        return v.asInt();
    }
    std::optional<std::vector<std::int64_t>> optIntegers(std::size_t i, const char* field) const {
        const CodecValue& v = at(i);
        if (v.isNull()) return std::nullopt;
        return intList(v, field);
    }

private:
    const CodecValue& at(std::size_t i) const { return (*items_)[i]; }
    const CodecValue& required(std::size_t i, const char* field, bool (CodecValue::*is)() const) const {
        const CodecValue& v = at(i);
        if (v.isNull()) fail(field, "is required");
        if (!(v.*is)()) fail(field, "has the wrong kind: " + v.typeName());
        return v;
    }
    std::vector<std::int64_t> intList(const CodecValue& v, const char* field) const {
        switch (v.type()) {
            case CodecValue::Type::Int64List: return v.asInt64List();
            case CodecValue::Type::Int32List: {
                const auto& l = v.asInt32List();
                return {l.begin(), l.end()};
            }
            case CodecValue::Type::List: {
                std::vector<std::int64_t> out;
                out.reserve(v.size());
                for (const CodecValue& item : v.asList()) {
                    if (!item.isInt()) fail(field, "must hold integers only, got " + item.typeName());
                    out.push_back(item.asInt());
                }
                return out;
            }
            default: fail(field, "must be a list of integers, got " + v.typeName());
        }
    }
    [[noreturn]] void fail(const char* field, const std::string& why) const {
        throw CodecError(std::string(cls_) + "." + field + " " + why);
    }

    const char* cls_;
    const CodecList* items_ = nullptr;
};

CodecValue intValue(std::int64_t v) { return CodecValue(v); }
CodecValue optInt(const std::optional<std::int64_t>& v) { return v ? CodecValue(*v) : CodecValue(); }
CodecValue optText(const std::optional<std::string>& v) { return v ? CodecValue(*v) : CodecValue(); }
CodecValue intList(const std::vector<std::int64_t>& values) {
    CodecList out;
    out.reserve(values.size());
    for (std::int64_t v : values) out.emplace_back(v);
    return out;
}

bool sameReal(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// "Class(field: value, field: value)".
class TextForm {
public:
    explicit TextForm(const char* cls) { os_ << cls << '('; }
    TextForm& field(const char* name, const std::string& v) { return put(name, v); }
    TextForm& field(const char* name, const std::optional<std::string>& v) { return put(name, v ? *v : "null"); }
    TextForm& field(const char* name, std::int64_t v) { return put(name, std::to_string(v)); }
    TextForm& field(const char* name, const std::optional<std::int64_t>& v) {
        return put(name, v ? std::to_string(*v) : "null");
    }
    TextForm& field(const char* name, bool v) { return put(name, v ? "true" : "false"); }
    TextForm& field(const char* name, double v) {
        std::ostringstream s;
        s << v;
        return put(name, s.str());
    }
    TextForm& field(const char* name, const std::vector<std::int64_t>& v) { return put(name, listText(v)); }
    TextForm& field(const char* name, const std::optional<std::vector<std::int64_t>>& v) {
        return put(name, v ? listText(*v) : "null");
    }
    std::string str() { return os_.str() + ')'; }

private:
    static std::string listText(const std::vector<std::int64_t>& v) {
        std::string s = "[";
        for (std::size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + std::to_string(v[i]);
        return s + "]";
    }
    TextForm& put(const char* name, const std::string& v) {
        if (!first_) os_ << ", ";
        first_ = false;
        os_ << name << ": " << v;
        return *this;
    }
    std::ostringstream os_;
    bool first_ = true;
};

void mix(std::size_t& seed, std::size_t h) { seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }
std::size_t hashReal(double v) { return std::isnan(v) ? 0x7ff8ULL : std::hash<double>{}(v); }
template <typename T>
std::size_t hashOpt(const std::optional<T>& v) {
    return v ? std::hash<T>{}(*v) : 0x51ed27ULL;
}
std::size_t hashInts(const std::vector<std::int64_t>& v) {
    std::size_t s = v.size();
    for (auto x : v) mix(s, std::hash<std::int64_t>{}(x));
    return s;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// AudioDeviceInfo

CodecList AudioDeviceInfo::toList() const {
    return {deviceId,          name,         intValue(channelCount),          intList(sampleRates),
            isDefault,         optText(manufacturer), optText(deviceUID),    optText(modelUID),
            optText(transportType), optInt(nominalSampleRate), optInt(bitDepth), optText(bufferFrameSizeRange),
            optInt(currentBufferFrameSize), optInt(inputLatencyFrames), optInt(safetyOffsetFrames),
            optText(backendType), optText(displayName)};
}

AudioDeviceInfo AudioDeviceInfo::fromList(const CodecValue& list) {
    FieldReader r(list, "AudioDeviceInfo", kFieldCount);
    AudioDeviceInfo m;
    m.deviceId = r.text(0, "deviceId");
    m.name = r.text(1, "name");
    m.channelCount = r.integer(2, "channelCount");
    m.sampleRates = r.integers(3, "sampleRates");
    m.isDefault = r.boolean(4, "isDefault");
    m.manufacturer = r.optText(5, "manufacturer");
    m.deviceUID = r.optText(6, "deviceUID");
    m.modelUID = r.optText(7, "modelUID");
    m.transportType = r.optText(8, "transportType");
    m.nominalSampleRate = r.optInteger(9, "nominalSampleRate");
    m.bitDepth = r.optInteger(10, "bitDepth");
    m.bufferFrameSizeRange = r.optText(11, "bufferFrameSizeRange");
    m.currentBufferFrameSize = r.optInteger(12, "currentBufferFrameSize");
    m.inputLatencyFrames = r.optInteger(13, "inputLatencyFrames");
    m.safetyOffsetFrames = r.optInteger(14, "safetyOffsetFrames");
    m.backendType = r.optText(15, "backendType");
    m.displayName = r.optText(16, "displayName");
    return m;
}

std::string AudioDeviceInfo::toString() const {
    return TextForm("AudioDeviceInfo")
        .field("deviceId", deviceId)
        .field("name", name)
        .field("channelCount", channelCount)
        .field("sampleRates", sampleRates)
        .field("isDefault", isDefault)
        .field("manufacturer", manufacturer)
        .field("deviceUID", deviceUID)
        .field("modelUID", modelUID)
        .field("transportType", transportType)
        .field("nominalSampleRate", nominalSampleRate)
        .field("bitDepth", bitDepth)
        .field("bufferFrameSizeRange", bufferFrameSizeRange)
        .field("currentBufferFrameSize", currentBufferFrameSize)
        .field("inputLatencyFrames", inputLatencyFrames)
        .field("safetyOffsetFrames", safetyOffsetFrames)
        .field("backendType", backendType)
        .field("displayName", displayName)
        .str();
}

template <>
std::size_t AudioMessageHash<AudioDeviceInfo>::operator()(const AudioDeviceInfo& m) const {
    std::size_t s = AudioDeviceInfo::kTag;
    mix(s, std::hash<std::string>{}(m.deviceId));
    mix(s, std::hash<std::string>{}(m.name));
    mix(s, std::hash<std::int64_t>{}(m.channelCount));
    mix(s, hashInts(m.sampleRates));
    mix(s, std::hash<bool>{}(m.isDefault));
    for (const auto* t : {&m.manufacturer, &m.deviceUID, &m.modelUID, &m.transportType, &m.bufferFrameSizeRange,
                          &m.backendType, &m.displayName})
        mix(s, hashOpt(*t));
    for (const auto* i : {&m.nominalSampleRate, &m.bitDepth, &m.currentBufferFrameSize, &m.inputLatencyFrames,
                          &m.safetyOffsetFrames})
        mix(s, hashOpt(*i));
    return s;
}

// ---------------------------------------------------------------------------------------------
// CaptureConfig

CodecList CaptureConfig::toList() const {
    return {deviceId, intValue(sampleRate), intValue(bufferSizeSamples),
            inputChannels ? intList(*inputChannels) : CodecValue()};
}

CaptureConfig CaptureConfig::fromList(const CodecValue& list) {
    FieldReader r(list, "CaptureConfig", kFieldCount);
    CaptureConfig m;
    m.deviceId = r.text(0, "deviceId");
    m.sampleRate = r.integer(1, "sampleRate");
    m.bufferSizeSamples = r.integer(2, "bufferSizeSamples");
    m.inputChannels = r.optIntegers(3, "inputChannels");
    return m;
}

std::string CaptureConfig::toString() const {
    return TextForm("CaptureConfig")
        .field("deviceId", deviceId)
        .field("sampleRate", sampleRate)
        .field("bufferSizeSamples", bufferSizeSamples)
        .field("inputChannels", inputChannels)
        .str();
}

template <>
std::size_t AudioMessageHash<CaptureConfig>::operator()(const CaptureConfig& m) const {
    std::size_t s = CaptureConfig::kTag;
    mix(s, std::hash<std::string>{}(m.deviceId));
    mix(s, std::hash<std::int64_t>{}(m.sampleRate));
    mix(s, std::hash<std::int64_t>{}(m.bufferSizeSamples));
    mix(s, m.inputChannels ? hashInts(*m.inputChannels) : 0x51ed27ULL);
    return s;
}

// ---------------------------------------------------------------------------------------------
// AudioError

CodecList AudioError::toList() const {
    return {code,          message,          optText(details),  optInt(resultCode),  optInt(osCode),
            optText(osText), optText(origin), optText(deviceId), optText(captureId), optText(sessionId)};
}

AudioError AudioError::fromList(const CodecValue& list) {
    FieldReader r(list, "AudioError", kFieldCount);
    AudioError m;
    m.code = r.text(0, "code");
    m.message = r.text(1, "message");
    m.details = r.optText(2, "details");
    m.resultCode = r.optInteger(3, "resultCode");
    m.osCode = r.optInteger(4, "osCode");
    m.osText = r.optText(5, "osText");
    m.origin = r.optText(6, "origin");
    m.deviceId = r.optText(7, "deviceId");
    m.captureId = r.optText(8, "captureId");
    m.sessionId = r.optText(9, "sessionId");
    return m;
}

std::string AudioError::toString() const {
    return TextForm("AudioError")
        .field("code", code)
        .field("message", message)
        .field("details", details)
        .field("resultCode", resultCode)
        .field("osCode", osCode)
        .field("osText", osText)
        .field("origin", origin)
        .field("deviceId", deviceId)
        .field("captureId", captureId)
        .field("sessionId", sessionId)
        .str();
}

template <>
std::size_t AudioMessageHash<AudioError>::operator()(const AudioError& m) const {
    std::size_t s = AudioError::kTag;
    mix(s, std::hash<std::string>{}(m.code));
    mix(s, std::hash<std::string>{}(m.message));
    for (const auto* t : {&m.details, &m.osText, &m.origin, &m.deviceId, &m.captureId, &m.sessionId})
        mix(s, hashOpt(*t));
    mix(s, hashOpt(m.resultCode));
    mix(s, hashOpt(m.osCode));
    return s;
}

// ---------------------------------------------------------------------------------------------
// WaveformConfig

CodecList WaveformConfig::toList() const { return {intValue(bucketSize), enabled, gain}; }

WaveformConfig WaveformConfig::fromList(const CodecValue& list) {
    FieldReader r(list, "WaveformConfig", kFieldCount);
    WaveformConfig m;
    m.bucketSize = r.integer(0, "bucketSize");
    m.enabled = r.boolean(1, "enabled");
    m.gain = r.real(2, "gain");
    return m;
}

std::string WaveformConfig::toString() const {
    return TextForm("WaveformConfig").field("bucketSize", bucketSize).field("enabled", enabled).field("gain", gain).str();
}

bool WaveformConfig::operator==(const WaveformConfig& o) const {
    return bucketSize == o.bucketSize && enabled == o.enabled && sameReal(gain, o.gain);
}

template <>
std::size_t AudioMessageHash<WaveformConfig>::operator()(const WaveformConfig& m) const {
    std::size_t s = WaveformConfig::kTag;
    mix(s, std::hash<std::int64_t>{}(m.bucketSize));
    mix(s, std::hash<bool>{}(m.enabled));
    mix(s, hashReal(m.gain));
    return s;
}

// ---------------------------------------------------------------------------------------------
// VexameDefaultsConfig

CodecList VexameDefaultsConfig::toList() const {
    return {intValue(masterBusRate), gainDb, gainMin, gainMax, autoGainEnabled, autoGainTargetDb, compressorEnabled,
            compressorThresholdDb, compressorRatio, intValue(waveformBucketSize), silenceFloorDb};
}

VexameDefaultsConfig VexameDefaultsConfig::fromList(const CodecValue& list) {
    FieldReader r(list, "VexameDefaultsConfig", kFieldCount);
    VexameDefaultsConfig m;
    m.masterBusRate = r.integer(0, "masterBusRate");
    m.gainDb = r.real(1, "gainDb");
    m.gainMin = r.real(2, "gainMin");
    m.gainMax = r.real(3, "gainMax");
    m.autoGainEnabled = r.boolean(4, "autoGainEnabled");
    m.autoGainTargetDb = r.real(5, "autoGainTargetDb");
    m.compressorEnabled = r.boolean(6, "compressorEnabled");
    m.compressorThresholdDb = r.real(7, "compressorThresholdDb");
    m.compressorRatio = r.real(8, "compressorRatio");
    m.waveformBucketSize = r.integer(9, "waveformBucketSize");
    m.silenceFloorDb = r.real(10, "silenceFloorDb");
    return m;
}

std::string VexameDefaultsConfig::toString() const {
    return TextForm("VexameDefaultsConfig")
        .field("masterBusRate", masterBusRate)
        .field("gainDb", gainDb)
        .field("gainMin", gainMin)
        .field("gainMax", gainMax)
        .field("autoGainEnabled", autoGainEnabled)
        .field("autoGainTargetDb", autoGainTargetDb)
        .field("compressorEnabled", compressorEnabled)
        .field("compressorThresholdDb", compressorThresholdDb)
        .field("compressorRatio", compressorRatio)
        .field("waveformBucketSize", waveformBucketSize)
        .field("silenceFloorDb", silenceFloorDb)
        .str();
}

bool VexameDefaultsConfig::operator==(const VexameDefaultsConfig& o) const {
    return masterBusRate == o.masterBusRate && sameReal(gainDb, o.gainDb) && sameReal(gainMin, o.gainMin) &&
           sameReal(gainMax, o.gainMax) && autoGainEnabled == o.autoGainEnabled &&
           sameReal(autoGainTargetDb, o.autoGainTargetDb) && compressorEnabled == o.compressorEnabled &&
           sameReal(compressorThresholdDb, o.compressorThresholdDb) && sameReal(compressorRatio, o.compressorRatio) &&
           waveformBucketSize == o.waveformBucketSize && sameReal(silenceFloorDb, o.silenceFloorDb);
}

template <>
std::size_t AudioMessageHash<VexameDefaultsConfig>::operator()(const VexameDefaultsConfig& m) const {
    std::size_t s = VexameDefaultsConfig::kTag;
    mix(s, std::hash<std::int64_t>{}(m.masterBusRate));
    for (double d : {m.gainDb, m.gainMin, m.gainMax, m.autoGainTargetDb, m.compressorThresholdDb, m.compressorRatio,
                     m.silenceFloorDb})
        mix(s, hashReal(d));
    mix(s, std::hash<bool>{}(m.autoGainEnabled));
    mix(s, std::hash<bool>{}(m.compressorEnabled));
    mix(s, std::hash<std::int64_t>{}(m.waveformBucketSize));
    return s;
}

// ---------------------------------------------------------------------------------------------
// HidButtonsEvent

CodecList HidButtonsEvent::toList() const { return {audioDeviceId, productName, attached, hook, flash, mute, volUp, volDown}; }

HidButtonsEvent HidButtonsEvent::fromList(const CodecValue& list) {
    FieldReader r(list, "HidButtonsEvent", kFieldCount);
    HidButtonsEvent m;
    m.audioDeviceId = r.text(0, "audioDeviceId");
    m.productName = r.text(1, "productName");
    m.attached = r.boolean(2, "attached");
    m.hook = r.boolean(3, "hook");
    m.flash = r.boolean(4, "flash");
    m.mute = r.boolean(5, "mute");
    m.volUp = r.boolean(6, "volUp");
    m.volDown = r.boolean(7, "volDown");
    return m;
}

std::string HidButtonsEvent::toString() const {
    return TextForm("HidButtonsEvent")
        .field("audioDeviceId", audioDeviceId)
        .field("productName", productName)
        .field("attached", attached)
        .field("hook", hook)
        .field("flash", flash)
        .field("mute", mute)
        .field("volUp", volUp)
        .field("volDown", volDown)
        .str();
}

template <>
std::size_t AudioMessageHash<HidButtonsEvent>::operator()(const HidButtonsEvent& m) const {
    std::size_t s = HidButtonsEvent::kTag;
    mix(s, std::hash<std::string>{}(m.audioDeviceId));
    mix(s, std::hash<std::string>{}(m.productName));
    for (bool b : {m.attached, m.hook, m.flash, m.mute, m.volUp, m.volDown}) mix(s, std::hash<bool>{}(b));
    return s;
}

// ---------------------------------------------------------------------------------------------
// Codec

namespace {

template <typename T>
void registerMessage(MessageCodec& codec) {
    codec.registerType<T>(
        T::kTag, [](const T& m) { return CodecValue(m.toList()); }, [](const CodecValue& v) { return T::fromList(v); });
}

MessageCodec buildCodec() {
    MessageCodec codec;
    registerMessage<AudioDeviceInfo>(codec);
    registerMessage<CaptureConfig>(codec);
    registerMessage<AudioError>(codec);
    registerMessage<WaveformConfig>(codec);
    registerMessage<VexameDefaultsConfig>(codec);
    registerMessage<HidButtonsEvent>(codec);
    return codec;
}

}  // namespace

const MessageCodec& audioApiMessageCodec() {
    static const MessageCodec codec = buildCodec();
    return codec;
}

}  // namespace lintra
