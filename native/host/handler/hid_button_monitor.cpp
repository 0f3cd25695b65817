/*
 * Follows telephony headsets over HID, reports their buttons as events, drives their lamps and
 * pairs each with an audio device. One headset can show up as several HID interfaces: units_ has
 * an entry per headset, openDevices_ one per opened interface, and the unit's key links them. A
 * match opens the interfaces and then pairs the audio; captureStarted() and captureStopped() find
 * units through that pairing and switch them between seized and shared opening. Button states are
 * sent only for a unit that is paired and has an open interface. The maps have no lock, so public
 * calls and HID callbacks must run on one thread.
 */
#include "native/host/handler/hid_button_monitor.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>

namespace lintra {

namespace {

constexpr const char* kLog = "VEXA-ME HID: ";
constexpr std::uint32_t kTelephonyPage = 0x0B;
constexpr std::uint32_t kConsumerPage = 0x0C;
constexpr std::uint32_t kLedPage = 0x08;
// Telephony usages; the same numbers are also accepted on vendor pages, as isCallControlPage()
// allows.
constexpr std::uint32_t kHookSwitch = 0x20, kFlash = 0x21, kPhoneMute = 0x2F;
constexpr std::uint32_t kVolumeUp = 0xE9, kVolumeDown = 0xEA;
// Put before an audio device's UID to form audioDeviceId; rematchAudio() strips it again to
// compare UIDs.
constexpr std::string_view kCoreAudioPrefix = "coreaudio-uid:";

// HID reserves pages from 0xFF00 up for vendors; call buttons reported there are treated like the
// telephony ones.
bool isCallControlPage(std::uint32_t page) { return page == kTelephonyPage || page >= 0xFF00; }

std::string hexUpper(std::uint64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(v));
    return buf;
}

std::vector<std::string> splitPieces(const std::string& text) {
    std::vector<std::string> out;
    std::string piece;
    std::istringstream in(text);
    while (std::getline(in, piece, ':')) {
        // Empty pieces are dropped, so "a::b" gives just a and b.
        if (!piece.empty()) out.push_back(piece);
    }
    return out;
}

// Takes exactly four digits of either case: "0A1f" gives 2591, while "A1F" or "0x1F" gives
// nothing.
std::optional<std::int64_t> fourHex(const std::string& s) {
    if (s.size() != 4) return std::nullopt;
    std::int64_t v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return std::nullopt;
        v = v * 16 + d;
    }
    return v;
}

}  // namespace

HidHeadsetProfile HidHeadsetProfile::ucBaseline() { return {{0x17, 0x2A}, {}, {0x09}, true}; }

// Reads the last two pieces as vendor and product, so the name before them may itself contain
// colons. "Headset:1A2B:3C4D" gives 6699 and 15437; "1A2B:3C4D" alone has too few pieces and gives
// nothing.
std::optional<std::pair<std::int64_t, std::int64_t>> vidPid(const std::string& modelUID) {
    const auto pieces = splitPieces(modelUID);
    if (pieces.size() < 3) return std::nullopt;
    const auto vendor = fourHex(pieces[pieces.size() - 2]);
    const auto product = fourHex(pieces[pieces.size() - 1]);
    if (!vendor || !product) return std::nullopt;
    return std::make_pair(*vendor, *product);
}

// A serial keeps the key the same when the headset moves to another port; without one, the
// location tells two equal models apart. Vendor 10, product 20 and location 5 give "10:20:loc5",
// and with serial A1 "10:20:A1".
std::string HidButtonMonitor::Unit::key() const {
    const std::string ids = std::to_string(vendorId) + ":" + std::to_string(productId) + ":";
    return serial.empty() ? ids + "loc" + std::to_string(locationId) : ids + serial;
}

HidButtonMonitor::HidButtonMonitor(Services services, std::function<void(const HidButtonsEvent&)> send)
    : services_(std::move(services)), emit_(std::move(send)) {
    // A console that does nothing stands in for a missing one, so the rest of the class can log
    // without checking.
    if (!services_.console) services_.console = [](const std::string&) {};
}

// Callbacks hold a weak reference to alive_ beside the raw object pointer, so one still queued
// when the monitor dies finds it expired or false and leaves the object alone.
HidButtonMonitor::~HidButtonMonitor() {
    stop();
    *alive_ = false;
}

// ---------------------------------------------------------------------------------------------
// Start and stop

void HidButtonMonitor::start() {
    if (started_ || !services_.hid) return;
    // Set before open(), because the callbacks ignore devices while this is false.
    started_ = true;
    std::weak_ptr<bool> alive = alive_;
    const hid::Status status = services_.hid->open(
        kTelephonyPage, services_.post,
        [this, alive](hid::DeviceRef d) {
            if (auto a = alive.lock(); a && *a && started_) deviceMatched(d);
        },
        [this, alive](hid::DeviceRef d) {
            if (auto a = alive.lock(); a && *a && started_) deviceRemoved(d);
        });
    if (status != hid::kSuccess) {
        services_.console(std::string(kLog) + "IOHIDManagerOpen -> 0x" + hexUpper(static_cast<std::uint32_t>(status)));
    }
}

void HidButtonMonitor::stop() {
    if (!started_) return;
    // Lamps go off first, since they can only be written while the interfaces are open.
    for (auto& [key, unit] : units_) {
        if (unit.captureActive || unit.recording) {
            unit.captureActive = false;
            unit.recording = false;
            applyLeds(unit);
        }
    }
    for (auto& [ref, open] : openDevices_) {
        // An empty page list with null callbacks removes the input callback before the device is
        // closed in the mode it was opened with.
        services_.hid->setInputValueCallback(ref, {}, nullptr, nullptr);
        services_.hid->closeDevice(ref, open.seized);
    }
    openDevices_.clear();
    units_.clear();
    services_.hid->close();
    started_ = false;
}

// ---------------------------------------------------------------------------------------------
// Matching and removal

HidButtonMonitor::Unit HidButtonMonitor::unitFromProperties(const hid::DeviceProperties& p) const {
    Unit u;
    // A missing vendor id becomes 0, which deviceMatched() takes as a device it cannot identify
    // and skips.
    u.vendorId = p.vendorId.value_or(0);
    u.productId = p.productId.value_or(0);
    u.serial = p.serialNumber.value_or("");
    u.locationId = p.locationId.value_or(0);
    u.productName = p.product.value_or("HID device");
    return u;
}

void HidButtonMonitor::deviceMatched(hid::DeviceRef device) {
    Unit fresh = unitFromProperties(services_.hid->properties(device));
    if (fresh.vendorId == 0) return;
    const std::string key = fresh.key();
    auto it = units_.find(key);
    // Further interfaces of a headset arrive as matches of their own with the same key; they join
    // the existing entry and the attach line is logged once.
    if (it == units_.end()) {
        char ids[16];
        std::snprintf(ids, sizeof ids, "%04llx:%04llx", static_cast<unsigned long long>(fresh.vendorId),
                      static_cast<unsigned long long>(fresh.productId));
        services_.console(std::string(kLog) + "telephony unit attached \u2014 " + fresh.productName + " (" + ids + ")");
        it = units_.emplace(key, std::move(fresh)).first;
    }
    // Run for each match, so interfaces that appear later are opened too; those already open are
    // skipped.
    openSiblings(it->second);
    // Follows the opening, because emitState() sends nothing for a unit without an open interface.
    rematchAudio();
}

void HidButtonMonitor::deviceRemoved(hid::DeviceRef device) {
    const Unit probe = unitFromProperties(services_.hid->properties(device));
    auto it = units_.find(probe.key());
    // The first interface to go takes the whole unit with it, so removals of its other interfaces
    // end here.
    if (it == units_.end()) return;
    Unit& unit = it->second;
    closeUnitInterfaces(unit);
    // Sent before the erase below, which ends the life of the unit reference.
    if (unit.audioDeviceId) emitDetach(unit, *unit.audioDeviceId);
    services_.console(std::string(kLog) + "unit detached \u2014 " + unit.productName);
    units_.erase(it);
}

// ---------------------------------------------------------------------------------------------
// Opening

void HidButtonMonitor::openSiblings(Unit& unit) {
    for (hid::DeviceRef d : services_.hid->copyDevices(unit.vendorId, unit.productId)) {
        if (openDevices_.count(d)) continue;
        const auto p = services_.hid->properties(d);
        const std::string serial = p.serialNumber.value_or("");
        // With a serial, the serials must be equal. Without one, the interface must lack a serial
        // as well and sit at the same location, so a second headset of the same model is not
        // pulled into this unit.
        const bool same = unit.serial.empty() ? serial.empty() && p.locationId.value_or(0) == unit.locationId
                                              : serial == unit.serial;
        if (same) open(d, unit);
    }
}

void HidButtonMonitor::open(hid::DeviceRef device, Unit& unit) {
    bool seized = unit.captureActive;
    hid::Status status = services_.hid->openDevice(device, seized);
    // A refused seize falls back to a shared open, so the buttons can still be read, though not
    // exclusively.
    if (status != hid::kSuccess && seized) {
        seized = false;
        status = services_.hid->openDevice(device, false);
    }
    if (status != hid::kSuccess) {
        // The hint is logged once per monitor, since each match and each mode change would
        // otherwise repeat it.
        if ((status == hid::kNotPermitted || status == hid::kNotPrivileged) && !loggedPermissionHint_) {
            loggedPermissionHint_ = true;
            services_.console(std::string(kLog) + "open not permitted (0x" + hexUpper(static_cast<std::uint32_t>(status)) +
                              ") \u2014 grant the app Input Monitoring (System Settings \u25b8 Privacy & Security) to "
                              "show live headset buttons. Capture is unaffected.");
        }
        return;
    }
    OpenDevice od;
    od.device = device;
    od.unitKey = unit.key();
    od.seized = seized;
    for (const auto& e : services_.hid->elements(device)) {
        // Indexed by usage for applyLeds(); if two elements share a usage, the later one is kept.
        if (e.usagePage == kLedPage && e.type == hid::ElementType::output) od.ledElements[e.usage] = e;
    }
    // Stored before the callback is set, because handleValue() drops values from a device that is
    // not in the map.
    auto& stored = openDevices_[device] = std::move(od);
    configureInput(stored);
    // Must keep in step with this unit's entries in openDevices_: emitState() and reacquire()
    // judge by it whether buttons are live.
    ++unit.openCount;
}

// Finds vendor pages that carry a hook or mute button, so that configureInput() listens only to
// those vendor pages. The set removes duplicates.
std::vector<std::uint32_t> HidButtonMonitor::callControlPages(hid::DeviceRef device) {
    std::set<std::uint32_t> pages;
    for (const auto& e : services_.hid->elements(device)) {
        if (e.usagePage >= 0xFF00 && e.type == hid::ElementType::inputButton &&
            (e.usage == kHookSwitch || e.usage == kPhoneMute)) {
            pages.insert(e.usagePage);
        }
    }
    return {pages.begin(), pages.end()};
}

void HidButtonMonitor::configureInput(OpenDevice& open) {
    std::vector<std::uint32_t> pages{kTelephonyPage, kConsumerPage};
    for (std::uint32_t p : callControlPages(open.device)) pages.push_back(p);
    std::weak_ptr<bool> alive = alive_;
    const hid::DeviceRef device = open.device;
    services_.hid->setInputValueCallback(device, pages, services_.post,
                                         [this, alive, device](std::uint32_t page, std::uint32_t usage, std::int64_t v) {
                                             // Passes the device rather than a reference to its
                                             // entry, so a value arriving after the close is
                                             // looked up, not found and dropped.
                                             if (auto a = alive.lock(); a && *a) handleValue(device, page, usage, v);
                                         });
}

void HidButtonMonitor::closeUnitInterfaces(Unit& unit) {
    const std::string key = unit.key();
    for (auto it = openDevices_.begin(); it != openDevices_.end();) {
        if (it->second.unitKey != key) {
            ++it;
            continue;
        }
        services_.hid->setInputValueCallback(it->first, {}, nullptr, nullptr);
        services_.hid->closeDevice(it->first, it->second.seized);
        // erase() returns the next entry; advancing the erased iterator would be undefined.
        it = openDevices_.erase(it);
    }
    unit.openCount = 0;
}

// The mode is chosen when an interface is opened, so changing between seized and shared means
// closing and opening again. A unit with nothing open is always tried again, which is how a failed
// opening recovers.
void HidButtonMonitor::reacquire(Unit& unit) {
    const bool wantSeize = unit.captureActive;
    const std::string key = unit.key();
    bool any = false, allInMode = true;
    for (const auto& [ref, od] : openDevices_) {
        if (od.unitKey != key) continue;
        any = true;
        allInMode &= od.seized == wantSeize;
    }
    // All open interfaces already have the wanted mode, so the buttons are not interrupted by a
    // needless reopen.
    if (any && allInMode) return;
    const int before = unit.openCount;
    closeUnitInterfaces(unit);
    openSiblings(unit);
    if (unit.openCount == 0) {
        services_.console(std::string(kLog) +
                          "reopen failed \u2014 buttons dead until the next span flip / device change retries (" +
                          unit.productName + ")");
        // The buttons worked until now. Their states are cleared because a release can no longer
        // be seen, and the listener is told; a unit that was already closed sends nothing again.
        if (before > 0) {
            unit.hook = unit.flash = unit.mute = unit.volUp = unit.volDown = false;
            if (unit.audioDeviceId) emitDetach(unit, *unit.audioDeviceId);
        }
        return;
    }
    bool seized = false;
    // One seized interface is enough to report the whole unit as seized.
    for (const auto& [ref, od] : openDevices_) seized |= od.unitKey == key && od.seized;
    if (seized) {
        services_.console(std::string(kLog) + unit.productName + " SEIZED (vol\u00b1 app-owned; system volume untouched)");
    } else {
        services_.console(std::string(kLog) + unit.productName + " shared (OS consumer active)");
    }
    if (wantSeize && !seized) services_.console(std::string(kLog) + "seize denied \u2014 staying shared (" + unit.productName + ")");
    // Only a unit coming back from having nothing open needs a fresh event; a change of mode alone
    // leaves the last one valid.
    if (before == 0) emitState(unit);
}

// ---------------------------------------------------------------------------------------------
// Values, events and lamps

void HidButtonMonitor::handleValue(hid::DeviceRef device, std::uint32_t page, std::uint32_t usage, std::int64_t value) {
    auto od = openDevices_.find(device);
    // Values may still be queued when a device closes, so an unknown device or unit is no error.
    if (od == openDevices_.end()) return;
    auto u = units_.find(od->second.unitKey);
    if (u == units_.end()) return;
    Unit& unit = u->second;
    // Points at the state the usage stands for, so the change check and the logging below are
    // written once for all buttons.
    bool* field = nullptr;
    const char* name = nullptr;
    if (isCallControlPage(page) && usage == kHookSwitch) field = &unit.hook, name = "hook";
    else if (isCallControlPage(page) && usage == kFlash) field = &unit.flash, name = "hook(flash)";
    else if (isCallControlPage(page) && usage == kPhoneMute) field = &unit.mute, name = "mute";
    else if (page == kConsumerPage && usage == kVolumeUp) field = &unit.volUp, name = "vol+";
    else if (page == kConsumerPage && usage == kVolumeDown) field = &unit.volDown, name = "vol-";
    if (!field) {
        // Other consumer usages are ignored without a log line; unknown usages on the remaining
        // pages are logged.
        if (page == kConsumerPage) return;
        char line[160];
        std::snprintf(line, sizeof line, "unmapped value page=0x%04X usage=0x%02X val=%d (", page, usage,
                      static_cast<int>(value));
        services_.console(std::string(kLog) + line + unit.productName + ")");
        return;
    }
    const bool pressed = value != 0;
    // Compared before the new value is stored; a report that repeats the current state sends no
    // event.
    const bool changed = *field != pressed;
    *field = pressed;
    // Comes before the unchanged check, so even a repeated hook release during a capture has the
    // lamps written again.
    if (usage == kHookSwitch && !pressed && unit.captureActive && unit.profile.reassertOnHangup) {
        services_.console(std::string(kLog) + "device hung up \u2014 re-asserting call state (" + unit.productName + ")");
        applyLeds(unit);
    }
    if (!changed) return;
    char line[160];
    std::snprintf(line, sizeof line, "[%.3f] %s %s page=0x%X (", static_cast<double>(hal::uptimeNs()) / 1e9, name,
                  pressed ? "DOWN" : "UP", page);
    services_.console(std::string(kLog) + line + unit.productName + ")");
    emitState(unit);
}

void HidButtonMonitor::emitState(const Unit& unit) {
    if (!unit.audioDeviceId || unit.openCount <= 0 || !emit_) return;
    emit_(HidButtonsEvent{*unit.audioDeviceId, unit.productName, true, unit.hook, unit.flash, unit.mute, unit.volUp,
                          unit.volDown});
}

// Takes the id as an argument because rematchAudio() has already replaced the unit's own when it
// reports the previous device. The buttons are all sent as released.
void HidButtonMonitor::emitDetach(const Unit& unit, const std::string& deviceId) {
    if (emit_) emit_(HidButtonsEvent{deviceId, unit.productName, false, false, false, false, false, false});
}

void HidButtonMonitor::emitAllStates() {
    for (const auto& [key, unit] : units_) emitState(unit);
}

// Writes each managed lamp the device has, on or off, so lamps lit earlier go out. With capture
// lamps 1 and 2, recording lamp 3 and forbidden lamp 2, a capture that is not recording turns 1 on
// and 2 and 3 off.
void HidButtonMonitor::applyLeds(Unit& unit) {
    std::set<std::uint32_t> lit;
    if (unit.captureActive) {
        lit.insert(unit.profile.captureLamps.begin(), unit.profile.captureLamps.end());
        // Recording lamps need an active capture as well; recording alone lights nothing.
        if (unit.recording) lit.insert(unit.profile.recordingLamps.begin(), unit.profile.recordingLamps.end());
    }
    for (std::uint32_t f : unit.profile.forbiddenLamps) lit.erase(f);
    std::set<std::uint32_t> managed(unit.profile.captureLamps.begin(), unit.profile.captureLamps.end());
    managed.insert(unit.profile.recordingLamps.begin(), unit.profile.recordingLamps.end());
    managed.insert(unit.profile.forbiddenLamps.begin(), unit.profile.forbiddenLamps.end());
    const std::string key = unit.key();
    bool wrote = false;
    for (const auto& [ref, od] : openDevices_) {
        if (od.unitKey != key) continue;
        for (std::uint32_t lamp : managed) {
            auto e = od.ledElements.find(lamp);
            if (e == od.ledElements.end()) continue;
            // Means that a lamp was found, not that the write worked; a unit without managed lamps
            // logs no lamp list.
            wrote = true;
            const hid::Status s = services_.hid->setOutputValue(ref, e->second, lit.count(lamp) ? 1 : 0);
            if (s != hid::kSuccess) {
                services_.console(std::string(kLog) + "lamp 0x" + hexUpper(lamp) + " write -> 0x" +
                                  hexUpper(static_cast<std::uint32_t>(s)) + " (" + unit.productName + ")");
            }
        }
    }
    if (!wrote) return;
    std::string list;
    for (std::uint32_t l : lit) list += (list.empty() ? "0x" : ",0x") + hexUpper(l);
    services_.console(std::string(kLog) + "lamps on=[" + list + "] (" + unit.productName + ")");
}

// ---------------------------------------------------------------------------------------------
// Pairing with audio devices

std::vector<AudioCandidate> HidButtonMonitor::audioDeviceCandidates() {
    std::vector<AudioCandidate> out;
    // The caller must have checked that services_.audio is set, as rematchAudio() does.
    auto& audio = *services_.audio;
    std::vector<hal::ObjectId> devices;
    if (audio.getDeviceList(devices) != hal::kOk) return out;
    for (hal::ObjectId d : devices) {
        std::vector<std::uint32_t> streams;
        // Devices without input streams are passed over, so a headset's playback side is not taken
        // for its microphone.
        if (audio.getStreamConfiguration(d, hal::Scope::input, streams) != hal::kOk || streams.empty()) continue;
        std::optional<std::string> model, uid;
        if (audio.getStringProperty(d, hal::property::kModelUID, hal::Scope::global, model) != hal::kOk || !model) continue;
        const auto ids = vidPid(*model);
        if (!ids) continue;
        if (audio.getStringProperty(d, hal::property::kDeviceUID, hal::Scope::global, uid) != hal::kOk || !uid) continue;
        out.push_back(AudioCandidate{ids->first, ids->second, *uid});
    }
    return out;
}

void HidButtonMonitor::rematchAudio() {
    if (units_.empty() || !services_.audio) return;
    const auto candidates = audioDeviceCandidates();
    // Keeps two headsets of the same model from being paired with one audio device.
    std::set<std::string> claimed;
    std::vector<Unit*> order;
    for (auto& [key, unit] : units_) order.push_back(&unit);
    // Equal models are served in order of location, so the result does not depend on how their
    // keys sort.
    std::stable_sort(order.begin(), order.end(), [](const Unit* a, const Unit* b) { return a->locationId < b->locationId; });
    for (Unit* unitPtr : order) {
        Unit& unit = *unitPtr;
        std::vector<const AudioCandidate*> matches;
        for (const auto& c : candidates) {
            if (c.vendorId == unit.vendorId && c.productId == unit.productId && !claimed.count(c.deviceUID)) {
                matches.push_back(&c);
            }
        }
        // Among equal models, a UID with the serial as one of its pieces wins: serial A1 picks
        // "x:A1:y" over "x:B2:y". If no UID has it, all matches stay in play.
        if (matches.size() > 1 && !unit.serial.empty()) {
            std::vector<const AudioCandidate*> bySerial;
            for (const auto* m : matches) {
                const auto pieces = splitPieces(m->deviceUID);
                if (std::find(pieces.begin(), pieces.end(), unit.serial) != pieces.end()) bySerial.push_back(m);
            }
            if (!bySerial.empty()) matches = bySerial;
        }
        std::optional<std::string> current;
        if (unit.audioDeviceId && unit.audioDeviceId->rfind(kCoreAudioPrefix, 0) == 0) {
            current = unit.audioDeviceId->substr(kCoreAudioPrefix.size());
        }
        std::optional<std::string> next;
        if (!matches.empty()) {
            // The first match is the default, but the device already paired wins if it is still
            // among them, so a rematch does not swap pairs needlessly.
            const AudioCandidate* chosen = matches.front();
            for (const auto* m : matches) {
                if (current && m->deviceUID == *current) chosen = m;
            }
            claimed.insert(chosen->deviceUID);
            next = std::string(kCoreAudioPrefix) + chosen->deviceUID;
        }
        // Also covers a unit that had no device and still has none.
        if (next == unit.audioDeviceId) continue;
        // The capture belonged to the old device, so its lamps are put out before the pairing
        // changes.
        if (unit.captureActive || unit.recording) {
            unit.captureActive = false;
            unit.recording = false;
            applyLeds(unit);
        }
        // Runs while the old id is still set, so an event sent from here names the device it
        // belonged to.
        reacquire(unit);
        const auto previous = unit.audioDeviceId;
        unit.audioDeviceId = next;
        if (!next) {
            if (previous) emitDetach(unit, *previous);
            continue;
        }
        services_.console(std::string(kLog) + unit.productName + " \u2192 " + *next);
        emitState(unit);
        // A capture already running on the new device gave its notice before the pairing existed,
        // so it is applied now.
        if (isCapturingAudioDevice && isCapturingAudioDevice(*next)) captureStarted(*next);
    }
}

// ---------------------------------------------------------------------------------------------
// Capture and recording notices

void HidButtonMonitor::captureStarted(const std::string& deviceId) {
    for (auto& [key, unit] : units_) {
        // An unpaired unit has an empty id, which equals no string, so it is skipped here and in
        // the notices below.
        if (unit.audioDeviceId != deviceId || unit.captureActive) continue;
        unit.captureActive = true;
        // Lamps come after this, because it may close the interfaces and open new ones to write
        // to.
        reacquire(unit);
        applyLeds(unit);
    }
}

void HidButtonMonitor::captureStopped(const std::string& deviceId) {
    for (auto& [key, unit] : units_) {
        if (unit.audioDeviceId != deviceId || !unit.captureActive) continue;
        unit.captureActive = false;
        unit.recording = false;
        // The reverse order of captureStarted(): lamps go off through the interfaces still open,
        // before they are reopened as shared.
        applyLeds(unit);
        reacquire(unit);
    }
}

void HidButtonMonitor::setRecordingState(const std::string& deviceId, bool recording) {
    for (auto& [key, unit] : units_) {
        if (unit.audioDeviceId != deviceId || unit.recording == recording) continue;
        // Kept even without an active capture; applyLeds() then lights the recording lamps once
        // captureStarted() arrives.
        unit.recording = recording;
        applyLeds(unit);
    }
}

}  // namespace lintra
