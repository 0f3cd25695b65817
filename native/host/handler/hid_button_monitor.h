#pragma once
// Telephony headsets: their call-control buttons reach App as HidButtonsEvent values naming the
// audio input the headset belongs to (paired by vendor and product ids, and serial number), their
// lamps follow the host's capture and App's recording state, and they are opened exclusively
// (seized) while their audio device is captured, so their buttons act on this application alone.
//
// Everything runs on the main thread; the HID layer posts its callbacks there.

#include "native/host/handler/host_console.h"
#include "native/host/messages/audio_messages.h"
#include "platform/audio_hal/audio_hal.h"
#include "platform/hid/hid_manager.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lintra {

struct HidHeadsetProfile {
    std::vector<std::uint32_t> captureLamps;
    std::vector<std::uint32_t> recordingLamps;
    std::vector<std::uint32_t> forbiddenLamps;
    bool reassertOnHangup = false;
    static HidHeadsetProfile ucBaseline();
};

struct AudioCandidate {
    std::int64_t vendorId = 0;
    std::int64_t productId = 0;
    std::string deviceUID;
};

// (vendor id, product id) from a model UID ending in ":VVVV:PPPP".
std::optional<std::pair<std::int64_t, std::int64_t>> vidPid(const std::string& modelUID);

class HidButtonMonitor {
public:
    struct Unit {
        std::int64_t vendorId = 0;
        std::int64_t productId = 0;
        std::string serial;
        std::int64_t locationId = 0;
        std::string productName;
        HidHeadsetProfile profile = HidHeadsetProfile::ucBaseline();
        std::optional<std::string> audioDeviceId;
        int openCount = 0;
        bool hook = false, mute = false, volUp = false, volDown = false;
        bool captureActive = false;
        bool recording = false;
        bool flash = false;
        std::string key() const;
    };

    struct Services {
        std::shared_ptr<hid::HidManager> hid;
        std::shared_ptr<hal::AudioHal> audio;
        hid::Post post;  // the main queue
        HostConsole console;
    };

    HidButtonMonitor(Services services, std::function<void(const HidButtonsEvent&)> send);
    ~HidButtonMonitor();
    HidButtonMonitor(const HidButtonMonitor&) = delete;
    HidButtonMonitor& operator=(const HidButtonMonitor&) = delete;

    std::function<bool(const std::string&)> isCapturingAudioDevice;

    void start();
    void stop();
    void rematchAudio();
    void captureStarted(const std::string& deviceId);
    void captureStopped(const std::string& deviceId);
    void setRecordingState(const std::string& deviceId, bool recording);
    // State events of every paired, open unit.
    void emitAllStates();

    // Main thread only; for tests.
    const std::map<std::string, Unit>& units() const { return units_; }

private:
    struct OpenDevice {
        hid::DeviceRef device = 0;
        std::string unitKey;
        std::map<std::uint32_t, hid::Element> ledElements;
        bool seized = false;
    };

    void deviceMatched(hid::DeviceRef device);
    void deviceRemoved(hid::DeviceRef device);
    void handleValue(hid::DeviceRef device, std::uint32_t usagePage, std::uint32_t usage, std::int64_t value);
    void emitState(const Unit& unit);
    void emitDetach(const Unit& unit, const std::string& deviceId);
    void openSiblings(Unit& unit);
    void open(hid::DeviceRef device, Unit& unit);
    void configureInput(OpenDevice& open);
    std::vector<std::uint32_t> callControlPages(hid::DeviceRef device);
    void closeUnitInterfaces(Unit& unit);
    void reacquire(Unit& unit);
    void applyLeds(Unit& unit);
    std::vector<AudioCandidate> audioDeviceCandidates();
    Unit unitFromProperties(const hid::DeviceProperties& p) const;

    Services services_;
    std::function<void(const HidButtonsEvent&)> emit_;
    bool started_ = false;
    std::map<std::string, Unit> units_;
    std::map<hid::DeviceRef, OpenDevice> openDevices_;
    bool loggedPermissionHint_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lintra
