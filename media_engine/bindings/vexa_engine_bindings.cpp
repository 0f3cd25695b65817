/*
 * Resolves the engine's C functions by name at run time and calls them through typed pointers. The
 * constructor walks one table of names and stores each address in the slot of the same row; the
 * operations then pick their slot by a fixed row number. The instance method builds these objects
 * from a lookup shared by the threads, and a generation counter tells a thread when its instance
 * was built from a replaced lookup. Operations test availability, and the slot where it may be
 * empty, before they look at their arguments, so a fallback comes back even for a bad device id.
 */
#include "media_engine/bindings/vexa_engine_bindings.h"

#include "media_engine/utils/engine_console.h"
#include "native/engine/vexa_engine_api.h"
#include "native/engine/vexa_tap_api.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <memory>
#include <mutex>
#include <vector>

namespace lintra::media {

namespace {

// Lookup order; rows 0..14 are core, the rest optional.
constexpr const char* kNames[] = {
    "vexa_engine_create", "vexa_engine_destroy", "vexa_engine_set_master_rate", "vexa_engine_get_master_rate",
    "vexa_engine_get_state", "vexa_device_register", "vexa_device_activate", "vexa_device_deactivate",
    "vexa_device_get_state", "vexa_channel_activate", "vexa_channel_deactivate", "vexa_channel_set_gain",
    "vexa_channel_get_gain", "vexa_channel_set_mute", "vexa_channel_get_state",
    // optional
    "vexa_poll_raw_samples", "vexa_get_oscilloscope_minmax", "vexa_get_peak_level", "vexa_get_loudness",
    "vexa_get_total_samples", "vexa_device_get_report", "vexa_configure_waveform", "vexa_configure_waveform_device",
    "vexa_get_drift_frames", "vexa_get_waveform_min_buffer", "vexa_get_waveform_max_buffer",
    "vexa_get_waveform_state", "vexa_get_waveform_buffer_size", "vexa_get_oscilloscope_buffer",
    "vexa_get_oscilloscope_state", "vexa_get_oscilloscope_buffer_size", "vexa_tap_open_opus", "vexa_tap_close_opus",
    "vexa_tap_open_wav_debug", "vexa_tap_close_wav_debug", "vexa_tap_open_aac", "vexa_tap_close_aac",
    "vexa_tap_get_state", "vexa_tap_get_bytes_written", "vexa_tap_pause", "vexa_tap_resume", "vexa_tap_flush",
    "vexa_channel_read_levels", "vexa_channel_set_take_start"};
// Ties the table's length to the size of the slot array. It checks only the total of 44, so a name
// moved within the table or across the core boundary still compiles.
static_assert(std::size(kNames) == VexaEngineBindings::kCoreCount + VexaEngineBindings::kOptionalCount);

// These sit in the optional part of the table, yet construction fails without them. Each name must
// also stand in kNames, because its row is looked up there and used as an index.
constexpr const char* kRequired[] = {
    "vexa_get_oscilloscope_minmax", "vexa_get_peak_level",         "vexa_get_loudness",
    "vexa_configure_waveform",      "vexa_get_waveform_min_buffer", "vexa_get_waveform_max_buffer",
    "vexa_get_waveform_state",      "vexa_get_waveform_buffer_size", "vexa_tap_open_opus",
    "vexa_tap_close_opus",          "vexa_tap_open_wav_debug",      "vexa_tap_close_wav_debug",
    "vexa_tap_open_aac",            "vexa_tap_close_aac"};

// Linear search by text; it runs only while an instance is being built, as the operations use the
// Row constants instead.
int rowOf(const char* name) {
    for (int i = 0; i < static_cast<int>(std::size(kNames)); ++i) {
        if (std::string_view(kNames[i]) == name) return i;
    }
    // Not a usable slot index: converted to size_t it would lie far outside the array.
    return -1;
}

// Rows of the functions that operations call.
enum Row {
    // The numbers are positions in kNames counted from zero, so vexa_engine_get_master_rate, the
    // fourth name, is 3. Inserting or moving a name shifts the ones after it, and a stale number
    // here would call another function through the wrong signature.
    kGetMasterRate = 3,
    kDeviceDeactivate = 7,
    kChannelGetGain = 12,
    kGetPeakLevel = 17,
    kGetLoudness = 18,
    kDeviceReport = 20,
    kConfigureWaveform = 21,
    kWaveformMin = 24,
    kWaveformMax = 25,
    kWaveformBufferSize = 27,
    kOscilloscopeBuffer = 28,
    kOscilloscopeState = 29,
    kOscilloscopeBufferSize = 30,
    kTapOpenOpus = 31,
    kTapCloseOpus = 32,
    kTapCloseWav = 34,
    kTapCloseAac = 36,
    kTapState = 37,
    kTapBytesWritten = 38,
    kTapFlush = 41,
    kReadLevels = 42,
    kSetTakeStart = 43,
};

constexpr int kOpusTap = int(EngineTap::opus);

// The handle travels as a 64-bit integer; intptr_t brings it to pointer width before the cast.
void* engineOf(std::int64_t engine) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(engine)); }

// Callers pass decltype(&function) as Fn, which takes the signature from the engine's header
// without evaluating the name. The binary therefore needs no link-time reference to a function
// that may be absent.
template <typename Fn>
Fn as(void* p) {
    return reinterpret_cast<Fn>(p);
}

// The device id as a native NUL-terminated copy for the length of one call.
std::unique_ptr<char[]> nativeCopy(const std::string& deviceId) {
    // An empty id counts as blank too, since all_of is true for an empty range. The unsigned char
    // parameter matters because isspace is undefined for negative values, which bytes of UTF-8
    // text can be where char is signed.
    const bool blank = std::all_of(deviceId.begin(), deviceId.end(),
                                   [](unsigned char c) { return std::isspace(c) != 0; });
    if (blank) throw InvalidArgumentError("deviceId", "must not be empty", deviceId);
    // One byte more than the id, for the terminator. The caller holds the result in a local, so
    // the pointer stays valid until the engine function has returned.
    auto copy = std::make_unique<char[]>(deviceId.size() + 1);
    std::copy(deviceId.begin(), deviceId.end(), copy.get());
    copy[deviceId.size()] = '\0';
    return copy;
}

std::mutex& lookupMutex() {
    static std::mutex m;
    return m;
}
// Starts as the process lookup on first use. Both users hold lookupMutex while they read or
// replace it.
SymbolLookup& currentLookup() {
    static SymbolLookup lookup = SymbolLookup::process();
    return lookup;
}
// Grows by one with each replaced lookup. Being atomic, it lets instance() check for a change
// without taking the mutex.
std::atomic<std::uint64_t>& lookupGeneration() {
    static std::atomic<std::uint64_t> g{0};
    return g;
}

// The generation starts at 0, as the shared counter does, so a match alone doesn't prove that an
// instance exists; the pointer has to be tested as well.
struct ThreadInstance {
    std::uint64_t generation = 0;
    std::unique_ptr<VexaEngineBindings> bindings;
};
thread_local ThreadInstance tInstance;

}  // namespace

SymbolLookup SymbolLookup::process() {
    // Both functions share this one handle, and so do copies of the lookup. find answers null for
    // any name until open has succeeded.
    auto handle = std::make_shared<void*>(nullptr);
    return SymbolLookup{
        [handle]() -> std::optional<std::string> {
            *handle = ::dlopen(nullptr, RTLD_NOW);
            if (!*handle) {
                const char* e = ::dlerror();
                return std::string(e ? e : "dlopen failed");
            }
            return std::nullopt;
        },
        [handle](const char* name) -> void* { return *handle ? ::dlsym(*handle, name) : nullptr; }};
}

// Opening goes through base.open, which fills the handle that the captured base.find reads. A
// hidden name gets the same null as one that isn't exported.
SymbolLookup SymbolLookup::hiding(std::set<std::string> hidden) {
    SymbolLookup base = process();
    return SymbolLookup{base.open, [find = base.find, hidden = std::move(hidden)](const char* name) -> void* {
                            return hidden.count(name) ? nullptr : find(name);
                        }};
}

SymbolLookup SymbolLookup::unreachable(std::string error) {
    return SymbolLookup{[error]() -> std::optional<std::string> { return error; },
                        [](const char*) -> void* { return nullptr; }};
}

void VexaEngineBindings::setSymbolLookup(SymbolLookup lookup) {
    std::lock_guard lock(lookupMutex());
    currentLookup() = std::move(lookup);
    // Raised after the new lookup is in place and still under the lock. Other threads keep their
    // old instance until their next call to instance().
    ++lookupGeneration();
}

VexaEngineBindings& VexaEngineBindings::instance() {
    // Read before the lookup is copied. If a replacement lands in between, the new lookup is
    // stored under the old number and merely gets rebuilt on the next call; in the opposite order
    // an old lookup could be kept under the new number.
    const std::uint64_t generation = lookupGeneration().load();
    if (tInstance.bindings && tInstance.generation == generation) return *tInstance.bindings;
    // Ends the life of the old instance, so references this thread obtained earlier must not be
    // used afterwards. If construction then throws, the pointer stays null and the next call
    // starts over.
    tInstance.bindings.reset();
    SymbolLookup lookup;
    {
        // Held only for the copy; the symbol search itself runs outside the lock.
        std::lock_guard lock(lookupMutex());
        lookup = currentLookup();
    }
    std::unique_ptr<VexaEngineBindings> made(new VexaEngineBindings(lookup));
    tInstance.bindings = std::move(made);
    tInstance.generation = generation;
    return *tInstance.bindings;
}

VexaEngineBindings::VexaEngineBindings(const SymbolLookup& lookup) {
    // An unreachable process image is not an error for the caller: the object is built with
    // available_ still false. Missing functions in a reachable image throw instead.
    if (auto error = lookup.open()) {
        printLine("[VexaEngineBindings] engine unavailable on this platform (all engine calls will be no-ops): " +
                  *error);
        return;
    }
    try {
        for (int i = 0; i < kCoreCount; ++i) {
            void* p = lookup.find(kNames[i]);
            // Stops at the first missing core name, whereas optional names are gathered so that
            // one message lists them all.
            if (!p) throw StateError(std::string("Failed to lookup symbol '") + kNames[i] + "'");
            slots_[static_cast<std::size_t>(i)] = p;
        }
        std::vector<std::string> missing;
        for (int i = kCoreCount; i < kCoreCount + kOptionalCount; ++i) {
            void* p = lookup.find(kNames[i]);
            if (!p) missing.emplace_back(kNames[i]);
            // Stored even when null, which is what the operations test for before calling.
            slots_[static_cast<std::size_t>(i)] = p;
        }
        if (!missing.empty()) {
            std::string names;
            for (const auto& n : missing) names += (names.empty() ? "" : ", ") + n;
            printLine("[VexaEngineBindings] " + std::to_string(missing.size()) +
                      " symbol(s) not found in the loaded engine library: " + names);
        }
        // Second pass over the optional rows. Without vexa_tap_flush the instance is still made
        // and flushTap answers -1; without vexa_get_loudness the name is printed above and
        // construction then fails here.
        std::string absent;
        for (const char* name : kRequired) {
            if (!slot(rowOf(name))) absent += (absent.empty() ? "" : ", ") + std::string(name);
        }
        if (!absent.empty()) throw StateError("Missing required VEXA-ME symbols: " + absent);
    } catch (const std::exception& e) {
        printLine(std::string("[VexaEngineBindings] Core functions not available: ") + e.what());
        // Rethrown with its type intact, so callers can still catch StateError.
        throw;
    }
    // Set last, so a true value means the core and required slots are all filled.
    available_ = true;
}

int VexaEngineBindings::getMasterRate(std::int64_t engine) const {
    // No slot test here or in the other two core calls, deactivateDevice and getChannelGain: an
    // available instance has all core rows.
    if (!available_) return -1;
    return as<decltype(&vexa_engine_get_master_rate)>(slot(kGetMasterRate))(engineOf(engine));
}

int VexaEngineBindings::deactivateDevice(std::int64_t engine, const std::string& deviceId) const {
    if (!available_) return -1;
    auto id = nativeCopy(deviceId);
    return as<decltype(&vexa_device_deactivate)>(slot(kDeviceDeactivate))(engineOf(engine), id.get());
}

double VexaEngineBindings::getChannelGain(std::int64_t engine, const std::string& deviceId, int channel) const {
    if (!available_) return 0.0;
    auto id = nativeCopy(deviceId);
    return as<decltype(&vexa_channel_get_gain)>(slot(kChannelGetGain))(engineOf(engine), id.get(), channel);
}

void VexaEngineBindings::configureWaveform(std::int64_t engine, int bucketSize) const {
    if (!available_ || !slot(kConfigureWaveform)) return;
    as<decltype(&vexa_configure_waveform)>(slot(kConfigureWaveform))(engineOf(engine), bucketSize);
}

int VexaEngineBindings::getWaveformBufferSize() const {
    if (!available_ || !slot(kWaveformBufferSize)) return 0;
    return as<decltype(&vexa_get_waveform_buffer_size)>(slot(kWaveformBufferSize))();
}

const float* VexaEngineBindings::getWaveformMinBuffer(std::int64_t engine, const std::string& deviceId,
                                                      int channel) const {
    if (!available_ || !slot(kWaveformMin)) return nullptr;
    auto id = nativeCopy(deviceId);
    return as<decltype(&vexa_get_waveform_min_buffer)>(slot(kWaveformMin))(engineOf(engine), id.get(), channel);
}

const float* VexaEngineBindings::getWaveformMaxBuffer(std::int64_t engine, const std::string& deviceId,
                                                      int channel) const {
    if (!available_ || !slot(kWaveformMax)) return nullptr;
    auto id = nativeCopy(deviceId);
    return as<decltype(&vexa_get_waveform_max_buffer)>(slot(kWaveformMax))(engineOf(engine), id.get(), channel);
}

const float* VexaEngineBindings::getOscilloscopeBuffer(std::int64_t engine, const std::string& deviceId,
                                                       int channel) const {
    if (!available_ || !slot(kOscilloscopeBuffer)) return nullptr;
    auto id = nativeCopy(deviceId);
    return as<decltype(&vexa_get_oscilloscope_buffer)>(slot(kOscilloscopeBuffer))(engineOf(engine), id.get(),
                                                                                   channel);
}

int VexaEngineBindings::getOscilloscopeBufferSize() const {
    if (!available_ || !slot(kOscilloscopeBufferSize)) return 0;
    return as<decltype(&vexa_get_oscilloscope_buffer_size)>(slot(kOscilloscopeBufferSize))();
}

// Takes the caller's own terminated id and passes it on as it is, with no blank check and no copy
// per call.
std::int64_t VexaEngineBindings::getOscilloscopeStateByPtr(std::int64_t engine, const char* nativeDeviceId,
                                                           int channel) const {
    if (!available_ || !slot(kOscilloscopeState)) return -1;
    return as<decltype(&vexa_get_oscilloscope_state)>(slot(kOscilloscopeState))(engineOf(engine), nativeDeviceId,
                                                                                 channel);
}

double VexaEngineBindings::getLoudness(std::int64_t engine, const std::string& deviceId, int channel) const {
    // The same test as in getLoudnessByPtr, made here first so that the fallback wins over the
    // exception for a blank id.
    if (!available_ || !slot(kGetLoudness)) return -60.0;
    auto id = nativeCopy(deviceId);
    return getLoudnessByPtr(engine, id.get(), channel);
}

double VexaEngineBindings::getLoudnessByPtr(std::int64_t engine, const char* nativeDeviceId, int channel) const {
    if (!available_ || !slot(kGetLoudness)) return -60.0;
    return as<decltype(&vexa_get_loudness)>(slot(kGetLoudness))(engineOf(engine), nativeDeviceId, channel);
}

int VexaEngineBindings::readLevels(std::int64_t engine, const std::string& deviceId, int channel, std::uint64_t* cursor,
                                   std::uint64_t* startFrames, float* loudnessDb, int max,
                                   std::uint64_t* framesNow) const {
    if (!available_ || !slot(kReadLevels)) return -1;
    auto id = nativeCopy(deviceId);
    return as<decltype(&vexa_channel_read_levels)>(slot(kReadLevels))(engineOf(engine), id.get(), channel, cursor,
                                                                        startFrames, loudnessDb, max, framesNow);
}

std::int64_t VexaEngineBindings::setTakeStart(std::int64_t engine, const std::string& deviceId, int channel,
                                              std::int64_t frame) const {
    if (!available_ || !slot(kSetTakeStart)) return -1;
    auto id = nativeCopy(deviceId);
    return as<decltype(&vexa_channel_set_take_start)>(slot(kSetTakeStart))(engineOf(engine), id.get(), channel, frame);
}

double VexaEngineBindings::getPeakLevel(std::int64_t engine, const std::string& deviceId, int channel) const {
    if (!available_ || !slot(kGetPeakLevel)) return 0.0;
    auto id = nativeCopy(deviceId);
    return getPeakLevelByPtr(engine, id.get(), channel);
}

double VexaEngineBindings::getPeakLevelByPtr(std::int64_t engine, const char* nativeDeviceId, int channel) const {
    if (!available_ || !slot(kGetPeakLevel)) return 0.0;
    return as<decltype(&vexa_get_peak_level)>(slot(kGetPeakLevel))(engineOf(engine), nativeDeviceId, channel);
}

int VexaEngineBindings::openOpusTap(std::int64_t engine, const std::string& deviceId, int channel, int fd,
                                    int sampleRate) const {
    // On this fallback the descriptor has not been touched and remains the caller's concern.
    if (!available_ || !slot(kTapOpenOpus)) return -1;
    auto id = nativeCopy(deviceId);
    return as<decltype(&vexa_tap_open_opus)>(slot(kTapOpenOpus))(engineOf(engine), id.get(), channel, fd,
                                                                  sampleRate);
}

int VexaEngineBindings::closeOpusTap(std::int64_t engine, const std::string& deviceId, int channel) const {
    if (!available_ || !slot(kTapCloseOpus)) return -1;
    auto id = nativeCopy(deviceId);
    return as<decltype(&vexa_tap_close_opus)>(slot(kTapCloseOpus))(engineOf(engine), id.get(), channel);
}

int VexaEngineBindings::closeWavDebugTap(std::int64_t engine, const std::string& deviceId, int channel) const {
    if (!available_ || !slot(kTapCloseWav)) return -1;
    auto id = nativeCopy(deviceId);
    return as<decltype(&vexa_tap_close_wav_debug)>(slot(kTapCloseWav))(engineOf(engine), id.get(), channel);
}

int VexaEngineBindings::closeAacTap(std::int64_t engine, const std::string& deviceId, int channel) const {
    if (!available_ || !slot(kTapCloseAac)) return -1;
    auto id = nativeCopy(deviceId);
    return as<decltype(&vexa_tap_close_aac)>(slot(kTapCloseAac))(engineOf(engine), id.get(), channel);
}

int VexaEngineBindings::flushTap(std::int64_t engine, const std::string& deviceId, int channel, EngineTap tap) const {
    if (!available_ || !slot(kTapFlush)) return -1;
    auto id = nativeCopy(deviceId);
    // The enum's value goes to the engine directly: 1, 2 or 4, not a running index.
    return as<decltype(&vexa_tap_flush)>(slot(kTapFlush))(engineOf(engine), id.get(), channel, int(tap));
}

int VexaEngineBindings::getTapState(std::int64_t engine, const std::string& deviceId, int channel,
                                    EngineTap tap) const {
    if (!available_ || !slot(kTapState)) return -1;
    auto id = nativeCopy(deviceId);
    return as<decltype(&vexa_tap_get_state)>(slot(kTapState))(engineOf(engine), id.get(), channel, int(tap));
}

std::int64_t VexaEngineBindings::getTapBytesWritten(std::int64_t engine, const std::string& deviceId,
                                                    int channel) const {
    if (!available_ || !slot(kTapBytesWritten)) return -1;
    auto id = nativeCopy(deviceId);
    // Asks about the Opus tap only; the other kinds have no byte count through this class.
    return as<decltype(&vexa_tap_get_bytes_written)>(slot(kTapBytesWritten))(engineOf(engine), id.get(), channel,
                                                                              kOpusTap);
}

std::optional<std::string> VexaEngineBindings::deviceReport(std::int64_t engine, const std::string& deviceId) const {
    if (!available_ || !slot(kDeviceReport)) return std::nullopt;
    auto id = nativeCopy(deviceId);
    auto buffer = std::make_unique<char[]>(kReportBufferBytes);
    std::fill_n(buffer.get(), kReportBufferBytes, '\0');
    const int n = as<decltype(&vexa_device_get_report)>(slot(kDeviceReport))(engineOf(engine), id.get(), buffer.get(),
                                                                              kReportBufferBytes);
    if (n <= 0) return std::nullopt;
    // The length comes from the engine's return value, not from a terminator, and is capped at the
    // buffer: 120 gives 120 characters, 5000 gives 4096.
    return std::string(buffer.get(), static_cast<std::size_t>(std::min(n, kReportBufferBytes)));
}

}  // namespace lintra::media
